#include "report/Encoding.h"
