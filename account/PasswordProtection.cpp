#include "account/PasswordProtection.h"
