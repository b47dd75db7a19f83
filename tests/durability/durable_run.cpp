// SPDX-License-Identifier: GPL-3.0-or-later
// A Superclix run into FOLDER against a scripted service on 127.0.0.1, twice,
// so that the second replaces the first run's report and HTML: the program
// that durable_writes_test.sh watches through the preloaded shim.
#include <cstdio>

#include "report/SuperclixReport.h"
#include "tests/support/LocalHttpServer.h"

using namespace zelminor;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    test::LocalHttpServer server;
    server.enqueue(test::httpAnswer(200, "OK", "Nr;Status;x;x;Provision;Umsatz;x;x;x;x;x;x;\r\n1;offen;;;1,00;2,00;;;;;;;\r\n"));
    ResultTable table;
    LineList summary;
    FixedWidthMeasurer measurer;
    HttpClient client;
    ReportContext ctx{.appDir = argv[1], .table = table, .summary = summary, .measurer = measurer, .idHttp1 = client};
    ctx.settings.superclixBaseUrl = server.baseUrl();
    try {
        for (int run = 0; run < 2; ++run) LoadSuperclixReport(ctx, {"u", "p", "2024-01-01", "2024-01-31"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
