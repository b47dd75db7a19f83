// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few text helpers of HTTP's header values: ASCII case, blanks, hosts.
#include <arpa/inet.h>

#include <string>
#include <string_view>

namespace zelminor {

// Header names, codings and cookie attributes compare in ASCII case only.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Without the spaces and tabs that may stand around a header value's parts.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An IPv4 or IPv6 address rather than a name.
inline bool isIpLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace zelminor
