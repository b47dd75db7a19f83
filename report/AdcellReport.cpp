#include "report/AdcellReport.h"
