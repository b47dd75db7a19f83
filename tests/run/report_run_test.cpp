// SPDX-License-Identifier: GPL-3.0-or-later
// The routine the window and the command line share: inputs it refuses
// before anything happens, and the history's step after a report.
#include <gtest/gtest.h>

#include "account/AccountFile.h"
#include "history/store/HistoryStore.h"
#include "run/ErrorAdvice.h"
#include "run/ReportRun.h"
#include "tests/support/ExpectError.h"
#include "tests/support/NulReport.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {
namespace {

// Drives runReport against a scripted local server and checks what a run leaves behind: the
// returned RunResult, the report files, the saved account and the rows in the history database. A
// test queues an answer before the run that is to fetch it, so the order of the enqueue and
// runReport calls is part of what is tested. The history is read back through sqliteShell as text
// lines with "|" between the columns. Runs within one test share the folder and the database, so
// later checks build on earlier runs. The advice table at the end needs no server: it calls
// adviceFor with messages and a file on disk.
class ReportRunTest : public ReportFixture {
protected:
    // Must stay declared before protection: members are initialised in this order, and protection
    // is built from this folder's path. Destruction runs the other way round, so the folder
    // outlives it.
    TempDir keys;
    PasswordProtection protection{keys.path()};
};

// Puts each name through both entry points, runReport and SaveAccount, so that neither accepts a
// name the other refuses.
TEST_F(ReportRunTest, AUserNameWithALineBreakIsRefusedBeforeTheRun) {
    const std::string message =
        "Der Benutzername enthält einen Zeilenumbruch oder ein Nullzeichen. Bitte den Benutzernamen ohne diese "
        "Zeichen eingeben.";
    // One name each for CRLF, LF, CR and NUL. The last needs its length of 5 spelled out: built
    // from the bare literal, the string would end at the NUL and be the acceptable name "an".
    for (const std::string& user : {std::string("anna\r\nbert"), std::string("anna\nx"), std::string("an\rna"),
                                    std::string("an\0na", 5)}) {
        for (const Network network : {Network::Superclix, Network::Adcell}) {
            expectError([&] { runReport(ctx, network, {user, "pw", "2024-03-01", "2024-03-31"}, protection); },
                        message);
            expectError([&] { SaveAccount(dir.path(), network, {user, "pw"}, protection); }, message);
        }
    }
    // Checked once after all 4 x 2 x 2 = 16 refusals: no summary line, no request and no account
    // file means that none of them got as far as a side effect.
    EXPECT_TRUE(summary.lines.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "acc_safe" / "subba.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "acc_safe" / "adcell.txt"));
}

TEST_F(ReportRunTest, ADownloadThatGotThroughIsInTheHistoryAndAFailedOneIsNot) {
    // One header line and one transaction. Its commission of 1,50 is what comes back below as 150
    // cents, and the header is not counted, so the download has 1 row.
    server.enqueue(httpAnswer(
        200, "OK", "Nummer;Status;Datum;x;Provision;Umsatz;x;x;x;x;x;x;\r\n7;offen;2024-03-05;;1,50;10,00;;;;;;;\r\n"));
    const RunResult done = runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection);
    ASSERT_TRUE(done.reportDone);
    // An assertion that ends the test here, because the next line dereferences merged. The
    // history's own error text goes into the failure message.
    ASSERT_TRUE(done.history.merged) << done.history.error;
    EXPECT_EQ(done.history.merged->counts.newCount, 1);
    // The second run has the same network, account and period, so only the failed answer sets it
    // apart from the first.
    server.enqueue(httpAnswer(500, "Internal Server Error", ""));
    EXPECT_THROW(runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection), Error);
    // The query has no filter: a record of the failed run would show up as a second line and break
    // the comparison.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT network, account, period_start, period_end, rows FROM downloads"),
              std::vector<std::string>{"superclix|anna|2024-03-01|2024-03-31|1"});
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT number, status, commission_cents FROM transactions_current"),
              std::vector<std::string>{"7|offen|150"});
}

