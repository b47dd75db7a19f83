// SPDX-License-Identifier: GPL-3.0-or-later
// The reports' own entry points against nginx, checked by the stored files
// and by what nginx's access log saw on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "report/Network.h"
#include "tests/interop/InteropFixture.h"
#include "tests/interop/InteropReports.h"
#include "tests/support/CaseName.h"

namespace zelminor::test {
namespace {

using test::PrintTo;

// Places a generated report under nginx, runs a report entry point against one of its sites, then
// compares the stored CSV byte for byte and reads the access log for what went over the wire. The
// fixture supplies server, client and folders anew for each test, which is why log counts start at
// zero. A test calls serve() before the run and requestsAt() after it, since the log is the only
// witness of headers, connections and TLS version. kPrevious is written to the CSV path beforehand
// where a test must show whether a run replaced the file.
const std::string kPrevious = "the previous report\r\n";

// ---------------------------------------------------------------- framing

enum class Framing { Length, Chunked, CloseDelimited };

// One download: which report, from which site and location, and how its body is delimited. The
// served and stored spellings differ when the text changes on its way from the wire to the file.
struct WireCase {
    const char* name;
    Network network;
    Site site;
    const char* prefix;
    Framing framing;
    const Spelling* served;
    const Spelling* stored;
};

class StoredReport : public InteropTest, public ::testing::WithParamInterface<WireCase> {};

// Builds the served and the expected text with the same generator, so that they differ just in
// spelling and in the Adcell mark.
TEST_P(StoredReport, IsTheServedReportAfterTheWindows1252Step) {
    const WireCase& c = GetParam();
    const bool superclix = c.network == Network::Superclix;
    // The Adcell report goes out with "?" marks and is expected back with "" in their place.
    // Superclix has no such marks.
    const std::string served = superclix ? superclixReport(*c.served) : adcellReport(*c.served, "?");
    serve(superclix ? kSuperclixFile : kAdcellFile, served);

    // A failed run ends the test here, because the file and log checks below would only repeat the
    // failure.
    ASSERT_EQ(superclix ? runSuperclix(c.site, c.prefix) : runAdcell(c.site, c.prefix), "(no error)");

    EXPECT_TRUE(sameBytes(readBytes(superclix ? superclixCsv() : adcellCsv()),
                          superclix ? superclixReport(*c.stored) : adcellReport(*c.stored, "")));
    // Superclix's total is summed over the rows: 2000 times 10,00 gives 20000. Adcell's comes from
    // the last line, where "50,00?" has lost its mark.
    EXPECT_EQ(summary.lines.back(), superclix ? "generierter Umsatz: 20000" : "generierte Provision: 50,00");

    const auto log = requestsAt(c.site);
    // Exactly one entry also rules out a hidden second attempt.
    ASSERT_EQ(log.size(), 1u);
    const AccessLogEntry& e = log[0];
    EXPECT_EQ(e.status, "200");
    EXPECT_EQ(e.acceptEncoding, "identity");
    // rfind with position 0 matches at the start or not at all, so 0 means "begins with".
    EXPECT_EQ(e.request.rfind(std::string("GET ") + c.prefix + (superclix ? "/export/partner/" : "/csv_affilistats"), 0),
              0u)
        << e.request;
    EXPECT_TRUE(e.request.ends_with(" HTTP/1.1")) << e.request;
    // nginx logs "-" for an empty variable, here the TLS version of a plain connection. Https is
    // the one TLS site in this table; a row for another TLS site would need this condition
    // widened.
    EXPECT_EQ(e.tlsProtocol != "-", c.site == Site::Https);
    switch (c.framing) {
    case Framing::Length:
        // The length is that of the served bytes, not the stored ones. In UTF-8 a Superclix row is
        // 3 bytes longer than in Windows-1252 (one more for "ü", two more for "€"), or 6000 bytes
        // over 2000 rows.
        EXPECT_EQ(e.contentLength, std::to_string(served.size()));
        EXPECT_EQ(e.transferEncoding, "-");
        break;
    case Framing::Chunked:
        EXPECT_EQ(e.contentLength, "-");
        EXPECT_EQ(e.transferEncoding, "chunked");
        break;
    // With neither a length nor chunks, the end of the connection is what ends the body.
    case Framing::CloseDelimited: {
        EXPECT_EQ(e.contentLength, "-");
        EXPECT_EQ(e.transferEncoding, "-");
        // The upstream has log entries of its own. They show that nginx really fetched the file
        // over HTTP/1.0 and got no length to pass on.
        const auto upstream = requestsAt(Site::Upstream10);
        ASSERT_EQ(upstream.size(), 1u);
        EXPECT_TRUE(upstream[0].request.ends_with(" HTTP/1.0")) << upstream[0].request;
        EXPECT_EQ(upstream[0].contentLength, "-");
        break;
    }
    }
}

// Rows without a charset label expect "?" for the euro sign, those labelled UTF-8 expect it kept.
// Not every combination is present: Adcell runs chunked over HTTPS and close-delimited over HTTP.
// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredReport,
    ::testing::Values(
        WireCase{"SuperclixHttp", Network::Superclix, Site::Http, "", Framing::Length, &kLatin1, &kStoredFromLatin1},
        WireCase{"SuperclixHttps", Network::Superclix, Site::Https, "", Framing::Length, &kLatin1, &kStoredFromLatin1},
        WireCase{"AdcellHttp", Network::Adcell, Site::Http, "", Framing::Length, &kLatin1, &kStoredFromLatin1},
        WireCase{"AdcellHttps", Network::Adcell, Site::Https, "", Framing::Length, &kLatin1, &kStoredFromLatin1},
        WireCase{"SuperclixChunkedHttp", Network::Superclix, Site::Http, "/chunked", Framing::Chunked, &kLatin1,
                 &kStoredFromLatin1},
        WireCase{"SuperclixChunkedHttps", Network::Superclix, Site::Https, "/chunked", Framing::Chunked, &kLatin1,
                 &kStoredFromLatin1},
        WireCase{"AdcellChunkedHttps", Network::Adcell, Site::Https, "/chunked", Framing::Chunked, &kLatin1,
                 &kStoredFromLatin1},
        WireCase{"SuperclixCloseDelimitedHttp", Network::Superclix, Site::Http, "/close", Framing::CloseDelimited,
                 &kLatin1, &kStoredFromLatin1},
        WireCase{"SuperclixCloseDelimitedHttps", Network::Superclix, Site::Https, "/close", Framing::CloseDelimited,
                 &kLatin1, &kStoredFromLatin1},
        WireCase{"AdcellCloseDelimitedHttp", Network::Adcell, Site::Http, "/close", Framing::CloseDelimited, &kLatin1,
                 &kStoredFromLatin1},
        // Labelled UTF-8: the euro sign survives into the Windows-1252 file.
        WireCase{"SuperclixUtf8Label", Network::Superclix, Site::Http, "/utf8", Framing::Length, &kUtf8, &kLatin1},
        WireCase{"AdcellUtf8Label", Network::Adcell, Site::Https, "/utf8", Framing::Length, &kUtf8, &kLatin1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- connections

struct ReuseCase {
    const char* name;
    Site site;
    // Slept between the two runs; {} means no pause.
    std::chrono::milliseconds pause;
    bool sameConnection;
};

// Runs Adcell twice in one test, so both runs share the fixture's client and its connection.
class AdcellTwice : public InteropTest, public ::testing::WithParamInterface<ReuseCase> {};

// The window's long-lived client keeps its connection while the host does,
// and opens a new one without a failure when the host has closed it.
TEST_P(AdcellTwice, ReusesTheConnectionWhileTheHostKeepsIt) {
    const ReuseCase& c = GetParam();
    serve(kAdcellFile, adcellReport(kLatin1, "?", 10));
    ASSERT_EQ(runAdcell(c.site), "(no error)");
    std::this_thread::sleep_for(c.pause);
    // Must succeed even where the host has dropped the connection in the meantime.
    ASSERT_EQ(runAdcell(c.site), "(no error)");
    EXPECT_TRUE(sameBytes(readBytes(adcellCsv()), adcellReport(kStoredFromLatin1, "", 10)));

    // Asks for two entries, as the default of one could return before the second request is
    // logged.
    const auto log = requestsAt(c.site, 2);
    ASSERT_EQ(log.size(), 2u);
    // connectionRequest counts the requests on one connection, starting at 1, while connection
    // identifies the connection itself.
    EXPECT_EQ(log[0].connectionRequest, "1");
    if (c.sameConnection) {
        EXPECT_EQ(log[1].connection, log[0].connection);
        EXPECT_EQ(log[1].connectionRequest, "2");
    } else {
        // A new connection shows twice: in another identifier and in a count that starts again at
        // 1.
        EXPECT_NE(log[1].connection, log[0].connection);
        EXPECT_EQ(log[1].connectionRequest, "1");
    }
}

// OneRequestPerConnection needs no pause, because the site ends the connection after its first
// answer. ClosedWhileIdle waits 1500 ms to outlast the 1 s timeout.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdcellTwice,
    ::testing::Values(ReuseCase{"KeptAliveHttp", Site::Http, {}, true},
                      ReuseCase{"KeptAliveHttps", Site::Https, {}, true},
                      ReuseCase{"OneRequestPerConnection", Site::OneRequestEach, {}, false},
                      // keepalive_timeout 1s: the kept connection is stale; one retry on a new one.
                      ReuseCase{"ClosedWhileIdle", Site::ShortKeepalive, std::chrono::milliseconds(1500), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The four runs follow one another, so log entries 0 and 1 belong to Adcell, 2 and 3 to Superclix.
TEST_F(InteropTest, CookiesComeBackOnTheLongLivedClientOnly) {
    serve(kAdcellFile, adcellReport(kLatin1, "", 10));
    serve(kSuperclixFile, superclixReport(kLatin1, 10));
    ASSERT_EQ(runAdcell(Site::Http, "/cookie"), "(no error)");
    ASSERT_EQ(runAdcell(Site::Http, "/cookie"), "(no error)");
    // Each Superclix run has a fresh client: nothing carries over.
    ASSERT_EQ(runSuperclix(Site::Http, "/cookie"), "(no error)");
    ASSERT_EQ(runSuperclix(Site::Http, "/cookie"), "(no error)");

    const auto log = requestsAt(Site::Http, 4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].cookie, "-");
    // Just the name and value return; the Path attribute stays with the client.
    EXPECT_EQ(log[1].cookie, "session=abc");
    // The first Superclix run also shows that the cookie held by the Adcell client is not shared,
    // although the host and path prefix are the same.
    EXPECT_EQ(log[2].cookie, "-");
    EXPECT_EQ(log[3].cookie, "-");
}

// ---------------------------------------------------------------- answers

struct StatusCase {
    const char* name;
    const char* prefix;
    // Serves both as the complete expected error text and as the source of the expected status
    // code.
    const char* statusLine;
};

class RefusedAnswer : public InteropTest, public ::testing::WithParamInterface<StatusCase> {};

// nginx's own answers fail with their status line; nothing follows a
// redirect, and the previous report stays.
TEST_P(RefusedAnswer, FailsWithTheStatusLineAndKeepsThePreviousReport) {
    const StatusCase& c = GetParam();
    // The report file does exist, so a 404 comes from the status location and not from a missing
    // file.
    serve(kSuperclixFile, superclixReport(kLatin1, 10));
    writeBytes(superclixCsv(), kPrevious);

    EXPECT_EQ(runSuperclix(Site::Http, c.prefix), c.statusLine);
    EXPECT_EQ(readBytes(superclixCsv()), kPrevious);
    const auto log = requestsAt(Site::Http);
    // One entry means no retry, and no redirect followed back to this site.
    ASSERT_EQ(log.size(), 1u);
    // "HTTP/1.1 " takes nine characters, so "HTTP/1.1 404 Not Found" yields "404".
    EXPECT_EQ(log[0].status, std::string(c.statusLine).substr(9, 3));
}

// 204 is a success code in HTTP, yet it counts as a failure here because it brings no report.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAnswer,
    ::testing::Values(StatusCase{"MovedPermanently", "/status/301", "HTTP/1.1 301 Moved Permanently"},
                      StatusCase{"MovedTemporarily", "/status/302", "HTTP/1.1 302 Moved Temporarily"},
                      StatusCase{"Unauthorized", "/status/401", "HTTP/1.1 401 Unauthorized"},
                      StatusCase{"Forbidden", "/status/403", "HTTP/1.1 403 Forbidden"},
                      StatusCase{"NotFound", "/status/404", "HTTP/1.1 404 Not Found"},
                      StatusCase{"InternalServerError", "/status/500", "HTTP/1.1 500 Internal Server Error"},
                      StatusCase{"BadGateway", "/status/502", "HTTP/1.1 502 Bad Gateway"},
                      StatusCase{"NoContent", "/status/204", "HTTP/1.1 204 No Content"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- TLS

struct TlsCase {
    // A row sets either protocol or errorPart and leaves the other null. The null one decides
    // which half of the test runs.
    const char* name;
    Site site;
    const char* protocol;  // negotiated, when the run succeeds
    const char* errorPart; // in the error text, when it fails
};

class TlsServer : public InteropTest, public ::testing::WithParamInterface<TlsCase> {};

// The previous report is written in both cases: a good handshake must replace it, a refused one
// must leave it.
TEST_P(TlsServer, SpeaksItsVersionOrIsRefused) {
    const TlsCase& c = GetParam();
    serve(kSuperclixFile, superclixReport(kLatin1, 10));
    writeBytes(superclixCsv(), kPrevious);
    const std::string error = runSuperclix(c.site);
    if (c.protocol) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_TRUE(sameBytes(readBytes(superclixCsv()), superclixReport(kStoredFromLatin1, 10)));
        const auto log = requestsAt(c.site);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].tlsProtocol, c.protocol);
    } else {
        EXPECT_TRUE(error.starts_with("TLS-Fehler: ")) << error;
        // errorPart must not be null here, as find() reads it as a C string.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(readBytes(superclixCsv()), kPrevious);
        // Reads the log directly, because requestsAt() waits for an entry that a refused handshake
        // does not produce.
        EXPECT_TRUE(nginx.accessLog().empty());  // refused before any request
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsServer,
    ::testing::Values(TlsCase{"Tls12Only", Site::Tls12Only, "TLSv1.2", nullptr},
                      TlsCase{"Tls13Only", Site::Tls13Only, "TLSv1.3", nullptr},
                      TlsCase{"ExpiredCertificate", Site::ExpiredCert, nullptr, "certificate has expired"},
                      TlsCase{"WrongHostCertificate", Site::WrongHostCert, nullptr, "gilt nicht f\u00fcr \"127.0.0.1\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelminor::test
