// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/CookieJar.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelminor {
namespace {

using test::PrintTo;

// Feeds Set-Cookie values to a jar, each with the host and path it came from, and checks the
// Cookie header the jar builds for a later request. The table covers which cookies match a host,
// when they expire, which are refused and how large they may be. The two limit tests fill one
// domain up to and past its bound. The order of store() calls matters throughout: a later cookie
// can replace an earlier one, and the oldest are dropped first.
struct Received {
    std::string host;
    std::string path;
    std::string setCookie;
};

struct JarCase {
    const char* name;
    std::vector<Received> received;
    std::string host;  // the later request
    std::string path;
    // Whether the later request is encrypted. A cookie marked Secure is held back when this is
    // false.
    bool tls;
    std::string expected;  // its Cookie header
};

class CookieJarCase : public ::testing::TestWithParam<JarCase> {};

TEST_P(CookieJarCase, GivesTheHeaderForALaterRequest) {
    const JarCase& c = GetParam();
    CookieJar jar;
    // Stored in the listed order, so a case can show that a refused cookie leaves the earlier one
    // of the same name in place.
    for (const auto& r : c.received) jar.store(r.setCookie, r.host, r.path);
    EXPECT_EQ(jar.header(c.host, c.path, c.tls), c.expected);
}

// The size limit counts name and value without the "=". "n" with kMaxCookieBytes - 1 characters is
// exactly at the limit and kept, and one more character makes the cookie ignored. A Domain
// attribute is compared without its leading dot and without case, and must cover the host that
// sent it.
INSTANTIATE_TEST_SUITE_P(
    Rules, CookieJarCase,
    ::testing::Values(
        JarCase{"DomainCookieReachesSubdomains", {{"www.example.com", "/", "a=1; Domain=.Example.COM"}},
                "stats.example.com", "/", false, "a=1"},
        JarCase{"HostOnlyCookieStaysWithItsHost", {{"www.example.com", "/", "a=1"}}, "stats.example.com", "/", false,
                ""},
        JarCase{"ForeignDomainIsRefused", {{"www.example.com", "/", "a=1; Domain=other.com"}}, "other.com", "/",
                false, ""},
        JarCase{"AddressCantServeADomain", {{"10.0.0.1", "/", "a=1; Domain=0.0.1"}}, "10.0.0.1", "/", false, ""},
        JarCase{"SecureOnlyOverTls", {{"h", "/", "a=1; Secure"}, {"h", "/", "b=2"}}, "h", "/", false, "b=2"},
        JarCase{"SecureOverTls", {{"h", "/", "a=1; Secure"}}, "h", "/", true, "a=1"},
        JarCase{"ExpiresInTheFuture", {{"h", "/", "a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}}, "h", "/", false,
                "a=1"},
        JarCase{"MaxAgeWinsOverExpires", {{"h", "/", "a=1; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}}, "h",
                "/", false, ""},
        JarCase{"NamelessIsIgnored", {{"h", "/", "=1"}, {"h", "/", "novalue"}}, "h", "/", false, ""},
        JarCase{"LongestCookieKept", {{"h", "/", "n=" + std::string(CookieJar::kMaxCookieBytes - 1, 'v')}}, "h", "/",
                false, "n=" + std::string(CookieJar::kMaxCookieBytes - 1, 'v')},
        // Name and value together over 4 KiB: ignored, as browsers do.
        JarCase{"OverlongCookieIgnored",
                {{"h", "/", "a=1"}, {"h", "/", "n=" + std::string(CookieJar::kMaxCookieBytes, 'v')}}, "h", "/", false,
                "a=1"},
        JarCase{"OverlongCookieDoesntReplace",
                {{"h", "/", "a=1"}, {"h", "/", "a=" + std::string(CookieJar::kMaxCookieBytes, 'v')}}, "h", "/", false,
                "a=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the expected header for a run of cookies, oldest first: numbered(2, 4) gives "c2=2; c3=3;
// c4=4".
std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (out.empty() ? "c" : "; c") + std::to_string(i) + "=" + std::to_string(i);
    return out;
}

TEST(CookieJarLimit, KeepsTheNewestFiftyPerDomain) {
    CookieJar jar;
    for (int i = 1; i <= 10'000; ++i) jar.store("c" + std::to_string(i) + "=" + std::to_string(i), "h", "/");
    jar.store("mine=1", "other", "/");
    // After 10,000 cookies the ones from 9,951 on remain. The bound is per domain, so the flood on
    // "h" doesn't cost "other" its cookie.
    EXPECT_EQ(jar.header("h", "/", false), numbered(10'000 - 49, 10'000));
    EXPECT_EQ(jar.header("other", "/", false), "mine=1");
}

TEST(CookieJarLimit, ReplacingACookieDoesNotCountTwice) {
    CookieJar jar;
    for (int i = 1; i <= 50; ++i) jar.store("c" + std::to_string(i) + "=" + std::to_string(i), "h", "/");
    for (int round = 0; round < 3; ++round) jar.store("c1=1", "h", "/");  // moves to the end, stays alone
    // If each replacement counted as a new cookie, the three rounds would push out c2, c3 and c4.
    // Instead all fifty remain, and c1 only changes its place.
    EXPECT_EQ(jar.header("h", "/", false), numbered(2, 50) + "; c1=1");
}

}  // namespace
}  // namespace zelminor
