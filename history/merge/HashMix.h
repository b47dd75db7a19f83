// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last step of the history's 64-bit hashes: every input bit reaches
// every output bit (MurmurHash3's finaliser). Stored hashes depend on it: it
// never changes.
#include <cstdint>

namespace zelminor {

inline std::uint64_t mix64(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

}  // namespace zelminor
