// SPDX-License-Identifier: GPL-3.0-or-later
// nginx answers that need the streaming transport: a compressed body despite
// "identity", a Windows-1252 label, and a server that stops answering.
#include <gtest/gtest.h>

#include <chrono>

#include "report/Network.h"
#include "tests/interop/InteropFixture.h"
#include "tests/interop/InteropReports.h"
#include "tests/support/CaseName.h"
#include "tests/support/Compress.h"

namespace zelminor::test {
namespace {

using test::PrintTo;

// Checks bodies that must be decoded before storing, and a server that falls silent. The first
// group serves a report compressed or with a charset label and compares the CSV with the expected
// spelling, then uses the access log to confirm what was sent. The second shortens the client's
// idle limit, requests a stalling location and expects a timeout text with the old file intact.
// Both rely on the fixture's nginx, and settings must be changed before the run.
struct CodingCase {
    const char* name;
    Network network;
    const char* prefix;
    bool gzip;              // served as the .gz beside the file
    const Spelling* stored; // how "ü" and "€" end up in the stored file
};

class ServedBody : public InteropTest, public ::testing::WithParamInterface<CodingCase> {};

// Both spellings start from the same Windows-1252 bytes, so a different stored euro sign is due to
// the label alone.
TEST_P(ServedBody, IsDecodedBeforeItIsStored) {
    const CodingCase& c = GetParam();
    const bool superclix = c.network == Network::Superclix;
    const std::string report = superclix ? superclixReport(kLatin1) : adcellReport(kLatin1, "?");
    const std::string file = superclix ? kSuperclixFile : kAdcellFile;
    const std::string served = c.gzip ? compressed(report, Wrapper::Gzip) : report;
    // For gzip just the ".gz" file is put in place, so the answer cannot come from a plain copy.
    serve(c.gzip ? file + ".gz" : file, served);

    ASSERT_EQ(superclix ? runSuperclix(Site::Https, c.prefix) : runAdcell(Site::Https, c.prefix), "(no error)");

    EXPECT_TRUE(sameBytes(readBytes(superclix ? superclixCsv() : adcellCsv()),
                          superclix ? superclixReport(*c.stored) : adcellReport(*c.stored, "")));
    const auto log = requestsAt(Site::Https);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].acceptEncoding, "identity");
    // For gzip this is the compressed size, which proves that the body crossed the wire compressed
    // although the request asked for "identity".
    EXPECT_EQ(log[0].contentLength, std::to_string(served.size()));
}

// The gzip rows carry no charset label, so byte 0x80 ends up as "?"; the labelled rows keep it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServedBody,
    ::testing::Values(
        // gzip_static always: compressed whatever the request asked for.
        CodingCase{"GzipSuperclix", Network::Superclix, "/gzip", true, &kStoredFromLatin1},
        CodingCase{"GzipAdcell", Network::Adcell, "/gzip", true, &kStoredFromLatin1},
        // charset=windows-1252: "€" is the euro sign, not a control character.
        CodingCase{"Windows1252Superclix", Network::Superclix, "/cp1252", false, &kLatin1},
        CodingCase{"Windows1252Adcell", Network::Adcell, "/cp1252", false, &kLatin1}),
    [](const auto& info) { return std::string(info.param.name); });

struct StallCase {
    const char* name;
    const char* prefix;
    // The text differs by phase: no answer at all, or a body that stops midway.
    const char* errorStart;
};

class StalledServer : public InteropTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledServer, HitsTheTimeLimitAndKeepsThePreviousReport) {
    // Far below the 10 s stall, so the client gives up first. The value returns in the message as
    // "0,3 Sekunden".
    ctx.settings.http.idleTimeout = std::chrono::milliseconds(300);
    writeBytes(superclixCsv(), "the previous report\r\n");
    const std::string error = runSuperclix(Site::Http, GetParam().prefix);
    // Compares the beginning only, since the text for the body case stops before the end of its
    // sentence.
    EXPECT_TRUE(error.starts_with(GetParam().errorStart)) << error;
    // Even the stall inside the body, after some bytes have arrived, must not touch the stored
    // file.
    EXPECT_EQ(readBytes(superclixCsv()), "the previous report\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledServer,
                         ::testing::Values(StallCase{"BeforeTheAnswer", "/stall",
                                                     "Zeit\u00fcberschreitung: Der Server hat 0,3 Sekunden lang "
                                                     "nicht geantwortet."},
                                           StallCase{"InsideTheBody", "/stall-body",
                                                     "Zeit\u00fcberschreitung: Der Server hat 0,3 Sekunden lang "
                                                     "keine weiteren Daten gesendet"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelminor::test
