// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A report run's surroundings without the window: a program folder, the
// table, the summary lines, a scripted service on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ReportContext.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {

class ReportFixture : public ::testing::Test {
protected:
    ReportFixture() {
        ctx.settings.superclixBaseUrl = server.baseUrl();
        ctx.settings.adcellBaseUrl = server.baseUrl();
        ctx.settings.awinBaseUrl = server.baseUrl();
        ctx.regional.decimalSeparator = ",";
        ctx.saveAccount = [this](Network n) {
            savedAccounts.push_back(n);
            summaryLinesAtSave = summary.lines.size();
        };
    }

    // Lines of the request heads the server received: the request line first.
    std::string requestLine(std::size_t i) const {
        const auto requests = server.requests();
        if (i >= requests.size()) return {};
        return requests[i].substr(0, requests[i].find("\r\n"));
    }

    TempDir dir;
    LocalHttpServer server;
    ResultTable table;
    LineList summary;
    FixedWidthMeasurer measurer;
    HttpClient idHttp1;
    ReportContext ctx{.appDir = dir.path(), .table = table, .summary = summary, .measurer = measurer, .idHttp1 = idHttp1};
    std::vector<Network> savedAccounts;
    std::size_t summaryLinesAtSave = 0;
};

}  // namespace zelminor::test
