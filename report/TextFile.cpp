#include "report/TextFile.h"
