// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program finds the networks' services, and how it talks to them.
#include <chrono>
#include <string>

#include "http/HttpClient.h"

namespace zelminor {

// Awin's rules for its API's callers; tests shorten the spans.
struct AwinLimits {
    int requestsPerMinute = 20;
    std::chrono::milliseconds minute{60'000};      // the span the requests are counted in
    std::chrono::seconds longestRetryAfter{60};    // a 429 asking for longer fails
    std::chrono::milliseconds retrySecond{1'000};  // one second of a Retry-After
};

struct ReportSettings {
    std::string superclixBaseUrl;  // scheme, host, optional port
    std::string adcellBaseUrl;
    std::string awinBaseUrl;
#ifdef ZELMINOR_TEST_NETWORK
    std::string testnetzBaseUrl;
#endif
    HttpOptions http;
    AwinLimits awin;
    static ReportSettings builtIn();  // the hosts this program was built for
};

}  // namespace zelminor
