// SPDX-License-Identifier: GPL-3.0-or-later
// Memory a large report or the history's rows took is given back to the
// system once freed, so that the window shrinks again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "text/FreeMemory.h"

namespace zelminor {
namespace {

double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;  // the sanitizer's heap is not the C library's
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(FreeMemory, FreedSmallBlocksGoBackToTheSystem) {
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's heap keeps its own pages";
    // Many small blocks come from the heap, not from mappings of their own;
    // one kept at the end holds the heap's top in place.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 256 * 1024; ++i) {
        blocks.emplace_back(new char[256]);
        std::fill_n(blocks.back().get(), 256, 'x');
    }
    auto keep = std::make_unique<char[]>(256);
    blocks.clear();
    blocks.shrink_to_fit();
    const double before = residentMiB();
    releaseFreeMemory();
    EXPECT_LT(residentMiB(), before - 32) << "64 MiB were freed";
}

}  // namespace
}  // namespace zelminor
