#include "report/SuperclixReport.h"