// Awin's table goes into the history like the others' reports: keyed by
// "Nummer", its German status words mapped, its amounts read back in cents;
// the account is remembered in its own file.
TEST_F(ReportRunTest, AnAwinDownloadGoesIntoTheHistoryAndRemembersItsAccount) {
    // Builds one transaction as JSON. The amount is pasted in unquoted, so it reaches the program
    // as a JSON number with exactly these digits; the sale amount is fixed at 100, hence 10000
    // cents in each row below.
    const auto tx = [](int id, const char* status, const char* amount, const char* currency) {
        return std::string("{\"id\":") + std::to_string(id) + ",\"advertiserId\":7052,\"commissionStatus\":\"" + status +
               "\",\"commissionAmount\":{\"amount\":" + amount + ",\"currency\":\"" + currency +
               "\"},\"saleAmount\":{\"amount\":100,\"currency\":\"" + currency +
               "\"},\"clickRefs\":{\"clickRef\":\"s1\"},\"transactionDate\":\"2024-03-05T10:00:00\"}";
    };
    // Has to be set before the run, so that the Awin request goes to the local server.
    ctx.settings.awinBaseUrl = server.baseUrl();
    server.enqueue(httpAnswer(200, "OK",
                              "[" + tx(11, "approved", "12.5", "EUR") + "," + tx(12, "pending", "-3.1", "GBP") + "," +
                                  tx(13, "deleted", "0.005", "EUR") + "]",
                              {"Content-Type: application/json"}));
    const RunResult done = runReport(ctx, Network::Awin, {"189069", "tok", "2024-03-01", "2024-03-31"}, protection);
    ASSERT_TRUE(done.reportDone);
    ASSERT_TRUE(done.history.merged) << done.history.error;
    EXPECT_EQ(done.history.merged->counts.newCount, 3);
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT network, account, period_start, period_end, rows FROM downloads"),
              std::vector<std::string>{"awin|189069|2024-03-01|2024-03-31|3"});
    // Amounts: 12.5 becomes 1250, and 0.005, half a cent, is rounded up to 1. The -3.1 in GBP is
    // stored as -310, so the sign is kept and nothing is converted. Statuses: "deleted" becomes
    // "storniert" in status while report_status keeps the word "deleted"; the other two show the
    // German word in both columns. ORDER BY makes the line order dependable.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile,
                          "SELECT number, status, report_status, commission_cents, revenue_cents, date, program, "
                          "sub_id FROM transactions_current ORDER BY number"),
              (std::vector<std::string>{"11|freigegeben|freigegeben|1250|10000|2024-03-05|7052|s1",
                                        "12|offen|offen|-310|10000|2024-03-05|7052|s1",
                                        "13|storniert|deleted|1|10000|2024-03-05|7052|s1"}));
    // Reads the account back with the same protection the run was given. The publisher number is
    // kept as the user and the token as the password.
    const auto account = LoadAccount(dir.path(), Network::Awin, protection);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user, "189069");
    EXPECT_EQ(account->password, "tok");
    EXPECT_TRUE(std::filesystem::exists(dir / "acc_safe" / "awin.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "reporting" / "awin.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "reporting" / "awin.html"));
}

// A NUL byte cuts the report short (the rows after it are never read): the
// run says where, and the history stores what came but takes nothing as gone.
TEST_F(ReportRunTest, AReportCutByANulIsToldAndTakesNothingAsGone) {
    // All three runs use the same inputs, so the history compares like with like: a transaction
    // absent from a later report of this period could otherwise count as gone.
    const ReportInputs in{"anna", "pw", "2024-03-01", "2024-03-31"};
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(200)));
    const RunResult whole = runReport(ctx, Network::Superclix, in, protection);
    EXPECT_EQ(whole.cutNotice, "");
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(200, 101)));
    const RunResult cut = runReport(ctx, Network::Superclix, in, protection);
    EXPECT_EQ(cut.cutNotice, "Der Bericht enthielt ein NUL-Byte und wurde nach Zeile 101 abgeschnitten.");
    ASSERT_TRUE(cut.history.merged) << cut.history.error;
    EXPECT_EQ(cut.history.merged->counts.goneCount, 0);
    // One line per run so far, in the order they were stored: 200 rows, then 100, and neither run
    // counts anything as gone.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT rows, gone_count FROM downloads ORDER BY id"),
              (std::vector<std::string>{"200|0", "100|0"}));
    // count(gone_download) counts only non-null values, so 0 means that no transaction is marked
    // as gone. count(*) still being 200 shows that the 100 unread ones stay current, and the empty
    // change_log that nothing was recorded as changed.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile,
                          "SELECT count(*), count(gone_download), (SELECT count(*) FROM change_log) "
                          "FROM transactions_current"),
              std::vector<std::string>{"200|0|0"});
    // The next whole report finds them all again, nothing new or gone.
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(200)));
    const RunResult again = runReport(ctx, Network::Superclix, in, protection);
    EXPECT_EQ(again.cutNotice, "");
    ASSERT_TRUE(again.history.merged) << again.history.error;
    EXPECT_FALSE(again.history.merged->counts.any());
}

