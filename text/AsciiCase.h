// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ASCII case, the one the program's names compare in (header names, codings,
// column names, file extensions): never the C library's locale, which would
// fold other letters differently on other desktops.
#include <string>
#include <string_view>

namespace zelminor {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

}  // namespace zelminor
