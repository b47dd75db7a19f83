// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program finds the networks' services, and how it talks to them.
#include <string>

#include "http/HttpClient.h"

namespace zelminor {

struct ReportSettings {
    std::string superclixBaseUrl;  // scheme, host, optional port
    std::string adcellBaseUrl;
#ifdef ZELMINOR_TEST_NETWORK
    std::string testnetzBaseUrl;
#endif
    HttpOptions http;
    static ReportSettings builtIn();  // the hosts this program was built for
};

}  // namespace zelminor
