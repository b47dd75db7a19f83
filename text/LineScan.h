// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fast path of the line splitters: words of eight bytes in which no byte
// can end a line are passed over whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelminor::detail {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Advances i over words of eight bytes none of which is below 0x0E (so no CR,
// LF or NUL among them), ORing them into high for allAscii.
inline std::size_t skipPlainWords(const char* p, std::size_t i, std::size_t n, std::uint64_t& high) {
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w - kEveryByte * 0x0E) & ~w & (kEveryByte * 0x80)) break;
        high |= w;
        i += 8;
    }
    return i;
}

// Whether the bytes ORed into high were all below 0x80.
inline bool allAscii(std::uint64_t high) { return (high & (kEveryByte * 0x80)) == 0; }

}  // namespace zelminor::detail
