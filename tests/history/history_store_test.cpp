// SPDX-License-Identifier: GPL-3.0-or-later
// The history file itself: how it is made, brought forward, and what a run
// does when it is damaged, full or shared with another program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "history/store/Schema.h"
#include "run/HistoryStep.h"
#include "tests/history/HistoryFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectError.h"

namespace zelminor {
namespace {

using test::PrintTo;
using test::superclixLine;
using Store = test::HistoryTest;

// The store is closed before anything is checked, so what the test sees is what lasts in the file
// and not the state of an open connection.
TEST_F(Store, ANewFileIsPrivateInWalModeAtTheLatestSchema) {
    { HistoryStore store(file()); }
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // WAL mode is recorded in the database file, so the shell's own connection reports it as well.
    EXPECT_EQ(shell("PRAGMA journal_mode; PRAGMA user_version"),
              (std::vector<std::string>{"wal", std::to_string(latestSchemaVersion())}));
}

// Files as the first and the second schema wrote them (the same two downloads):
// every later step is taken, and a merge on top finds the old rows by their keys.
class OlderFile : public test::HistoryTest, public ::testing::WithParamInterface<int> {};

// Builds a file from the SQL of an old schema, opens it once with the store, and then checks
// version, columns, counts and a further merge.
TEST_P(OlderFile, IsBroughtForwardWithItsDownloads) {
    const std::string fixture = ZELMINOR_HISTORY_FIXTURES "/version" + std::to_string(GetParam()) + ".sql";
    // The shell does not create folders, and no store has run yet that could have.
    std::filesystem::create_directories(file().parent_path());
    const auto made = test::sqliteShell(file(), ".read " + fixture);
    ASSERT_TRUE(made.empty()) << made.front();
    // Makes sure the file really starts at the old version; otherwise the check after opening
    // would prove no upgrade.
    ASSERT_EQ(shell("PRAGMA user_version"), std::vector<std::string>{std::to_string(GetParam())});
    { HistoryStore store(file()); }
    EXPECT_EQ(shell("PRAGMA user_version"), std::vector<std::string>{std::to_string(latestSchemaVersion())});
    // The columns of every table and view, as a new file has them.
    const std::string columns =
        "SELECT m.name, p.name, p.type FROM sqlite_schema m, pragma_table_info(m.name) p "
        "WHERE m.type IN ('table', 'view') ORDER BY 1, 2";
    const auto fresh = dir / "fresh.sqlite";
    { HistoryStore store(fresh); }
    // An upgraded file must have the same columns as a new one, or a query could work on one and
    // fail on the other.
    EXPECT_EQ(shell(columns), test::sqliteShell(fresh, columns));
    // The counts of the old downloads are filled in. The first had two new rows of 12.50 and 3.00,
    // so 1550 cents; the second had one new row of 5.00 and one approval of 12.50.
    EXPECT_EQ(shell("SELECT id, new_count, new_commission_cents, approved_count, approved_commission_cents, "
                    "cancelled_count, status_count FROM downloads ORDER BY id"),
              (std::vector<std::string>{"1|2|1550|0|0|0|0", "2|1|500|1|1250|0|1"}));
    // Rows 1001 and 1003 repeat what the file already holds and 1002 alone changes. If the old
    // keys were not matched, rows would turn up as new.
    merge(Network::Superclix, {{superclixLine("1001", "freigegeben", "2024-03-05", "12,50"),
                                superclixLine("1002", "storniert", "2024-03-06", "3,00"),
                                superclixLine("1003", "storniert", "2024-03-13", "5,00")}},
          "anna");
    EXPECT_EQ(latestChanges(), (std::vector<std::string>{"status|1002|offen|storniert|300|300"}));
}

// The suffix makes each case readable and selectable by name, such as version2.
INSTANTIATE_TEST_SUITE_P(Versions, OlderFile, ::testing::Values(1, 2),
                         [](const auto& info) { return "version" + std::to_string(info.param); });

// Besides the version, this follows amounts that could not be read at first: they are empty in the
// old file and get their value when the same rows are merged again.
TEST_F(Store, AVersionThreeFileIsBroughtForwardAndItsAmountsReadAgain) {
    std::filesystem::create_directories(file().parent_path());
    const auto made = test::sqliteShell(file(), ".read " ZELMINOR_HISTORY_FIXTURES "/version3.sql");
    ASSERT_TRUE(made.empty()) << made.front();
    ASSERT_EQ(shell("PRAGMA user_version"), std::vector<std::string>{"3"});
    { HistoryStore store(file()); }
    EXPECT_EQ(shell("PRAGMA user_version"), std::vector<std::string>{std::to_string(latestSchemaVersion())});
    EXPECT_EQ(shell("SELECT id, unreadable_amounts, rounded_amounts FROM downloads"),
              std::vector<std::string>{"1|2|0"});
    // "12,345" has a third decimal and is rounded to 1235 cents, "1e2" is 100 euros or 10000
    // cents, and the third amount is read with its thousands point and currency.
    merge(Network::Superclix, {{superclixLine("2001", "offen", "2024-03-05", "12,345"),
                                superclixLine("2002", "freigegeben", "2024-03-06", "1e2"),
                                superclixLine("2003", "storniert", "2024-03-07", "1.234,50 EUR")}},
          "berta");
    // The first download keeps its two unreadable amounts; the second has none and counts one as
    // rounded.
    EXPECT_EQ(shell("SELECT id, unreadable_amounts, rounded_amounts FROM downloads ORDER BY id"),
              (std::vector<std::string>{"1|2|0", "2|0|1"}));
    // An old value of NULL and a new number count as a change of amount. Row 2003 is not listed,
    // so its amount equals the stored one.
    EXPECT_EQ(latestChanges(), (std::vector<std::string>{"amount|2001|offen|offen|NULL|1235",
                                                         "amount|2002|freigegeben|freigegeben|NULL|10000"}));
}

// A file from a newer schema may hold data this program does not know, so opening must fail before
// anything is written.
TEST_F(Store, AFileOfALaterVersionIsLeftUntouched) {
    std::filesystem::create_directories(file().parent_path());
    test::sqliteShell(file(), "CREATE TABLE future(x); PRAGMA user_version = 99;");
    const std::string before = test::readBytes(file());
    try {
        HistoryStore store(file());
        FAIL() << "opened";
    } catch (const HistoryError& e) { EXPECT_NE(std::string(e.what()).find("neueren Programmversion"), std::string::npos); }
    // Compared inside EXPECT_TRUE so that a failure does not print a whole database.
    EXPECT_TRUE(test::readBytes(file()) == before);
}

// A run's history step over a report in the table, as the routine calls it.
class Step : public test::HistoryTest {
protected:
    // Prepares and stores in one go. A test that must change something between the two calls
    // prepare() and step() itself.
    HistoryOutcome store(int rows = 3) {
        prepare(rows);
        return step();
    }
    // Writes the report where the routine keeps it and imports it. Numbers count up from 1000, so
    // a later call with more rows repeats the earlier ones and adds new ones at the end.
    void prepare(int rows) {
        std::string bytes = test::kSuperclixHeader + "\r\n";
        for (int i = 0; i < rows; ++i)
            bytes += superclixLine(std::to_string(1000 + i), "offen", "2024-03-05", "1,00") + "\r\n";
        std::filesystem::create_directories(dir / "reporting/superclix");
        test::writeBytes(dir / "reporting/superclix/stats.csv", bytes);
        table = test::importedReport(dir.path(), Network::Superclix, bytes);
    }
    // Works on the table prepare() left behind. Failures are expected in the outcome's error text
    // and not as an exception, because the report itself is already saved.
    HistoryOutcome step() {
        ReportContext ctx{.appDir = dir.path(), .table = table, .summary = summary, .measurer = measurer,
                          .idHttp1 = client};
        return storeInHistory(ctx, {.network = networkInfo(Network::Superclix),
                                    .account = "konto",
                                    .importedRows = table.rowCount(),
                                    .periodStart = "2024-03-01",
                                    .periodEnd = "2024-03-31",
                                    .startedAt = 0});
    }
    // The names of histories that were moved aside as damaged, known by the marker in the name.
    // Other files of the folder, such as -wal, are left out.
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(file().parent_path()))
            if (e.path().filename().string().find(".beschädigt-") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }
    ResultTable table;
    LineList summary;
    FixedWidthMeasurer measurer;
    HttpClient client;
};

// A way to spoil a history file that was written properly before.
struct DamageCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
};

