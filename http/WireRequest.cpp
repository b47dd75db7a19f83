// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/WireRequest.h"

namespace zelminor {

// Request line and headers are 7-bit ASCII; backslashes in the path have
// always gone out as forward slashes.
std::string wireTarget(const std::string& target) {
    std::string out = target;
    for (char& c : out) {
        if (c == '\\') c = '/';
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
}

std::string asciiOnly(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return s;
}

std::string hostHeader(const ParsedUrl& url) {
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!url.defaultPort) host += ":" + url.port;
    return host;
}

}  // namespace zelminor
