// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few text helpers of HTTP's header values: blanks, hosts (ASCII case,
// in which header names, codings and cookie attributes compare, is text/'s).
#include <arpa/inet.h>

#include <string>
#include <string_view>

#include "text/AsciiCase.h"

namespace zelminor {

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
