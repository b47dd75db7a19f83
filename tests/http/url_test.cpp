// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Error.h"
#include "http/Url.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ExpectError.h"

namespace zelminor {
namespace {

using test::PrintTo;

// A space becomes %20 and not the + of form encoding, and a literal + becomes %2B, so a receiver
// that reads + as a space still gets the right text.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"", ""},
        {"a&b=c#d%e f+g/h?i", "a%26b%3Dc%23d%25e%20f%2Bg%2Fh%3Fi"},
        {"Pa\xC3\x9F", "Pa%C3%9F"},            // UTF-8 bytes, upper-case hex
        {"\x01\x7F\xFF", "%01%7F%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Where char is signed, \xFF is a negative value; it comes out as %FF only if the byte is
        // treated as unsigned.
        EXPECT_EQ(percentEncode(c.in), c.out);
    }
}

struct UrlCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters and
    // digits.
    const char* name;
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    bool defaultPort;
    const char* target;
};

class ParseUrlOk : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlOk, Splits) {
    const UrlCase& c = GetParam();
    const ParsedUrl u = parseUrl(c.url);
    EXPECT_EQ(u.tls, c.tls);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.defaultPort, c.defaultPort);
    EXPECT_EQ(u.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseUrlOk,
    ::testing::Values(
        UrlCase{"HttpNoPath", "http://example.com", false, "example.com", "80", true, "/"},
        UrlCase{"HttpsQuery", "https://a.b/x.php?id=1&pw=2", true, "a.b", "443", true, "/x.php?id=1&pw=2"},
        UrlCase{"SchemeAnyCase", "HTTPS://h/", true, "h", "443", true, "/"},
        UrlCase{"OwnPort", "http://127.0.0.1:8080/p", false, "127.0.0.1", "8080", false, "/p"},
        UrlCase{"DefaultPortGiven", "https://h:443/p", true, "h", "443", true, "/p"},
        UrlCase{"HttpPortOnHttps", "https://h:80/", true, "h", "80", false, "/"},
        UrlCase{"QueryOnly", "http://h?a=b", false, "h", "80", true, "/?a=b"},
        UrlCase{"FragmentDropped", "http://h/p?q#frag", false, "h", "80", true, "/p?q"},
        UrlCase{"BackslashStaysForTheWire", "http://h\\a\\b", false, "h", "80", true, "\\a\\b"},
        UrlCase{"Ipv6", "http://[::1]:81/", false, "::1", "81", false, "/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw CR LF would end the request line early and turn the text after it into a header. Ports
// must lie between 1 and 65535, hence 0 and 65536 as the nearest values outside.
TEST(ParseUrl, RefusesWhatCannotBeSent) {
    const char* bad[] = {
        "ftp://h/",          "h/path",          "http://",          "http:///p",
        "http://h:/p",       "http://h:0/",     "http://h:65536/",  "http://h:8x/",
        "http://u@h/",       "http://h/a\r\nX-Evil: 1", "http://h/a\nb", "http://h/a b",
        "http://h\xC3\xA4/", "http://[::1/",
    };
    for (const char* url : bad) {
        SCOPED_TRACE(url);
        EXPECT_THROW(parseUrl(url), Error);
    }
    // The message quotes the address as it was given.
    test::expectError([] { parseUrl("mailto:x"); }, "Ungültige Adresse: mailto:x");
}

// Exactly one slash must remain at the joint: a base ending in a slash would otherwise give //a.
TEST(JoinUrl, BaseWithOrWithoutTrailingSlash) {
    EXPECT_EQ(joinUrl("http://127.0.0.1:8080", "/a?b=1"), "http://127.0.0.1:8080/a?b=1");
    EXPECT_EQ(joinUrl("https://www.adcell.de/", "/a?b=1"), "https://www.adcell.de/a?b=1");
}

}  // namespace
}  // namespace zelminor

#include "http/HttpClient.h"

namespace zelminor {
namespace {

// The time limits the README promises.
TEST(HttpOptions, DefaultTimeLimitsAreThirtySecondsToConnectAndSixtyWithoutAByte) {
    const HttpOptions options;
    EXPECT_EQ(options.connectTimeout, std::chrono::seconds(30));
    EXPECT_EQ(options.idleTimeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace zelminor
