#include "report/Amount.h"
