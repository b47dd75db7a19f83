// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reports against a real nginx: one nginx per test, its sites on ports
// of their own, the report files under a program folder of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "report/ReportContext.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {

// nginx's servers, one port each. Http and Https serve the same locations:
//   /             the files under www/ (Content-Length)
//   /chunked/     the same through SSI: chunked
//   /close/       the same from an HTTP/1.0 upstream: close-delimited
//   /cookie/      with Set-Cookie: session=abc; Path=/
//   /utf8/, /cp1252/  labelled charset=utf-8 / windows-1252
//   /gzip/        gzip_static always: the .gz beside the file, Content-Encoding gzip
//   /stall/       no answer for 10 s; /stall-body/ the header and a few bytes, then 10 s nothing
//   /status/NNN/  nginx's own answer NNN (301, 302, 401, 403, 404, 500, 502, 204)
// Below any of them the rest of the path is the service's own.
enum class Site {
    Http,
    Https,
    Upstream10,        // the upstream behind /close/, asked with HTTP/1.0
    OneRequestEach,    // keepalive_requests 1
    ShortKeepalive,    // keepalive_timeout 1s
    Tls12Only,
    Tls13Only,
    ExpiredCert,       // valid in 2000 only
    WrongHostCert,     // for elsewhere.test
    Count
};

// Where the services' files are served from, below www/.
inline const std::string kSuperclixFile = "export/partner/exportstats303.php";
inline const std::string kAdcellFile = "csv_affilistats.php";

// The client settings of the suite: the test CA trusted besides the system's.
HttpOptions trustingTestCa();

class InteropTest : public ::testing::Test {
protected:
    InteropTest();

    // http(s)://127.0.0.1:PORT followed by the location prefix ("/chunked").
    std::string url(Site site, const std::string& prefix = "") const;
    void serve(const std::string& file, const std::string& bytes) const;

    // Each runs the report as the window does, with the service's base URL at
    // url(site, prefix); the error text, or "(no error)".
    std::string runSuperclix(Site site, const std::string& prefix = "");
    std::string runAdcell(Site site, const std::string& prefix = "");

    // What nginx logged for the site, once at least `atLeast` requests are there.
    std::vector<AccessLogEntry> requestsAt(Site site, std::size_t atLeast = 1) const;

    std::filesystem::path superclixCsv() const;
    std::filesystem::path adcellCsv() const;

    TempDir appDir;
    NginxServer nginx;
    ResultTable table;
    LineList summary;
    FixedWidthMeasurer measurer;
    HttpOptions http = trustingTestCa();
    HttpClient idHttp1{http};
    ReportContext ctx{.appDir = appDir.path(), .settings = {}, .regional = {}, .table = table, .summary = summary,
                      .measurer = measurer, .idHttp1 = idHttp1, .saveAccount = {}, .progress = {}};
};

}  // namespace zelminor::test