// The period the run hands back is the one the history stores: the end
// field's, or for Adcell the download day by the run's clock, whatever the
// end field says.
TEST_F(ReportRunTest, ThePeriodIsTheRunsAndTheHistoryStoresIt) {
    const ScopedTimeZone berlin("Europe/Berlin");
    // This is noon UTC and 14:00 in Berlin, well away from midnight, so the day is 10 June in
    // either zone.
    ctx.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1370865600)); };  // 2013-06-10
    // A complete report, with a data row and the "Gesamt" row, because the run has to get as far
    // as the history: the stored period is looked up by the download's id.
    const std::string adcell =
        "\"Datum\";\"Programm\";\"Programm-ID\";\"Views\";\"Klicks\";\"Leads\";\"Sales\";\"CR\";\"Umsatz\";"
        "\"Provision\";\"EPC\";\"Status\"\r\n"
        "\"2013-06-05\";\"Shop\";\"123\";\"100\";\"10\";\"1\";\"2\";\"2,0%\";\"250,00\";\"25,00\";\"0,25\";\"offen\"\r\n"
        "\"Gesamt\";\"\";\"\";\"100\";\"10\";\"1\";\"2\";\"\";\"250,00\";\"25,00\";\"\";\"\"\r\n";
    // Both cases are run with the end field 2013-06-30. Superclix keeps that date, while Adcell's
    // end is the clock's day, 2013-06-10.
    const struct {
        Network network;
        std::string body, periodEnd;
    } cases[] = {{Network::Superclix, superclixReportOf(1), "2013-06-30"}, {Network::Adcell, adcell, "2013-06-10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(networkInfo(c.network).name));
        server.enqueue(httpAnswer(200, "OK", c.body));
        // Stays empty unless the started callback is called, so the later check on it also proves
        // that the call took place.
        std::optional<DownloadPeriod> told;
        const RunResult done = runReport(ctx, c.network, {"anna", "pw", "2013-06-01", "2013-06-30"}, protection,
                                         {.started = [&](const DownloadPeriod& p) { told = p; }});
        ASSERT_TRUE(done.downloadId()) << done.history.error;
        EXPECT_EQ(done.period.start, "2013-06-01");
        EXPECT_EQ(done.period.end, c.periodEnd);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->end, c.periodEnd);
        // Both cases write to the same database, so the row is picked by this run's id.
        EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT period_start, period_end FROM downloads WHERE id = " +
                                                      std::to_string(*done.downloadId())),
                  std::vector<std::string>{"2013-06-01|" + c.periodEnd});
    }
}

// Finds out by trying to take the lock itself. If that works, the lock goes out of scope on return
// and is given up again, so the probe does not get in the way of the run it watches. Only
// RunLockBusy means "taken"; another exception goes on to the caller.
bool lockIsTaken(const std::filesystem::path& folder) {
    try {
        const RunLock lock(folder);
        return false;
    } catch (const RunLockBusy&) { return true; }
}

