#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "report/AdcellReport.h"
#include "report/Network.h"
#include "report/RunLock.h"
#include "report/SuperclixReport.h"
#include "text/Error.h"
#include "tests/support/ReportFixture.h"

namespace zelminor::test {
namespace {

class RunLockTest : public ReportFixture {};

// Another program (or window) running a download on the same folder: the
// second run stops before it touches anything.
TEST_F(RunLockTest, SecondRunOnTheSameFolderChangesNothing) {
    const struct {
        const char* name;
        std::filesystem::path folder, csv, html;
        std::function<void()> run;
    } cases[] = {
        {"Superclix", networkInfo(Network::Superclix).folder, networkInfo(Network::Superclix).csvFile, networkInfo(Network::Superclix).htmlFile,
         [&] { LoadSuperclixReport(ctx, {"4711", "pw", "2013-06-01", "2013-06-30"}); }},
        {"Adcell", networkInfo(Network::Adcell).folder, networkInfo(Network::Adcell).csvFile, networkInfo(Network::Adcell).htmlFile,
         [&] { LoadAdcellReport(ctx, {"4711", "pw", "2013-06-01", "2013-06-30"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / c.csv, "previous report");
        writeBytes(dir / c.html, "previous html");
        table.setRowCount(3);
        table.setCell(0, 1, "earlier");
        summary.lines = {"earlier line"};
        server.enqueue(httpAnswer(200, "OK", "\"a\";\"b\"\r\n"));

        const std::string lockFile = (dir / c.folder / RunLock::kFileName).string();
        const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Ein anderer Download dieses Netzwerks läuft gerade.");
        }
        ::close(held);

        EXPECT_EQ(readBytes(dir / c.csv), "previous report");
        EXPECT_EQ(readBytes(dir / c.html), "previous html");
        EXPECT_EQ(table.rowCount(), 3);
        EXPECT_EQ(table.cell(0, 1), "earlier");
        EXPECT_EQ(summary.lines, std::vector<std::string>{"earlier line"});
        EXPECT_TRUE(savedAccounts.empty());
        EXPECT_TRUE(server.requests().empty()) << "nothing was downloaded";
    }
}

TEST_F(RunLockTest, LockIsReleasedWhenTheRunEnds) {
    const std::filesystem::path folder = dir / networkInfo(Network::Superclix).folder;
    std::filesystem::create_directories(folder);
    { const RunLock first(folder); }
    EXPECT_NO_THROW(RunLock again(folder));
    {
        const RunLock held(folder);
        EXPECT_THROW(RunLock second(folder), Error) << "two windows of one program exclude each other too";
    }
    EXPECT_NO_THROW(RunLock missingFolder(dir / "missing")) << "the run's own steps report a missing folder";
}

}  // namespace
}  // namespace zelminor