class Damaged : public Step, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, IsMovedAsideAndANewHistoryStarted) {
    // 2000 rows give the file many pages, so cutting it in half takes away real content.
    ASSERT_TRUE(store(2000).merged);
    GetParam().damage(file());
    // Read after the damage, since the file moved aside must hold exactly these bytes.
    const std::string damagedBytes = test::readBytes(file());
    const HistoryOutcome outcome = store();
    ASSERT_TRUE(outcome.merged) << outcome.error;
    // The new history knows nothing of the earlier run, so the account counts as seen for the
    // first time.
    EXPECT_TRUE(outcome.merged->firstOfAccount);
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    // The user must learn from the notice where the old file went.
    EXPECT_NE(outcome.notice.find(aside.front()), std::string::npos) << outcome.notice;
    EXPECT_TRUE(test::readBytes(file().parent_path() / aside.front()) == damagedBytes);
    // One download with the three rows of the second run; none of the 2000 earlier rows was
    // carried over.
    EXPECT_EQ(shell("SELECT count(*) FROM downloads; SELECT count(*) FROM transactions"),
              (std::vector<std::string>{"1", "3"}));
    // Damage to the history must not reach the saved report, which still begins with its header.
    EXPECT_EQ(test::readBytes(dir / "reporting/superclix/stats.csv").substr(0, 6), "Nummer");
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged,
                         ::testing::Values(DamageCase{"random_bytes",
                                                      [](const std::filesystem::path& f) {
                                                          std::mt19937 rng(7);
                                                          std::string junk(20000, '\0');
                                                          for (char& c : junk) c = static_cast<char>(rng());
                                                          // Leftover companions could supply pages of the old
                                                          // history, so they go too and just the junk remains.
                                                          for (const char* s : {"-wal", "-shm"})
                                                              std::filesystem::remove(f.string() + s);
                                                          test::writeBytes(f, junk);
                                                      }},
                                           DamageCase{"truncated",
                                                      [](const std::filesystem::path& f) {
                                                          // Moves everything from the -wal file into the main
                                                          // file first. Otherwise pages cut off below could
                                                          // still be found there.
                                                          test::sqliteShell(f, "PRAGMA wal_checkpoint(TRUNCATE)");
                                                          // The beginning stays intact, so the file still
                                                          // looks like a database, but it is shorter than its
                                                          // header says.
                                                          std::filesystem::resize_file(
                                                              f, std::filesystem::file_size(f) / 2);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small file system of the test's own (a tmpfs in a mount namespace of a
// child process) that fills up while the history grows.
bool mountSmallFileSystem(const std::filesystem::path& at) {
    // Root may mount right away and needs just a mount namespace. Another user first needs a user
    // namespace in which it counts as root. False means the system allows neither, and the test is
    // then skipped.
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        // Read before unshare(), because inside the new namespace the ids are unmapped until the
        // maps are written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The kernel accepts a gid_map from an unprivileged process only after setgroups is
        // denied, so this must come first. Each temporary stream is closed at the end of its
        // statement, which keeps the order.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Inside id, outside id, count: for user 1000 the line is "0 1000 1", so root inside is
        // that user outside.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Makes the mounts private, so the small file system does not spread to the rest of the
    // machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Lies over the test's folder for the child alone and disappears when the child ends.
    return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=768k") == 0;
}

void fillUp(const std::filesystem::path& file) {
    // If opening fails, the descriptor is -1, the first write fails too and the loop ends at once.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'x');
    // Stops at the first write that stores nothing, which on a full file system is the normal end.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// A child process does the work, since its mount must not affect the other tests. It reports as
// text through a pipe, because GoogleTest failures inside the child would not reach the parent.
TEST_F(Step, AFullDiskCostsTheHistoryNotTheReport) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string said;
        int code = 0;
        if (!mountSmallFileSystem(dir.path())) {
            // A code of its own that the parent turns into a skip, so a system without namespaces
            // is not taken for a failure.
            code = 77;
        } else {
            try {
                said += store().merged ? "first merged\n" : "first failed\n";
                // Done while there is still room: the report has to be saved and only the history
                // step may meet the full disk. 5000 rows need more space than the file already
                // has.
                prepare(5000);
                fillUp(dir / "filler");
                const HistoryOutcome outcome = step();
                said += outcome.merged ? "second merged\n" : outcome.error + "\n";
                // Frees the space before the check, so that the shell has room to work.
                std::filesystem::remove(dir / "filler");
                for (const std::string& row : shell("PRAGMA integrity_check; SELECT count(*) FROM downloads"))
                    said += row + "\n";
                // A full disk is no damage, so the history must stay in its place.
                said += asideFiles().empty() ? "nothing aside\n" : "moved aside\n";
            } catch (const std::exception& e) { said += std::string("threw ") + e.what(); }
        }
        (void)!::write(pipeFds[1], said.data(), said.size());
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    // The parent's own write end is closed by now; while it was open, the loop below would wait
    // forever for the end of the data.
    std::string said;
    char buf[4096];
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small file system";
    // "ok" is SQLite's answer to the integrity check, and the 1 shows that the failed merge left
    // no half-written download behind.
    EXPECT_EQ(said,
              "first merged\n"
              "Der Bericht wurde gespeichert, aber nicht in den Verlauf übernommen. Verlauf \"" +
                  file().string() +
                  "\": Zugriff fehlgeschlagen. Der Datenträger ist voll.\n"
                  "ok\n1\nnothing aside\n");
}

// Uses lstat, so a link is judged by itself and not by its target. The result is 0 when there is
// no such file.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A history its user made read-only is refused by name, and leaves nothing
// that keeps it failing once it is writable again.
TEST_F(Step, AReadOnlyHistoryIsRefusedByNameAndWorksOnceWritableAgain) {
    ASSERT_TRUE(store().merged);
    ASSERT_EQ(::chmod(file().c_str(), 0400), 0);
    // Four rows, a number that occurs in no other run here, so the last check can tell whether
    // anything of this refused run was stored.
    const HistoryOutcome refused = store(4);
    EXPECT_FALSE(refused.merged);
    EXPECT_EQ(refused.error,
              "Der Bericht wurde gespeichert, aber nicht in den Verlauf übernommen. Die Verlaufsdatenbank „" +
                  file().string() + "“ hat die Rechte 0400 und kann nicht beschrieben werden. Bitte mit „chmod 600 " +
                  file().string() + "“ wieder beschreibbar machen.");
    for (const char* suffix : {"-wal", "-shm"}) {
        // Either absent or writable by the owner. A companion left with the history's 0400 would
        // make later runs fail even after the history itself is writable again.
        const mode_t mode = modeOf(file().string() + suffix);
        EXPECT_TRUE(mode == 0 || mode == 0600) << suffix << " " << std::oct << mode;
    }
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    const HistoryOutcome again = store(5);
    ASSERT_TRUE(again.merged) << again.error;
    // The runs with 3 and 5 rows are there and the refused one with 4 is not.
    EXPECT_EQ(shell("SELECT group_concat(rows) FROM downloads"), std::vector<std::string>{"3,5"});
}

// The -wal and -shm files are the user's alone while the history is open;
// ones left behind with other rights (as a read-only history left them)
// are mended.
struct CompanionCase {
    const char* name;
    mode_t leftBehind;  // 0: none there before
};

class Companions : public Step, public ::testing::WithParamInterface<CompanionCase> {};

// First collects real companion contents, then puts them back with other rights, and finally opens
// the history and works with it.
TEST_P(Companions, AreTheUsersAloneWhileTheHistoryIsOpen) {
    std::string left[2];  // what an open history's companions hold
    {
        // SQLite removes both files when the last connection closes. This one stays open during
        // the merge so that they can still be read afterwards.
        HistoryStore open(file());
        ASSERT_TRUE(store().merged);
        for (int i = 0; i < 2; ++i) left[i] = test::readBytes(file().string() + (i ? "-shm" : "-wal"));
    }
    for (int i = 0; i < 2; ++i) {
        const std::string companion = file().string() + (i ? "-shm" : "-wal");
        // Confirms they are gone, so what the store meets next is exactly what the test puts
        // there.
        ASSERT_EQ(modeOf(companion), 0u) << "the last connection removed " << companion;
        if (GetParam().leftBehind == 0) continue;
        test::writeBytes(companion, left[i]);
        ASSERT_EQ(::chmod(companion.c_str(), GetParam().leftBehind), 0);
    }
    HistoryStore open(file());
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_EQ(modeOf(file().string() + suffix), 0600u) << suffix;
    // The rights must hold with a further connection too, not just right after opening.
    const HistoryOutcome outcome = store(4);  // a second connection beside it
    ASSERT_TRUE(outcome.merged) << outcome.error;
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_EQ(modeOf(file().string() + suffix), 0600u) << suffix;
    // Both downloads appear once each, so the files left behind neither undid nor repeated the
    // first.
    EXPECT_EQ(shell("SELECT group_concat(rows) FROM downloads"), std::vector<std::string>{"3,4"});
}

INSTANTIATE_TEST_SUITE_P(Files, Companions,
                         ::testing::Values(CompanionCase{"left_read_only", 0400},
                                           CompanionCase{"left_readable_by_others", 0644},
                                           CompanionCase{"made_anew", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A history, or one of its companions, that is a symbolic link or another
// user's file is used neither for writing nor for reading, and says why.
struct RefusalCase {
    const char* name;
    const char* suffix;  // "" for the history itself
    bool link;           // else another user's file
};

class Refused : public Step, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refused, ByWriterAndReaderWithTheReason) {
    // Starts from a working history, so the refusal can have no other cause than the link or the
    // owner.
    ASSERT_TRUE(store().merged);
    const RefusalCase& c = GetParam();
    const std::filesystem::path target = file().string() + c.suffix;
    const std::filesystem::path elsewhere = dir / "elsewhere";
    // For a companion the link leads to a foreign file. For the history itself the real file is
    // moved and linked to, so its content would be usable and the link alone is the reason to
    // refuse.
    if (c.link) {
        if (*c.suffix) test::writeBytes(elsewhere, "fremd");
        else std::filesystem::rename(file(), elsewhere);
        std::filesystem::create_symlink(elsewhere, target);
    } else {
        // The companions are gone once the history is closed, so one must be created before its
        // owner can be changed.
        if (*c.suffix) test::writeBytes(target, "");
        // Giving a file away usually needs root. Without that right the case is skipped.
        if (::chown(target.c_str(), ::geteuid() + 4242, ::getegid() + 4242) != 0)
            GTEST_SKIP() << "no other user's file here: " << std::strerror(errno);
    }
    // Taken from the file behind the link, since that is where a write through the link would
    // land.
    const std::string before = test::readBytes(c.link ? elsewhere : target);
    const std::string message =
        std::string(*c.suffix ? "Die Datei der Verlaufsdatenbank" : "Die Verlaufsdatenbank") + " „" + target.string() +
        "“ " +
        (c.link ? std::string("ist ein symbolischer Verweis und wird nicht verwendet. ") +
                      (*c.suffix ? "Bitte den Verweis löschen." : "Bitte den Verweis durch die Datei selbst ersetzen.")
                : "gehört einem anderen Benutzer und wird nicht verwendet. Bitte mit chown dem eigenen Benutzer "
                  "übergeben.");
    // Writer and reader must refuse with the same words; the history step below puts its own
    // sentence before them.
    test::expectError([&] { HistoryStore open(file()); }, message);
    test::expectError([&] { openHistoryForReading(file()); }, message);
    const HistoryOutcome outcome = store(4);
    EXPECT_EQ(outcome.error, "Der Bericht wurde gespeichert, aber nicht in den Verlauf übernommen. " + message);
    EXPECT_TRUE(test::readBytes(c.link ? elsewhere : target) == before) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(Files, Refused,
                         ::testing::Values(RefusalCase{"history_link", "", true},
                                           RefusalCase{"shm_link", "-shm", true},
                                           RefusalCase{"wal_link", "-wal", true},
                                           RefusalCase{"history_of_another_user", "", false},
                                           RefusalCase{"shm_of_another_user", "-shm", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two processes write to the same history at the same time. Each must wait for the other and not
// fail or lose a download.
TEST_F(Store, TwoProgramsMergeTwoNetworksAtOnce) {
    { HistoryStore store(file()); }
    std::vector<pid_t> children;
    for (const Network network : {Network::Superclix, Network::Adcell}) {
        test::Download big;
        // 30000 rows make a merge long enough for the two processes to get in each other's way.
        for (int i = 0; i < 30000; ++i)
            big.lines.push_back(network == Network::Superclix
                                    ? superclixLine(std::to_string(i), "offen", "2024-03-05", "1,00")
                                    : "A" + std::to_string(i) + ";05.03.2024 10:00;Shop;offen;1;2;0;1;10,00;1,00;s;");
        // No connection is open at this point, which matters because an SQLite connection must not
        // be carried across fork(). Each merge() in the child opens its own.
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                // Several rounds give the processes more than one chance to meet. A lock that is
                // not waited for ends in an exception and exit code 1.
                for (int round = 0; round < 3; ++round) merge(network, big);
                ::_exit(0);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                ::_exit(1);
            }
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal counts as a failure too, not only one with another exit code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Three rounds for each network must all be there, so neither process overwrote the other's
    // downloads.
    EXPECT_EQ(shell("SELECT network, count(*) FROM downloads GROUP BY network ORDER BY network"),
              (std::vector<std::string>{"adcell|3", "superclix|3"}));
}

}  // namespace
}  // namespace zelminor
