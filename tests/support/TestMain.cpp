// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's test programs take the C library's locale from the
// environment, as the program does (Qt sets it at start), so that a run
// under LANG=de_DE.UTF-8 shows what depends on it. With
// ZELMINOR_TEST_LOCALE set, a locale that can't be had fails the run
// instead of leaving it in the C locale unnoticed.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* taken = std::setlocale(LC_ALL, "");
    if (const char* wanted = std::getenv("ZELMINOR_TEST_LOCALE"); wanted && *wanted) {
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        if (!taken || !numeric || std::strcmp(numeric, wanted) != 0) {
            std::fprintf(stderr, "%s: the locale %s is not available (LC_NUMERIC is %s); generate it first\n",
                         argv[0], wanted, numeric ? numeric : "unknown");
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
