#include "report/ReportBody.h"
