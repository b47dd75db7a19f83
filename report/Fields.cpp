#include "report/Fields.h"
