// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "tests/support/ExpectError.h"
#include "tests/support/ReportFixture.h"

namespace zelminor::test {
namespace {

// Checks that a download run holds an exclusive lock in its network's folder and gives up before
// it changes anything when that lock can't be had. The first two tests put earlier results in
// place, spoil the lock and start a real run, so a step taken too early shows up as a changed
// value or as a request at the server. The last test drives the lock object alone and ties the
// lock to that object's lifetime. The cases of a test share the fixture's folder and server, so
// each loop sets up again the files it compares.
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
        // The answer is ready on purpose: a run that ignored the lock would get through and
        // overwrite the earlier results, and the checks below would catch it.
        server.enqueue(httpAnswer(200, "OK", "\"a\";\"b\"\r\n"));

        const std::string lockFile = (dir / c.folder / RunLock::kFileName).string();
        // flock belongs to the opening of a file, not to the process. A descriptor opened here
        // therefore conflicts with the one the run opens itself, just as another program's would,
        // and no second process is needed.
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

// A lock file that can't lock the run stops it before anything changes,
// with a message that names the file.
TEST_F(RunLockTest, ALockFileThatIsNotTheUsersOwnPlainFileStopsTheRun) {
    const std::filesystem::path folder = dir / networkInfo(Network::Superclix).folder;
    const std::filesystem::path lock = folder / RunLock::kFileName;
    // The expected message is put together as start, what the lock file is, middle, and what the
    // user can do about it.
    const std::string start = "Die Sperrdatei „" + lock.string() + "“ ";
    const std::string middle = "; der Download wird nicht gestartet, damit sich keine zwei Downloads mischen. ";
    const struct {
        const char* name;
        std::function<void()> plant;
        std::string message;
        bool needsRoot;
    } cases[] = {
        {"link", [&] { std::filesystem::create_symlink(dir / "elsewhere", lock); },
         start + "ist ein symbolischer Verweis" + middle + "Bitte den Verweis löschen.", false},
        {"folder", [&] { std::filesystem::create_directory(lock); },
         start + "ist ein Ordner" + middle + "Bitte den Ordner entfernen.", false},
        {"another user's file",
         [&] {
             // The file is empty and otherwise ordinary, so its owner is the only thing that can
             // stop the run. Giving a file to another user takes root, which is why this case sets
             // needsRoot and is passed over for other users.
             writeBytes(lock, "");
             ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
         },
         start + "gehört einem anderen Benutzer" + middle +
             "Bitte die Datei löschen oder mit chown dem eigenen Benutzer übergeben.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        // Each case starts from a fresh tree, since the link or folder planted by the case before
        // would block the next one. The network's folder has to exist again before the report and
        // the lock file are put into it.
        std::filesystem::remove_all(dir / "reporting");
        std::filesystem::create_directories(folder);
        writeBytes(dir / networkInfo(Network::Superclix).csvFile, "previous report");
        c.plant();
        // The summary must stay empty, without even the heading lines, which shows that the lock
        // is taken before the run writes its first line.
        summary.lines.clear();
        expectError([&] { LoadSuperclixReport(ctx, {"4711", "pw", "2013-06-01", "2013-06-30"}); }, c.message);
        EXPECT_TRUE(summary.lines.empty());
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), "previous report");
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere")) << "nothing created through the link";
    }
}

TEST_F(RunLockTest, LockIsReleasedWhenTheRunEnds) {
    const std::filesystem::path folder = dir / networkInfo(Network::Superclix).folder;
    std::filesystem::create_directories(folder);
    { const RunLock first(folder); }
    EXPECT_NO_THROW(RunLock again(folder));
    {
        const RunLock held(folder);
        // The first lock is still alive in this scope, so the second constructor has to throw at
        // once instead of waiting.
        EXPECT_THROW(RunLock second(folder), Error) << "two windows of one program exclude each other too";
    }
    EXPECT_NO_THROW(RunLock missingFolder(dir / "missing")) << "the run's own steps report a missing folder";
}

}  // namespace
}  // namespace zelminor