// The run's steps in their order: the history's under the network's lock,
// then the export, then the notice, each seeing what the one before did.
TEST_F(ReportRunTest, TheStepsFollowTheReportInOrderAndTheHistoryHoldsTheLock) {
    const auto folder = dir / networkInfo(Network::Superclix).folder;
    const auto file = dir / "bericht.csv";
    std::vector<std::string> seen;
    // Notes three things at the moment of the call: which step it is, whether the network's lock
    // is held, and whether the export file exists yet.
    const auto step = [&](const std::string& name) {
        seen.push_back(name + (lockIsTaken(folder) ? ": gesperrt" : ": frei") +
                       (std::filesystem::exists(file) ? ", exportiert" : ""));
    };
    ctx.progress = [&](const Progress& p) {
        // Progress can be reported many times within a phase. Only the history's final report,
        // with done equal to total, is noted, which leaves one entry for the step.
        if (p.phase == Phase::History && p.done == p.total) step("Verlauf");
        return true;
    };
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(3)));
    std::optional<std::int64_t> noticed;
    const RunResult done = runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection,
                                     {.stored = [&](const RunResult&) { step("gespeichert"); },
                                      .exportTo = file,
                                      .notice = [&](const RunResult& r) {
                                          step("Meldung");
                                          noticed = r.downloadId();
                                      }});
    // The history step still holds the lock. The stored callback comes after its release but
    // before the export, so no file is there yet; the notice finds the file in place.
    EXPECT_EQ(seen, (std::vector<std::string>{"Verlauf: gesperrt", "gespeichert: frei", "Meldung: frei, exportiert"}));
    EXPECT_EQ(done.exportError, "");
    ASSERT_TRUE(done.counts());
    EXPECT_EQ(done.counts()->newCount, 3);
    // The notice was handed a result that already carried the download's id, the same one the
    // caller gets back.
    EXPECT_EQ(noticed, done.downloadId());
    // The id must be the newest row's. The fallback of -1 turns a missing id into a failed
    // comparison instead of an exception.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT max(id) FROM downloads"),
              std::vector<std::string>{std::to_string(done.downloadId().value_or(-1))});
    // Ten bytes: three for the UTF-8 byte order mark and seven for "Nummer;".
    EXPECT_EQ(readBytes(file).substr(0, 10), "\xEF\xBB\xBFNummer;");  // the CSV as a spreadsheet reads it
}

// An export that fails ends the run there: the history keeps the download,
// and no notice is given; without the history there is none either.
TEST_F(ReportRunTest, NoNoticeAfterAFailedExportOrWithoutTheHistory) {
    const ReportInputs in{"anna", "pw", "2024-03-01", "2024-03-31"};
    const auto file = dir / "bericht.txt";
    // Counts over both runs, so the single check at the end covers the failed export and the run
    // without a history.
    int notices = 0;
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(3)));
    const RunResult failed =
        runReport(ctx, Network::Superclix, in, protection, {.exportTo = file, .notice = [&](auto&) { ++notices; }});
    // The failed export is reported in the result and not thrown, so the caller still receives the
    // id of the stored download.
    EXPECT_EQ(failed.exportError,
              "Die Datei \"" + file.string() + "\" hat keine bekannte Endung. Exportiert wird als .xlsx (Excel) oder .csv.");
    EXPECT_TRUE(failed.downloadId());
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(3)));
    const RunResult without =
        runReport(ctx, Network::Superclix, in, protection, {.keepHistory = false, .notice = [&](auto&) { ++notices; }});
    // With the history switched off the report itself still counts as done; there are just no
    // counts to show.
    EXPECT_TRUE(without.reportDone);
    EXPECT_FALSE(without.counts());
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace zelminor::test

