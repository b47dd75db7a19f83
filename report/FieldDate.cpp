#include "report/FieldDate.h"
