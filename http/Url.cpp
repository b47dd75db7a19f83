// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/Url.h"

#include "text/AsciiCase.h"
#include "text/Error.h"

#include <charconv>

namespace zelminor {

// Encodes query values, joins a base address with a path, and splits an absolute URL into the
// parts a request needs. parseUrl works from left to right: scheme, then authority, then target,
// with the host and port checked before anything is returned. Each violation ends in invalid(),
// which throws, so a caller gets either a complete ParsedUrl or an Error. The functions share no
// state.
std::string percentEncode(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The unsigned loop variable keeps both indexes within 0 to 15 for bytes from 0x80 up:
            // "ä" is C3 A4 and becomes "%C3%A4".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

namespace {

[[noreturn]] void invalid(std::string_view url) {
    // Control characters would garble the error box; show them as "?".
    std::string shown(url);
    // The cast keeps UTF-8 bytes from 0x80 up out of the control range where char is signed, so
    // umlauts stay readable.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    throw Error("Ungültige Adresse: " + shown);
}

// Only s is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(s[i]) != prefix[i]) return false;
    }
    return true;
}

bool hostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

ParsedUrl parseUrl(std::string_view url) {
    // CR and LF would let a URL add header lines to the request; spaces and
    // other control characters would break the request line.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) invalid(url);

    ParsedUrl parsed;
    std::string_view rest;
    if (startsWithNoCase(url, "https://")) {
        parsed.tls = true;
        rest = url.substr(8);
    } else if (startsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else {
        invalid(url);
    }
    const std::string_view defaultPort = parsed.tls ? "443" : "80";

    const std::size_t authorityEnd = rest.find_first_of("/?#\\");
    const std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        // IPv6 literal: "[::1]" or "[::1]:8080".
        const std::size_t close = authority.find(']');
        // Rejects a missing bracket and the empty literal "[]", whose closing bracket stands at
        // index 1.
        if (close == std::string_view::npos || close == 1) invalid(url);
        host = authority.substr(1, close - 1);
        for (char c : host)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
                invalid(url);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') invalid(url);
            port = after.substr(1);
            if (port.empty()) invalid(url);
        }
    } else {
        // Splits at the first colon, so "host:80:90" leaves "80:90" as the port, which the number
        // check below refuses.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) invalid(url);
        }
        for (char c : host)
            if (!hostChar(c)) invalid(url);  // also user info ("@") and non-ASCII names
    }
    if (host.empty()) invalid(url);

    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars takes no sign or leading blank and reports overflow through ec; comparing end
        // with the end of the text refuses trailing characters, as in "80x".
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) invalid(url);
        parsed.port = std::to_string(value);  // "0080" is port 80
    } else {
        parsed.port = std::string(defaultPort);
    }
    parsed.defaultPort = parsed.port == defaultPort;
    // An IPv6 host is kept without its brackets; hostHeader puts them back when it finds a colon.
    parsed.host = std::string(host);

    // The fragment never goes over the wire.
    target = target.substr(0, target.find('#'));
    if (target.empty() || target.front() == '?') parsed.target = "/" + std::string(target);
    else parsed.target = std::string(target);
    return parsed;
}

std::string joinUrl(std::string_view baseUrl, std::string_view pathAndQuery) {
    if (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
    std::string url(baseUrl);
    url += pathAndQuery;
    return url;
}

}  // namespace zelminor
