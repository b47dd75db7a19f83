// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <string_view>

namespace zelminor {

// RFC 3986 percent-encoding of a UTF-8 value for a query: unreserved
// characters (A-Z a-z 0-9 - . _ ~) stay, every other byte becomes %XX.
std::string percentEncode(std::string_view utf8);

// A service's base URL (scheme, host, optional port, maybe a trailing "/")
// followed by a request path that starts with "/".
std::string joinUrl(std::string_view baseUrl, std::string_view pathAndQuery);

struct ParsedUrl {
    bool tls = false;  // https
    std::string host;
    std::string port;         // always set: "80", "443" or the given one
    bool defaultPort = true;  // the port is the scheme's own
    std::string target;       // path and query, "/" when empty
};

// Splits an absolute http:// or https:// URL. Throws Error for anything else,
// and for a URL that holds CR or LF.
ParsedUrl parseUrl(std::string_view url);

}  // namespace zelminor
