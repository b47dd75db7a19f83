#include "report/Import.h"