namespace zelminor::test {
namespace {

// The sentence under each known message, and none for the rest.
TEST(ErrorAdvice, OneSentenceForEachKnownCase) {
    const TempDir dir;
    const auto report = dir / "stats.csv";
    // The order of the checks behind adviceFor matters for two pairs. The Awin message contains
    // the same 401 text as the general one but must get the token advice. The "Listenindex"
    // message gets its advice from the stored file: a line of text is quoted, while HTML is called
    // a web page. The quoted line is stored with ü as the single byte FC and without conversion
    // would not match the UTF-8 text expected. A message that is not known gives an empty string.
    const struct {
        const char* message;
        const char* file;  // the stored report's bytes, or null for none
        const char* advice;
    } cases[] = {
        {"Socket Error # 10061\r\nConnection refused.", nullptr,
         "Der Server hat die Verbindung abgelehnt. Ist der Rechner mit dem Netz verbunden, oder braucht es einen Proxy?"},
        {"Socket Error # 11001\r\nHost not found.", nullptr,
         "Der Server wurde nicht gefunden. Ist der Rechner mit dem Netz verbunden, oder braucht es einen Proxy?"},
        {"HTTP/1.1 401 Unauthorized", nullptr, "Der Benutzername oder das Passwort wurde abgelehnt. Bitte beide prüfen."},
        {"Awin hat das API-Token abgelehnt (HTTP/1.1 401 Unauthorized).", nullptr,
         "Bitte das API-Token auf Awins Seite „API-Zugang“ prüfen (oder dort ein neues erzeugen) und die Publisher-ID "
         "daneben vergleichen."},
        {"Zeitüberschreitung: Der Server hat 60 Sekunden lang nichts gesendet.", nullptr,
         "Eine Zeitgrenze ist abgelaufen: der Server antwortet nicht oder zu langsam. Bitte später noch einmal versuchen."},
        {"Listenindex überschreitet das Maximum (1)", "Fehler - keine g\xFCltigen Rechte!\r\n",
         "Der Dienst hat mit einer Fehlermeldung statt eines Berichts geantwortet („Fehler - keine gültigen Rechte!“), "
         "meist weil Benutzername oder Passwort abgelehnt wurden. Bitte beide prüfen."},
        {"Listenindex überschreitet das Maximum (1)", "<html><body>Login</body></html>\r\n",
         "Der Server hat eine Webseite statt eines Berichts gesendet – meist eine abgelehnte Anmeldung oder eine "
         "geänderte Export-Adresse."},
        {"Die Verbindung wurde getrennt, bevor der Bericht vollständig war (2733 von 5466 Bytes).", nullptr,
         "Die Verbindung ist mitten in der Übertragung abgebrochen; der vorige Bericht bleibt erhalten. Bitte noch "
         "einmal versuchen."},
        {"Die Verbindung wurde getrennt, bevor der Kopf der Antwort vollständig war.", nullptr,
         "Die Verbindung ist mitten in der Übertragung abgebrochen; der vorige Bericht bleibt erhalten. Bitte noch "
         "einmal versuchen."},
        {"HTTP/1.1 500 Internal Server Error", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A case without a file removes what an earlier case wrote, or that content could change
        // its advice. Removing a file that does not exist is no error here.
        if (c.file) writeBytes(report, c.file);
        else std::filesystem::remove(report);
        EXPECT_EQ(adviceFor(c.message, report), c.advice);
    }
}

// A login page in place of the report: the last good one stays as
// "stats.csv.vorher" and the advice names it; a good run removes it.
TEST_F(ReportRunTest, ALoginPageKeepsTheLastGoodReportBesideIt) {
    // Kept as a variable because the exact bytes are compared later with the file set aside.
    const std::string good = "Nummer;Status;Datum;x;Provision;Umsatz;x;x;x;x;x;x;\r\n7;offen;2024-03-05;;1,50;10,00;;;;;;;\r\n";
    const auto report = dir / networkInfo(Network::Superclix).csvFile;
    const auto kept = previousReportFile(report);
    const ReportInputs in{"anna", "pw", "2024-03-01", "2024-03-31"};
    server.enqueue(httpAnswer(200, "OK", good));
    runReport(ctx, Network::Superclix, in, protection);
    EXPECT_FALSE(std::filesystem::exists(kept)) << "a run that ended well keeps nothing";

    for (int attempt = 0; attempt < 2; ++attempt) {  // a second failure keeps the good one, not the page
        // The page comes with status 200, so the run fails only when the content is read as a
        // report. By then the page has replaced the stored file, which is why the good one has to
        // be kept elsewhere.
        server.enqueue(httpAnswer(200, "OK", "<html><body>Bitte anmelden</body></html>\r\n"));
        const std::string error = errorOf([&] { runReport(ctx, Network::Superclix, in, protection); });
        EXPECT_EQ(error, "Listenindex überschreitet das Maximum (1)");
        EXPECT_EQ(readBytes(report), "<html><body>Bitte anmelden</body></html>\r\n");
        // In the second round the file being replaced is already the login page. Had that been set
        // aside too, it would have overwritten the good report here.
        EXPECT_EQ(readBytes(kept), good);
        // Searches for the sentence within the advice, since the advice for a web page comes along
        // with it.
        EXPECT_NE(adviceFor(error, report).find("Der letzte gute Bericht liegt in „" + kept.string() + "“."),
                  std::string::npos);
    }
    server.enqueue(httpAnswer(200, "OK", good));
    runReport(ctx, Network::Superclix, in, protection);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace zelminor::test
