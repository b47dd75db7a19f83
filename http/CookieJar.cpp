// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/CookieJar.h"

#include "http/HttpText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zelminor {

namespace {

// Turns Set-Cookie values into an in-memory list and builds the Cookie header from it. store()
// starts from defaults taken from the answering host and path, lets the attributes override them,
// then replaces the entry with the same name, domain and path. header() drops expired entries and
// picks from the rest by host, path and TLS. Both share one vector, whose insertion order decides
// which cookie is evicted, while a counter stamps each stored cookie for sorting.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Default cookie path: the request path up to, not including, its last "/".
std::string defaultCookiePath(const std::string& path) {
    // "/a/b" gives "/a", while "/a", whose last slash is its first character, gives "/".
    if (path.empty() || path.front() != '/') return "/";
    const std::size_t last = path.rfind('/');
    return last == 0 ? "/" : path.substr(0, last);
}

// Needs a non-empty cookiePath, which store() ensures by keeping only paths that start with "/". A
// prefix counts only at a segment border: "/foo" covers "/foo/bar" but not "/foobar".
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return !isIpLiteral(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// "Wdy, DD Mon YYYY HH:MM:SS GMT" and its usual variants: finds the time,
// the day, the month name and the year among the tokens.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != ':') ++i;
        std::size_t j = i;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == ':')) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        if (hour < 0 && std::count(token.begin(), token.end(), ':') == 2) {
            if (std::sscanf(std::string(token).c_str(), "%d:%d:%d", &hour, &minute, &second) != 3) return {};
        } else if (std::isdigit(static_cast<unsigned char>(token[0]))) {
            const int n = std::atoi(std::string(token).c_str());
            // The first number of one or two digits is the day, so a short year is recognised only
            // after it: in "06-Nov-94" 6 is the day and 94 becomes 1994, while 69 would become
            // 2069.
            if (day < 0 && token.size() <= 2) day = n;
            else if (year < 0) year = token.size() == 2 ? (n < 70 ? 2000 + n : 1900 + n) : n;
        } else if (month < 0 && token.size() >= 3) {
            // Three letters decide, so "November" works too, and a weekday such as "Sun" matches
            // no month and is dropped.
            for (int m = 0; m < 12; ++m)
                if (equalsNoCase(token.substr(0, 3), months[m])) month = m + 1;
        }
    }
    // Parts that never turned up are still -1 and fail the lower bounds, so day, month, year and
    // time must all be present.
    if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 || second > 59)
        return {};
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                         std::chrono::day{unsigned(day)}};
    return system_clock::time_point(date) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace

std::string requestPath(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    return path.empty() ? "/" : path;
}

void CookieJar::store(std::string_view setCookie, const std::string& host, const std::string& path) {
    const std::size_t semicolon = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, semicolon);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, eq)));
    cookie.value = std::string(trim(pair.substr(eq + 1)));
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return;
    cookie.domain = asciiLowered(host);
    cookie.path = defaultCookiePath(path);
    const auto now = std::chrono::system_clock::now();
    std::optional<std::chrono::system_clock::time_point> maxAgeExpiry;
    // Without a semicolon, npos + 1 would wrap to 0 and the name and value would be read as an
    // attribute.
    std::string_view attributes = semicolon == std::string_view::npos ? "" : setCookie.substr(semicolon + 1);
    while (!attributes.empty()) {
        const std::size_t next = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? "" : attributes.substr(next + 1);
        const std::size_t aeq = attribute.find('=');
        const std::string_view key = trim(attribute.substr(0, aeq));
        const std::string_view value = aeq == std::string_view::npos ? "" : trim(attribute.substr(aeq + 1));
        if (equalsNoCase(key, "path")) {
            if (!value.empty() && value.front() == '/') cookie.path = std::string(value);
        } else if (equalsNoCase(key, "domain")) {
            std::string domain = asciiLowered(value);
            if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            if (!domainMatches(cookie.domain, domain)) return;  // a host can't set cookies for others
            cookie.domain = domain;
            // Subdomains now get the cookie too; otherwise header() asks for the exact host.
            cookie.hostOnly = false;
        } else if (equalsNoCase(key, "secure")) {
            cookie.secure = true;
        } else if (equalsNoCase(key, "max-age")) {
            char* end = nullptr;
            const std::string digits(value);
            const long long seconds = std::strtoll(digits.c_str(), &end, 10);
            if (digits.empty() || *end != '\0') continue;
            // Zero or less yields the earliest time, which the expiry test below treats as a
            // deletion. The cap of 400 days (34,560,000 seconds) also keeps the addition from
            // overflowing.
            maxAgeExpiry = seconds <= 0 ? std::chrono::system_clock::time_point::min()
                                        : now + std::chrono::seconds(std::min(seconds, 400LL * 24 * 3600));
        } else if (equalsNoCase(key, "expires")) {
            // An unreadable date leaves the expiry as it was; a cookie with none set doesn't
            // expire by time.
            if (auto when = parseCookieDate(value)) cookie.expires = when;
        }
    }
    if (maxAgeExpiry) cookie.expires = maxAgeExpiry;  // Max-Age wins over Expires

    // Runs before the expiry test, so an expired cookie removes its stored namesake, and a renewed
    // one moves to the back as the newest.
    std::erase_if(cookies_, [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (cookie.expires && *cookie.expires <= now) return;  // a deletion
    cookie.created = ++counter_;
    const std::string domain = cookie.domain;
    cookies_.push_back(std::move(cookie));

    // Kept in the order they came, so the first of the domain is its oldest.
    const auto sameDomain = [&](const Cookie& c) { return c.domain == domain; };
    // Each call adds at most one cookie, so removing one is enough: the 51st of a domain pushes
    // out its first.
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) > kMaxPerDomain)
        cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(), sameDomain));
}

std::string CookieJar::header(const std::string& host, const std::string& path, bool tls) {
    const auto now = std::chrono::system_clock::now();
    // Must come before the pointers below are taken, as erasing shifts the elements they would
    // point to.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
    const std::string h = asciiLowered(host);
    std::vector<const Cookie*> matching;
    for (const Cookie& c : cookies_) {
        const bool domainOk = c.hostOnly ? h == c.domain : domainMatches(h, c.domain);
        if (domainOk && pathMatches(path, c.path) && (!c.secure || tls)) matching.push_back(&c);
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string out;
    for (const Cookie* c : matching) {
        if (!out.empty()) out += "; ";
        out += c->name + "=" + c->value;
    }
    return out;
}

}  // namespace zelminor
