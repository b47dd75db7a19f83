#include "report/HttpClient.h"
