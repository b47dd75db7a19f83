#include "report/Url.h"
