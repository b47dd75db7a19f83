// SPDX-License-Identifier: GPL-3.0-or-later
// The push to a real PostgreSQL server: what arrives, that nothing arrives
// twice, two computers at once, a server away, a newer server schema.
#include <chrono>
#include <thread>

#include "team/PgConnection.h"
#include "team/TeamSchema.h"

#include "tests/team/TeamFixture.h"

namespace zelminor::test {
namespace {

// The public views of both sides in one form: download ids as the local ones.
const std::string kServerTransactions =
    "SELECT t.network, t.account, t.number, t.status, t.report_status, t.commission_cents, t.revenue_cents, t.date, "
    "t.program, t.sub_id, f.local_id, l.local_id, c.local_id, g.local_id, t.key, t.currency, t.validated_at, "
    "t.decline_reason, t.paid, t.payment_id, t.click_date "
    "FROM zelminor.transactions_current t LEFT JOIN zelminor.downloads f ON f.id = t.first_download "
    "LEFT JOIN zelminor.downloads l ON l.id = t.last_download "
    "LEFT JOIN zelminor.downloads c ON c.id = t.last_changed_download "
    "LEFT JOIN zelminor.downloads g ON g.id = t.gone_download";
// Rows are compared as joined strings, so the columns must stay in the order of
// kServerTransactions. There the four joins turn the server's download ids into local ones; they
// are LEFT joins because an id such as gone_download may be NULL and the row must still appear.
const std::string kLocalTransactions =
    "SELECT network, account, number, status, report_status, commission_cents, revenue_cents, date, program, "
    "sub_id, first_download, last_download, last_changed_download, gone_download, key, currency, validated_at, "
    "decline_reason, paid, payment_id, click_date FROM transactions_current";
// The server numbers downloads itself, so the join puts the computer's own id in the first column,
// where kLocalChanges has download_id.
const std::string kServerChanges =
    "SELECT d.local_id, c.network, c.account, c.number, c.kind, c.old_status, c.new_status, c.old_commission_cents, "
    "c.new_commission_cents, c.old_revenue_cents, c.new_revenue_cents "
    "FROM zelminor.changes c JOIN zelminor.downloads d ON d.id = c.download_id";
const std::string kLocalChanges =
    "SELECT download_id, network, account, number, kind, old_status, new_status, old_commission_cents, "
    "new_commission_cents, old_revenue_cents, new_revenue_cents FROM changes";
// No join is needed here, since the row itself carries local_id. A column added to this list must
// be added at the same place in kLocalDownloads.
const std::string kServerDownloads =
    "SELECT local_id, network, account, period_start, period_end, rows, report_sha256, reading, new_count, "
    "approved_count, cancelled_count, status_count, amount_count, gone_count, rounded_amounts, paid_count, "
    "paid_commission_cents FROM zelminor.downloads";
const std::string kLocalDownloads =
    "SELECT id, network, account, period_start, period_end, rows, report_sha256, reading, new_count, "
    "approved_count, cancelled_count, status_count, amount_count, gone_count, rounded_amounts, paid_count, "
    "paid_commission_cents FROM downloads";
// One row for each download and currency, with the download's id translated as for the changes.
const std::string kServerCurrencies =
    "SELECT d.local_id, c.currency, c.new_commission_cents, c.approved_commission_cents, "
    "c.cancelled_commission_cents, c.paid_commission_cents "
    "FROM zelminor.download_currencies c JOIN zelminor.downloads d ON d.id = c.download_id";
const std::string kLocalCurrencies =
    "SELECT download_id, currency, new_commission_cents, approved_commission_cents, cancelled_commission_cents, "
    "paid_commission_cents FROM download_currencies";

// Two downloads of an account in pounds and euros, the second finding two paid, one new.
void downloadInCurrencies(Computer& c, const std::string& account = "awin") {
    // The values cover the edge cases: 12,345 becomes 1235 cents, the empty currency of A3 counts
    // as EUR, and "nein" and "?" become 0 and NULL in the paid column. The tab inside A3's last
    // field must not be taken for a column break on the way to the server.
    c.downloadCurrencies({{"A1", "offen", "2024-03-05", "12,345", "GBP", "nein"},
                          {"A2", "freigegeben", "2024-03-06", "3,50", "EUR", "nein", "2024-03-10T12:00:00"},
                          {"A3", "storniert", "2024-03-07", "1,00", "", "?", "", "Doppelte\tBestellung"}},
                         "2024-03-10T12:00:00+01:00", account);
    // A1 changes its status and is paid, A2 is only paid, A3 stays as it was and A4 is new. That
    // gives two changes of kind 'paid', for A1 and A2.
    c.downloadCurrencies({{"A1", "freigegeben", "2024-03-05", "12,345", "GBP", "ja"},
                          {"A2", "freigegeben", "2024-03-06", "3,50", "EUR", "ja", "2024-03-10T12:00:00"},
                          {"A3", "storniert", "2024-03-07", "1,00", "", "?", "", "Doppelte\tBestellung"},
                          {"A4", "offen", "2024-03-08", "7,00", "GBP", "nein"}},
                         "2024-03-11T12:00:00+01:00", account);
}

TEST_F(TeamTest, the_servers_views_equal_the_local_ones_after_a_first_and_a_later_download) {
    // Runs both sides through the same queries after two rounds of pushing, so the local history
    // serves as the expected value and only a few rows are spelled out.
    Computer a;
    // The number with a tab in it tests the transfer of a key column, as A3 does for a text field.
    a.download({line("1", "offen", "10,00"), line("2", "offen", "20,00"), line("3", "offen", "5,00"),
                line("tab\there", "offen", "1,00"), line("4", "offen", "1,00", "2024-05-01")},
               "2024-03-10T10:00:00+01:00");
    downloadInCurrencies(a);
    // Whatever a report of Awin's kind says of it (its payment ids come from the network's answer).
    a.shell("UPDATE transactions SET payment_id = 'Z-7' WHERE tx_key = 'A2'");
    // The first in pounds goes whole, the second on top of it.
    EXPECT_EQ(push(a).pushed, 3);
    // A status and an amount changed, one new, one gone; "4" lies outside the period, so it is missing, not gone.
    a.download({line("1", "freigegeben", "10,00"), line("2", "offen", "25,00"), line("tab\there", "offen", "1,00"),
                line("5", "storniert", "3,00")},
               "2024-03-11T10:00:00+01:00");
    const TeamOutcome second = push(a);
    // The three downloads of the first round are already marked in team_pushes, so only the new
    // one goes.
    EXPECT_EQ(second.pushed, 1);
    EXPECT_EQ(second.waiting, 0);
    EXPECT_EQ(second.message, "");

    const auto local = sorted(a.shell(kLocalTransactions));
    // Six of "konto" (1 to 5 and the one with the tab) and four of "awin". The fixed size also
    // keeps the comparisons below from passing on two empty lists.
    ASSERT_EQ(local.size(), 10u);
    EXPECT_EQ(sorted(psql(kServerTransactions)), local);
    EXPECT_EQ(sorted(psql(kServerChanges)), sorted(a.shell(kLocalChanges)));
    EXPECT_EQ(sorted(psql(kServerDownloads)), sorted(a.shell(kLocalDownloads)));
    EXPECT_EQ(sorted(psql(kServerCurrencies)), sorted(a.shell(kLocalCurrencies)));
    // Three downloads from the first push and one from the second each have their mark.
    EXPECT_EQ(a.shell("SELECT count(*) FROM team_pushes WHERE pushed_at IS NOT NULL"), std::vector<std::string>{"4"});
    // What the comparison rests on: pounds, payment and the rest arrived as themselves.
    EXPECT_EQ(psql("SELECT number, currency, commission_cents, paid, validated_at, payment_id FROM "
                   "zelminor.transactions_current WHERE account = 'awin' ORDER BY number"),
              (std::vector<std::string>{"A1|GBP|1235|1|NULL|NULL", "A2|EUR|350|1|2024-03-10|Z-7",
                                        "A3|EUR|100|NULL|NULL|NULL", "A4|GBP|700|0|NULL|NULL"}));
    EXPECT_EQ(psql("SELECT kind, number FROM zelminor.changes WHERE kind = 'paid' ORDER BY number"),
              (std::vector<std::string>{"paid|A1", "paid|A2"}));
}

TEST_F(TeamTest, a_push_repeated_after_its_commit_duplicates_nothing) {
    Computer a;
    a.download({line("1", "offen", "10,00"), line("2", "offen", "20,00")}, "2024-03-10T10:00:00+01:00");
    a.download({line("1", "storniert", "10,00"), line("2", "offen", "20,00")}, "2024-03-11T10:00:00+01:00");
    downloadInCurrencies(a);
    // Two downloads of "konto" and two of "awin".
    ASSERT_EQ(push(a).pushed, 4);
    const auto before = sorted(psql(kServerTransactions));
    const auto currencies = sorted(psql(kServerCurrencies));
    ASSERT_EQ(currencies, sorted(a.shell(kLocalCurrencies)));
    // Without this, the comparison of currencies could hold with nothing on either side.
    ASSERT_FALSE(currencies.empty());
    // As if the computer had stopped between the server's commit and its own mark.
    a.shell("DELETE FROM team_pushes");
    // With the marks gone, all four count as pushed again although the server already has them;
    // the counts below show that no row was added.
    EXPECT_EQ(push(a).pushed, 4);
    EXPECT_EQ(count("downloads"), "4");
    EXPECT_EQ(count("change_log"), a.shell("SELECT count(*) FROM changes").front());
    // Numbers 1 and 2 of "konto" and A1 to A4 of "awin".
    EXPECT_EQ(count("transactions"), "6");
    EXPECT_EQ(sorted(psql(kServerTransactions)), before);
    EXPECT_EQ(sorted(psql(kServerCurrencies)), currencies);
}

// Each order of arrival, and both at once: the later finished download's state wins.
TEST_F(TeamTest, two_computers_pushing_the_same_account_keep_the_later_finished_state_and_both_changes) {
    // Each order gets a database of its own, the fixture's name with _1, _2 or _3 added; in a
    // shared one the rows of the first order would already be there for the second.
    int serial = 0;
    for (const std::string order : {"older first", "newer first", "at once"}) {
        SCOPED_TRACE(order);
        const std::string db = database + "_" + std::to_string(++serial);
        gServer->createDatabase(db);
        Computer a, b;
        // Both computers know the account "konto", a's download finished at 10:00 and b's at
        // 11:00, so b's states must win. "anna" and "bert" exist on one computer each and must
        // arrive untouched by the other's push.
        a.download({line("1", "offen", "10,00"), line("2", "offen", "20,00")}, "2024-03-10T10:00:00+01:00");
        a.download({line("1", "offen", "10,00")}, "2024-03-11T09:00:00+01:00", "anna");
        b.download({line("1", "freigegeben", "10,00"), line("2", "storniert", "20,00")}, "2024-03-10T11:00:00+01:00");
        b.download({line("7", "offen", "70,00")}, "2024-03-11T09:00:00+01:00", "bert");
        // The fixture's push() would go to its own database, not to the one of this order.
        const auto pushTo = [&](const Computer& c) { return pushToTeam(c.dir.path(), gServer->conninfo(db)); };
        TeamOutcome ra, rb;
        if (order == "at once") {
            // Each thread writes only its own outcome, and both are read after the joins, so no
            // lock is needed.
            std::thread ta([&] { ra = pushTo(a); });
            std::thread tb([&] { rb = pushTo(b); });
            ta.join();
            tb.join();
        } else if (order == "older first") {
            ra = pushTo(a);
            rb = pushTo(b);
        } else {
            rb = pushTo(b);
            ra = pushTo(a);
        }
        EXPECT_EQ(ra.message + rb.message, "");
        EXPECT_EQ(ra.pushed + rb.pushed, 4);
        EXPECT_EQ(gServer->psql(db, "SELECT account, number, status FROM zelminor.transactions_current ORDER BY 1, 2"),
                  (std::vector<std::string>{"anna|1|offen", "bert|7|offen", "konto|1|freigegeben",
                                            "konto|2|storniert"}));
        // Each history starts empty, so each computer records 1 and 2 as two changes, four
        // together. They are all kept even when a's older states arrive last and change no
        // transaction.
        EXPECT_EQ(gServer->psql(db, "SELECT count(*) FROM zelminor.changes WHERE account = 'konto'"),
                  std::vector<std::string>{"4"});
        // The account must point to the download finished at 11:00 in each order. Comparing inside
        // the server yields "t" however it would print the time.
        EXPECT_EQ(gServer->psql(db, "SELECT d.finished_at = '2024-03-10T11:00:00+01:00' FROM zelminor.accounts a "
                                    "JOIN zelminor.downloads d ON d.id = a.latest_download WHERE a.account = 'konto'"),
                  std::vector<std::string>{"t"});
    }
}

// Covers two failures: a server that can't be reached at all, and one that stops in the middle of
// a push. In both the computer keeps its downloads waiting and a later push sends them.
TEST_F(TeamTest, a_server_away_before_and_during_a_push_leaves_the_downloads_waiting_then_each_goes_once) {
    Computer a;
    a.download({line("1", "offen", "10,00"), line("2", "offen", "20,00")}, "2024-03-10T10:00:00+01:00");
    ASSERT_EQ(push(a).pushed, 1);  // the schema is there

    a.download({line("1", "freigegeben", "10,00"), line("2", "offen", "20,00")}, "2024-03-11T10:00:00+01:00");
    gServer->stop();
    // The outcome is only checked after the server runs again, so a failing check can't leave it
    // stopped for the tests that follow.
    const TeamOutcome away = push(a);
    gServer->start();
    EXPECT_EQ(away.pushed, 0);
    EXPECT_EQ(away.waiting, 1);
    EXPECT_NE(away.message.find("1 Download wartet auf die Team-Datenbank"), std::string::npos) << away.message;
    EXPECT_NE(away.message.find("nicht erreichbar"), std::string::npos) << away.message;

    a.download({line("1", "freigegeben", "10,00"), line("2", "storniert", "20,00")}, "2024-03-12T10:00:00+01:00");
    // The server goes away while the first of the two waiting downloads streams its rows.
    const TeamOutcome cut = push(a, [](const Progress&) {
        // Returning true asks the push to go on, so it ends through the lost connection and not as
        // a cancel.
        gServer->stop();
        return true;
    });
    gServer->start();
    EXPECT_EQ(cut.pushed, 0);
    EXPECT_EQ(cut.waiting, 2);
    EXPECT_NE(cut.message.find("2 Downloads warten"), std::string::npos) << cut.message;
    // Only the download from the start is there; nothing of the interrupted one was kept.
    EXPECT_EQ(count("downloads"), "1");
    // "2|1" is download 2 with a reason noted. Download 3 has no row, as the push did not get to
    // it, yet it counts among the two waiting.
    EXPECT_EQ(a.shell("SELECT download_id, reason IS NOT NULL FROM team_pushes WHERE pushed_at IS NULL"),
              std::vector<std::string>{"2|1"});

    const TeamOutcome later = push(a);
    EXPECT_EQ(later.pushed, 2);
    EXPECT_EQ(later.message, "");
    EXPECT_EQ(count("downloads"), "3");
    // Equal lists, duplicates included, show that the interrupted download left no change behind
    // that the repeated push would double.
    EXPECT_EQ(sorted(psql(kServerChanges)), sorted(a.shell(kLocalChanges)));
    EXPECT_EQ(sorted(psql(kServerTransactions)), sorted(a.shell(kLocalTransactions)));
}

TEST_F(TeamTest, a_cancel_during_the_push_rolls_it_back_and_the_download_waits) {
    Computer a;
    a.download({line("1", "offen", "10,00")}, "2024-03-10T10:00:00+01:00");
    // A callback that returns false cancels the push.
    const TeamOutcome cancelled = push(a, [](const Progress&) { return false; });
    EXPECT_EQ(cancelled.waiting, 1);
    EXPECT_NE(cancelled.message.find("abgebrochen"), std::string::npos) << cancelled.message;
    // "0" also shows that the tables exist: the cancel takes back the rows but not the schema.
    EXPECT_EQ(count("downloads"), "0");
    EXPECT_EQ(count("transactions"), "0");
    EXPECT_EQ(push(a).pushed, 1);
    EXPECT_EQ(count("transactions"), "1");
}

TEST_F(TeamTest, an_account_locked_past_ten_seconds_leaves_the_download_waiting_and_a_cancel_stops_the_wait) {
    Computer a;
    a.download({line("1", "offen", "10,00")}, "2024-03-10T10:00:00+01:00");
    // Sets up the schema beforehand, so that the times measured below are not spent on that.
    prepareTeamServer(conninfo());
    // Another computer's push of the same account that does not end.
    PgConnection other(conninfo());
    // An advisory lock of the xact kind lasts until its transaction ends. Without BEGIN it would
    // be released as soon as the query finished, and the push would not have to wait.
    other.exec("BEGIN");
    // The text must match the push's own lock key to the letter, here 'zelminor account superclix
    // konto'; with another text the hash differs and the two don't meet.
    other.query("SELECT pg_advisory_xact_lock(hashtextextended('zelminor account ' || $1 || ' ' || $2, 0))",
                {"superclix", "konto"});
    // A cancel while it waits for the lock stops it at once.
    const auto asked = std::chrono::steady_clock::now();
    // The callback agrees for 300 ms and then refuses, so the cancel falls into the wait for the
    // lock.
    const TeamOutcome stopped = push(a, [&](const Progress&) {
        return std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(300);
    });
    // Five seconds are well below the ten of the lock's time limit, so only the cancel can have
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_NE(stopped.message.find("abgebrochen"), std::string::npos) << stopped.message;
    EXPECT_EQ(stopped.waiting, 1);
    const auto start = std::chrono::steady_clock::now();
    const TeamOutcome r = push(a);
    // Half a second less than the limit leaves room for timers that don't agree exactly.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9500));
    EXPECT_EQ(r.waiting, 1);
    EXPECT_NE(r.message.find("Ein anderer Computer schreibt gerade dasselbe Konto"), std::string::npos) << r.message;
    // Ends the transaction and with it the lock, so the same download now goes through.
    other.exec("ROLLBACK");
    EXPECT_EQ(push(a).pushed, 1);
    EXPECT_EQ(count("downloads"), "1");
}

// A server a program before the currencies made: its rows stay (in euros, nothing said of payment), and the
// next push brings it forward and sends pounds and paid changes.
TEST_F(TeamTest, a_server_of_the_previous_schema_is_brought_forward_by_the_next_push) {
    // This download is made before the server is set up and stays unpushed until the push further
    // down, where it counts as one of three.
    Computer a;
    a.download({line("1", "offen", "10,00")}, "2024-03-09T10:00:00+01:00");
    {
        // Brings the empty database to version 1 only. The block closes the connection before the
        // rows are written.
        PgConnection server(conninfo());
        migrateTeamSchemaTo(server, 1);
    }
    // What that program's push left, written as it wrote it.
    psql("INSERT INTO zelminor.downloads(computer, local_id, network, account, started_at, finished_at, rows, "
         "report_sha256) VALUES ('00000000-0000-0000-0000-000000000001', 1, 'superclix', 'alt', now(), now(), 1, '')");
    // The table holds a single download so far, so max(id) finds it without knowing the id the
    // server gave it.
    psql("INSERT INTO zelminor.accounts SELECT 'superclix', 'alt', max(id) FROM zelminor.downloads");
    psql("INSERT INTO zelminor.transactions(network, account, key, number, status, commission_cents, state_finished_at, "
         "state_computer) VALUES ('superclix', 'alt', 'k9', '9', 'offen', 900, now(), "
         "'00000000-0000-0000-0000-000000000001')");
    psql("INSERT INTO zelminor.change_log(download_id, network, account, number, kind, new_status) "
         "SELECT max(id), 'superclix', 'alt', '9', 'new', 'offen' FROM zelminor.downloads");
    // Proves that the server really has the older schema: its check constraint rejects the kind
    // 'paid'. psql() gives the error text back as rows, so the constraint's name can be looked for
    // there.
    const auto refused = psql("INSERT INTO zelminor.change_log(download_id, network, account, number, kind) "
                              "VALUES (1, 'superclix', 'alt', '9', 'paid')");
    ASSERT_FALSE(refused.empty());  // no kind 'paid' there yet
    EXPECT_NE(refused.front().find("change_log_kind_check"), std::string::npos) << refused.front();

    downloadInCurrencies(a);
    const TeamOutcome r = push(a);
    EXPECT_EQ(r.message, "");
    // The download of "konto" from the start and the two of "awin".
    EXPECT_EQ(r.pushed, 3);
    EXPECT_EQ(psql("SELECT version FROM zelminor.schema_version"),
              std::vector<std::string>{std::to_string(latestTeamSchemaVersion())});
    // The row was written without currency or payment; after the migration it reads as EUR and
    // NULL, with its 900 cents unchanged.
    EXPECT_EQ(psql("SELECT number, commission_cents, currency, paid FROM zelminor.transactions_current "
                   "WHERE account = 'alt'"),
              std::vector<std::string>{"9|900|EUR|NULL"});
    EXPECT_EQ(psql("SELECT count(*) FROM zelminor.changes WHERE account = 'alt'"), std::vector<std::string>{"1"});
    // "alt" came from another computer and has no local counterpart, so it is left out. The
    // condition can simply be appended because the shared query ends with its joins.
    EXPECT_EQ(sorted(psql(kServerTransactions + " WHERE t.account <> 'alt'")), sorted(a.shell(kLocalTransactions)));
    EXPECT_EQ(sorted(psql(kServerChanges + " WHERE c.account <> 'alt'")), sorted(a.shell(kLocalChanges)));
    // No filter here: the lists can only be equal if the migration adds no currency rows for the
    // download of "alt".
    EXPECT_EQ(sorted(psql(kServerCurrencies)), sorted(a.shell(kLocalCurrencies)));
}

TEST_F(TeamTest, a_newer_server_schema_is_left_alone_and_the_push_waits) {
    Computer a;
    // Creates the schema first, since the version can only be raised in a table that exists.
    prepareTeamServer(conninfo());
    psql("UPDATE zelminor.schema_version SET version = 99");
    a.download({line("1", "offen", "10,00")}, "2024-03-10T10:00:00+01:00");
    const TeamOutcome r = push(a);
    EXPECT_EQ(r.pushed, 0);
    EXPECT_EQ(r.waiting, 1);
    EXPECT_NE(r.message.find("neueres Schema (Version 99)"), std::string::npos) << r.message;
    // The push must neither lower the version nor write rows into tables whose layout it doesn't
    // know.
    EXPECT_EQ(psql("SELECT version FROM zelminor.schema_version"), std::vector<std::string>{"99"});
    EXPECT_EQ(count("downloads"), "0");
}

TEST(TeamSetUp, a_connection_string_naming_a_password_is_refused) {
    // Both ways to write a password are tried: the keyword password=, and the part between the
    // colon and the @ of a URL, with either scheme name.
    for (const std::string s : {"host=db.example user=anna password=geheim", "postgresql://anna:geheim@db/team",
                                "postgres://anna:geheim@db:5433/team?sslmode=require"}) {
        SCOPED_TRACE(s);
        try {
            refusePasswordIn(s);
            // Reached only if no exception came. The error must also name ~/.pgpass, so that the
            // user learns where the password belongs; an exception of another type fails the test
            // too.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) { EXPECT_NE(std::string(e.what()).find("~/.pgpass"), std::string::npos); }
    }
    // The counterparts without a password: a user alone, a service name, and a URL whose host is a
    // socket folder. The colon after the scheme must not be mistaken for one before a password.
    for (const std::string s : {"host=db.example user=anna dbname=team", "postgresql://anna@db/team", "service=team",
                                "postgresql:///team?host=/run/postgresql"}) {
        SCOPED_TRACE(s);
        EXPECT_NO_THROW(refusePasswordIn(s));
    }
}

}  // namespace
}  // namespace zelminor::test

// Has its own main because the server's environment must be registered before the tests run.
// Googletest takes ownership of the object, so it is not deleted here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zelminor::test::PostgresEnvironment);
    // Calls the environment's SetUp before the first test and its TearDown after the last, so one
    // server serves them all.
    return RUN_ALL_TESTS();
}
