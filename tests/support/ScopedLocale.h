// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The C library's locale of a German desktop (as Qt sets it from the
// environment) for one test, the previous one put back afterwards. A
// missing de_DE.UTF-8 fails the test: tools/install-deps.sh generates it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace zelminor::test {

class ScopedGermanLocale {
public:
    ScopedGermanLocale() : old_(std::setlocale(LC_ALL, nullptr)) {
        available_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        available_ = available_ && std::string(buf) == "1,5";
    }
    ~ScopedGermanLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;
    // False: the test has nothing to show; tell with ASSERT_TRUE(locale.available()).
    bool available() const { return available_; }

private:
    std::string old_;
    bool available_ = false;
};

}  // namespace zelminor::test
