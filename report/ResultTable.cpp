#include "report/ResultTable.h"
