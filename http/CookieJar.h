// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cookies one client received, in memory for the client's life, and the
// Cookie header they give a later request.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelminor {

class CookieJar {
public:
    // As browsers do: a flood of Set-Cookie headers must not grow every
    // later request without bound.
    static constexpr std::size_t kMaxPerDomain = 50;      // the oldest goes first
    static constexpr std::size_t kMaxCookieBytes = 4096;  // name and value; longer ones are ignored

    // One Set-Cookie value received from `host` for a request to `path`.
    void store(std::string_view setCookie, const std::string& host, const std::string& path);

    // "a=1; b=2" for a request to host and path, longer paths first, then
    // oldest first; empty when none applies.
    std::string header(const std::string& host, const std::string& path, bool tls);

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case
        bool hostOnly = true;
        std::string path;
        bool secure = false;
        std::optional<std::chrono::system_clock::time_point> expires;
        std::uint64_t created = 0;
    };
    std::vector<Cookie> cookies_;
    std::uint64_t counter_ = 0;
};

// The path of a request target: up to the query, "/" when empty.
std::string requestPath(const std::string& target);

}  // namespace zelminor
