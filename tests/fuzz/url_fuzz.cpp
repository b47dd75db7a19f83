// SPDX-License-Identifier: GPL-3.0-or-later
// parseUrl and percentEncode on arbitrary text. An accepted URL must come
// apart into pieces a request line can carry; an encoded value must hold
// only unreserved characters and escapes, and decode to the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/Error.h"
#include "http/Url.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// These are the unreserved characters of RFC 3986. The decoding loop takes them as themselves, so
// any other character left bare by the encoder fails at the '%' test.
bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the encoder writes
}

// Bytes from 0x80 up pass, because they are read as unsigned; as signed chars they would be
// negative and fall under the 0x20 bound. Space, control characters and DEL fail, since they would
// break up a request line.
bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string encoded = zelminor::percentEncode(text);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (unreserved(encoded[i])) {
            decoded += encoded[i];
            continue;
        }
        // The length is tested before the digits are read, so a '%' with fewer than two characters
        // after it fails here.
        if (encoded[i] != '%' || i + 2 >= encoded.size() || hexValue(encoded[i + 1]) < 0 || hexValue(encoded[i + 2]) < 0)
            zelminor::fuzz::fail("percentEncode wrote something else than an escape", encoded);
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        decoded += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
        i += 2;
    }
    if (decoded != text) zelminor::fuzz::fail("percentEncode does not decode to its input", encoded);

    zelminor::ParsedUrl url;
    try {
        url = zelminor::parseUrl(text);
    } catch (const zelminor::Error&) {
        return 0;
    }
    if (url.host.empty() || !printable(url.host)) zelminor::fuzz::fail("bad host", text);
    // Zero marks a port that is missing or too long, which also keeps std::stoul from overflowing.
    // Writing the number back catches what stoul tolerates: "080" and "80a" both read as 80, and
    // neither equals "80".
    const unsigned long port = url.port.empty() || url.port.size() > 5 ? 0 : std::stoul(url.port);
    if (port == 0 || port > 65535 || std::to_string(port) != url.port) zelminor::fuzz::fail("bad port", text);
    if (url.defaultPort != (url.port == (url.tls ? "443" : "80"))) zelminor::fuzz::fail("default port flag", text);
    // A fragment is not sent to a server, so no '#' may be left in the target.
    if (url.target.empty() || (url.target[0] != '/' && url.target[0] != '\\') || !printable(url.target) ||
        url.target.find('#') != std::string::npos)
        zelminor::fuzz::fail("bad target", text);
    return 0;
}
