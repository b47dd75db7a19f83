#include "report/AutoSize.h"
