#include "report/HtmlExport.h"
