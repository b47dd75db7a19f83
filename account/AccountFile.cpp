#include "account/AccountFile.h"
