// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "report/AwinJson.h"
#include "report/AwinReport.h"
#include "report/Network.h"
#include "text/Error.h"
#include "text/TextFile.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ReportFixture.h"

namespace zelminor::test {
namespace {

// Checks the path of Awin transactions from JSON text to table, totals and stored files. The
// amount tests cover single numbers, the reader tests feed whole answers to importAwinText or
// importAwinFile, and the download tests run loadReport against a local server with scripted
// answers. transaction() builds the JSON for most of them, so its fixed sale of 100 turns up in
// the expected revenues. The download tests share the fixture's context, whose progress callback
// both records the phases and can cancel. A run that fails or is cancelled must leave the earlier
// JSON and HTML files byte for byte as they were.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One transaction of the documented answer, with the fields the table uses.
std::string transaction(long long id, const std::string& status, const std::string& commission,
                        const std::string& currency = "EUR") {
    // The commission goes in without quotes, so a caller can also pass a JSON string such as
    // "\"x\"" to get an amount that cannot be read. The sale is 100 each time, which adds 10000
    // cents to the revenue of its currency.
    return "{\"id\":" + std::to_string(id) +
           ",\"url\":\"https://x.example/\",\"advertiserId\":7052,\"publisherId\":189069,\"commissionStatus\":\"" +
           status + "\",\"commissionAmount\":{\"amount\":" + commission + ",\"currency\":\"" + currency +
           "\"},\"saleAmount\":{\"amount\":100,\"currency\":\"" + currency +
           "\"},\"clickRefs\":{\"clickRef\":\"sub-1\"},\"clickDate\":\"2024-01-02T10:00:00\","
           "\"transactionDate\":\"2024-01-03T11:30:00\",\"validationDate\":null,\"declineReason\":null,"
           "\"paidToPublisher\":false,\"paymentId\":0}";
}

// ---- amounts ---------------------------------------------------------------

TEST(AwinAmounts, JsonNumbersReadExactlyIntoCents) {
    // Halves round away from zero, so 0.005 gives 1 and -0.005 gives -1. The rounded flag tells of
    // lost digits even when the result is 0, as for 0.0049. The range ends at INT64_MAX cents:
    // 92233720368547758.07 fits, one cent more is refused. Forms that JSON does not allow, "5."
    // and ".5", are refused too.
    const struct {
        const char* text;
        bool reads;
        std::int64_t cents;
        bool rounded;
    } kCases[] = {
        {"5", true, 500, false},        {"5.5", true, 550, false},     {"5.59", true, 559, false},
        {"-3.1", true, -310, false},    {"1e2", true, 10000, false},   {"0.005", true, 1, true},
        {"-0.005", true, -1, true},     {"0.0049", true, 0, true},     {"1.0E-2", true, 1, false},
        {"0.1000", true, 10, false},    {"-0", true, 0, false},        {"12.345", true, 1235, true},
        {"1e999", false, 0, false},     {"5.", false, 0, false},       {".5", false, 0, false},
        {"abc", false, 0, false},       {"", false, 0, false},         {"92233720368547758.07", true, INT64_MAX, false},
        {"92233720368547758.08", false, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::int64_t cents = 0;
        bool rounded = false;
        // An assertion, because the two results below mean something only if the number was read
        // as expected.
        ASSERT_EQ(jsonNumberCents(c.text, cents, rounded), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(cents, c.cents);
        EXPECT_EQ(rounded, c.rounded);
    }
}

TEST(AwinAmounts, TotalsAreWrittenGermanWithThousands) {
    EXPECT_EQ(germanCentsText(123456), "1.234,56");
    EXPECT_EQ(germanCentsText(-5), "-0,05");
    EXPECT_EQ(germanCentsText(0), "0,00");
    // The cast comes before the multiplication, as INT64_MAX * 10 would overflow 64 bits. Totals
    // use the wider Cents type so that many large amounts can be added up.
    EXPECT_EQ(germanCentsText(static_cast<AwinCurrencyTotals::Cents>(INT64_MAX) * 10), "922.337.203.685.477.580,70");
}

// ---- the reader --------------------------------------------------------------

TEST(AwinReader, DocumentedShapesBecomeTheTablesCells) {
    // Null and missing fields both give an empty cell. The program cell joins id and name with a
    // blank, a line break inside a text becomes a blank, and the T of a date does too. A status
    // without a German word here, "deleted", stays as it came. Unknown fields are passed over,
    // even with brackets inside their strings.
    const struct {
        const char* name;
        std::string json;
        // In the order of the columns: number, transaction date, program, status, commission,
        // sale, currency, sub id, click date, validation date, decline reason, paid.
        std::vector<std::string> cells;  // the row's 12 cells
    } kCases[] = {
        {"typical", "[" + transaction(1, "approved", "5.59") + "]",
         {"1", "2024-01-03 11:30:00", "7052", "freigegeben", "5,59", "100,00", "EUR", "sub-1", "2024-01-02 10:00:00",
          "", "", "nein"}},
        {"nulls everywhere",
         R"([{"id":2,"advertiserId":null,"commissionStatus":"pending","commissionAmount":null,"saleAmount":null,)"
         R"("clickRefs":null,"clickDate":null,"transactionDate":null,"validationDate":null,"declineReason":null,)"
         R"("paidToPublisher":null}])",
         {"2", "", "", "offen", "", "", "", "", "", "", "", ""}},
        {"escapes, umlauts as \\u00fc, a name, a line break",
         R"([{"id":3,"advertiserId":12004,"advertiserName":"B\u00fccher \"Wei\u00df\" \\ A\nB",)"
         R"("commissionStatus":"declined","declineReason":"R\u00fccksendung",)"
         R"("commissionAmount":{"amount":-3.1,"currency":"GBP"},"saleAmount":{"currency":"GBP","amount":1e2},)"
         R"("validationDate":"2024-02-01T00:00:00","paidToPublisher":true}])",
         {"3", "", "12004 Bücher \"Weiß\" \\ A B", "storniert", "-3,10", "100,00", "GBP", "", "",
          "2024-02-01 00:00:00", "Rücksendung", "ja"}},
        {"missing clickRefs, deleted kept, rounded amount",
         R"([{"id":4,"commissionStatus":"deleted","commissionAmount":{"amount":0.005,"currency":"CHF"},)"
         R"("saleAmount":{"amount":5,"currency":"CHF"},"clickRefs":{"clickRef2":"x"}}])",
         {"4", "", "", "deleted", "0,01", "5,00", "CHF", "", "", "", "", ""}},
        {"unknown fields, nested arrays, whitespace",
         " \n[ {\"customParameters\":[{\"key\":\"k\",\"value\":[1,{\"a\":\"]\"}]}],\"id\" : 5 ,"
         "\"commissionStatus\":\"approved\",\"transactionParts\":[],\"commissionAmount\":{\"amount\":5.5,"
         "\"currency\":\"EUR\"}} ] \n",
         {"5", "", "", "freigegeben", "5,50", "", "EUR", "", "", "", "", ""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ResultTable table;
        importAwinText(table, c.json, ",");
        // Row 0 holds the headings, so one transaction makes two rows. The checks below rely on
        // both sizes.
        ASSERT_EQ(table.rowCount(), 2);
        ASSERT_EQ(table.columnCount(), kAwinColumns);
        EXPECT_EQ(table.cell(kAwinNumber, 0), "Nummer");
        EXPECT_EQ(table.cell(kAwinPaid, 0), "Bezahlt");
        std::vector<std::string> row;
        // cell() takes the column first and then the row.
        for (int col = 0; col < kAwinColumns; ++col) row.emplace_back(table.cell(col, 1));
        EXPECT_EQ(row, c.cells);
    }
}

TEST(AwinReader, CountsRoundedAndUnreadableAmountsAndTotalsPerCurrency) {
    // In EUR the commissions are 1 cent from the rounded 0.005 and 150 from 1.5, together 151; the
    // unreadable "x" adds nothing, so open stays 0. Its sale still counts, which makes the revenue
    // three times 10000. Declined and deleted both go to cancelled.
    const std::string json = "[" + transaction(1, "approved", "0.005") + "," + transaction(2, "pending", "\"x\"") +
                             "," + transaction(3, "declined", "2", "GBP") + "," + transaction(4, "deleted", "1.5") +
                             "]";
    ResultTable table;
    const AwinReading r = importAwinText(table, json, ",");
    EXPECT_EQ(r.transactions, 4u);
    EXPECT_EQ(r.roundedAmounts, 1u);
    EXPECT_EQ(r.unreadableAmounts, 1u);
    EXPECT_EQ(table.cell(kAwinCommission, 2), "x");  // kept as it came, for the history to count
    // The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(r.totals.size(), 2u);
    EXPECT_EQ(r.totals[0].currency, "EUR");
    // The narrowing casts are for the comparison only; the sums here are far below 64 bits.
    EXPECT_EQ(static_cast<long long>(r.totals[0].commission), 151);
    EXPECT_EQ(static_cast<long long>(r.totals[0].approved), 1);
    EXPECT_EQ(static_cast<long long>(r.totals[0].open), 0);
    EXPECT_EQ(static_cast<long long>(r.totals[0].cancelled), 150);
    EXPECT_EQ(static_cast<long long>(r.totals[0].revenue), 30000);
    EXPECT_EQ(r.totals[1].currency, "GBP");
    EXPECT_EQ(static_cast<long long>(r.totals[1].cancelled), 200);
}

TEST(AwinReader, WhatIsNoArrayOfTransactionsFailsInGerman) {
    const std::string noArray = "Die Antwort von Awin ist kein JSON-Array von Transaktionen.";
    // A text that is not one complete array gets the general message. Once the array's outline
    // holds, the message names the first element that cannot be read, counted from 1.
    const auto broken = [](int n) {
        return "Die Antwort von Awin ist kein gültiges JSON: Transaktion " + std::to_string(n) +
               " lässt sich nicht lesen.";
    };
    const struct {
        std::string json, message;
    } kCases[] = {
        {"", noArray},
        {"  ", noArray},
        {"<html>Fehler</html>", noArray},
        {"{\"error\":\"x\"}", noArray},
        {"[" + transaction(1, "approved", "1"), noArray},                   // cut off
        {"[" + transaction(1, "approved", "1") + "] x", noArray},           // something after it
        {"[" + transaction(1, "approved", "1") + ",1]", broken(2)},         // no object
        {"[" + transaction(1, "approved", "1") + ",]", broken(2)},          // an element missing
        {"[" + transaction(1, "approved", "1") + ",{\"id\":}]", broken(2)}, // broken value
    };
    for (const auto& c : kCases) {
        // The first 40 characters are enough to tell where a case went wrong without printing a
        // whole transaction.
        SCOPED_TRACE(c.json.substr(0, 40));
        ResultTable table;
        expectError([&] { importAwinText(table, c.json, ","); }, c.message);
    }
    // An empty array is a valid answer: no transactions, and a table with just its headings.
    ResultTable empty;
    EXPECT_EQ(importAwinText(empty, "[ ]", ",").transactions, 0u);
    EXPECT_EQ(empty.rowCount(), 1);
}

// The answer is cut into blocks of whole transactions by following its
// strings and brackets: wherever a read ends (inside an escape, between a
// backslash and its quote, in a key), the table is the same.
TEST(AwinReader, BlocksCutAnywhereGiveTheSameTable) {
    // The texts hold what could mislead a scan for the end of a transaction: quotes, braces and
    // brackets inside strings, and an escaped backslash right before a closing quote. In "\\" the
    // second backslash is used up by the first, so the quote after it does end the string.
    const std::string json =
        " [" + transaction(1, "approved", "1.5") +
        R"(,{"id":2,"advertiserName":"a\\\"],{\\","commissionStatus":"pending","x":[[],{"y":"}"}],)"
        R"("commissionAmount":{"amount":2,"currency":"EUR"}},)" +
        R"({"id":3,"advertiserName":"\\","clickRefs":{"clickRef":"\u00fc\"\\"},"commissionStatus":"declined"},)" +
        transaction(4, "deleted", "0.005", "GBP") + "]\n";
    // Flattens the table row by row, so one comparison covers the contents and shows a missing or
    // extra row as a different length.
    const auto cells = [](const ResultTable& t) {
        std::vector<std::string> all;
        for (int row = 0; row < t.rowCount(); ++row)
            for (int col = 0; col < t.columnCount(); ++col) all.emplace_back(t.cell(col, row));
        return all;
    };
    ResultTable whole;
    importAwinText(whole, json, ",");
    ASSERT_EQ(whole.rowCount(), 5);
    // The uncut reading is checked by value first; otherwise the loop could only show that all
    // readings agree, perhaps on the same mistake.
    EXPECT_EQ(whole.cell(kAwinProgram, 2), "a\\\"],{\\");
    EXPECT_EQ(whole.cell(kAwinProgram, 3), "\\");
    EXPECT_EQ(whole.cell(kAwinSubId, 3), "ü\"\\");
    // A transaction is longer than 70 bytes, so each one is spread over several reads and the ends
    // of the reads wander through its strings and escapes.
    for (std::size_t bytes = 1; bytes <= 70; ++bytes) {
        SCOPED_TRACE(bytes);
        detail::setAwinReadBytesForTesting(bytes);
        ResultTable cut;
        const AwinReading r = importAwinText(cut, json, ",");
        EXPECT_EQ(cells(cut), cells(whole));
        // The one rounded amount, 0.005 in the last transaction, must be counted once however the
        // text is cut.
        EXPECT_EQ(r.roundedAmounts, 1u);
        ResultTable broken;
        // Dropping the last two characters, the bracket and the newline, and adding ",]" leaves a
        // fifth element missing. The number in the message has to count on across blocks, not
        // start anew in each.
        EXPECT_EQ(errorOf([&] { importAwinText(broken, json.substr(0, json.size() - 2) + ",]", ","); }),
                  "Die Antwort von Awin ist kein gültiges JSON: Transaktion 5 lässt sich nicht lesen.");
    }
    // The read size outlives this test, so it is set back to 4 MiB; later tests in the same
    // process would otherwise read in 70-byte pieces.
    detail::setAwinReadBytesForTesting(std::size_t{4} << 20);
}

TEST(AwinReader, TotalsPerCurrencyAreTheGeneratorsExactCents) {
    // Without python3 there is no generator to run, so the test is skipped and does not fail.
    if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
    constexpr int kTransactions = 30000;  // about 38 MB: several blocks on several threads
    TempDir dir;
    const auto json = dir / "awin.json", expectedFile = dir / "expected.txt";
    // ZELMINOR_GEN_AWIN has to be a string literal, since it is joined to its neighbours at
    // compile time. The single quotes keep paths with blanks in one piece for the shell.
    const std::string command = "python3 '" ZELMINOR_GEN_AWIN "' " + std::to_string(kTransactions) + " '" +
                                json.string() + "' --expected '" + expectedFile.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // "EUR approved commission_cents=123 sale_cents=456" per currency and status.
    std::map<std::string, std::map<std::string, std::pair<long long, long long>>> expected;
    std::ifstream in(expectedFile);
    std::string currency, status, commission, sale;
    // Each line is four words. The amounts are what follows the equals sign, so
    // "commission_cents=123" gives 123.
    while (in >> currency >> status >> commission >> sale)
        expected[currency][status] = {std::stoll(commission.substr(commission.find('=') + 1)),
                                      std::stoll(sale.substr(sale.find('=') + 1))};
    // An empty map would mean that the generator's expectations were not read, and there would be
    // nothing to compare the totals with.
    ASSERT_FALSE(expected.empty());

    ResultTable table;
    const AwinReading r = importAwinFile(table, json, ",");
    // One row for each transaction and one for the headings.
    EXPECT_EQ(table.rowCount(), kTransactions + 1);
    EXPECT_EQ(r.roundedAmounts, 0u);
    EXPECT_EQ(r.unreadableAmounts, 0u);
    // The same count, together with at() below, which throws for a currency the generator does not
    // know, ties the two lists to each other.
    ASSERT_EQ(r.totals.size(), expected.size());
    for (const AwinCurrencyTotals& t : r.totals) {
        SCOPED_TRACE(t.currency);
        auto& e = expected.at(t.currency);
        long long all = 0, revenue = 0;
        // Adds up over whatever statuses the generator wrote, so the total is checked apart from
        // the split into approved, open and cancelled.
        for (auto& [s, v] : e) all += v.first, revenue += v.second;
        EXPECT_EQ(static_cast<long long>(t.commission), all);
        EXPECT_EQ(static_cast<long long>(t.revenue), revenue);
        // operator[] gives 0 for a status that did not occur in this currency. The entry it adds
        // does no harm, because the sums above are already done.
        EXPECT_EQ(static_cast<long long>(t.approved), e["approved"].first);
        EXPECT_EQ(static_cast<long long>(t.open), e["pending"].first);
        EXPECT_EQ(static_cast<long long>(t.cancelled), e["declined"].first + e["deleted"].first);
    }
    // Row order is the file's: the ids rise.
    for (int row = 2; row <= kTransactions; row += 997)
        EXPECT_LT(std::stoll(std::string(table.cell(kAwinNumber, row - 1))),
                  std::stoll(std::string(table.cell(kAwinNumber, row))));
}

// ---- the download ------------------------------------------------------------

std::string queryValue(const std::string& request, const std::string& name) {
    // Takes the first place where the name and its equals sign appear, so a name must not be the
    // tail of an earlier parameter's. The value ends at the next & or at the blank before
    // HTTP/1.1, and a missing name gives an empty string.
    const std::size_t at = request.find(name + "=");
    if (at == std::string::npos) return {};
    const std::size_t begin = at + name.size() + 1;
    return request.substr(begin, request.find_first_of("& ", begin) - begin);
}

ScriptedAnswer jsonAnswer(const std::string& body) {
    return httpAnswer(200, "OK", body, {"Content-Type: application/json"}, true);
}

// Sets up a context in which waiting is short and progress can be watched. A test fills the server
// with answers, sets cancelAt if it wants to stop the run, calls loadReport and then looks at the
// requests, the table, the summary and the files.
class AwinReportTest : public ReportFixture {
protected:
    AwinReportTest() {
        // The length of one Retry-After second in these tests: "Retry-After: 2" takes 100 ms
        // instead of two seconds.
        ctx.settings.awin.retrySecond = std::chrono::milliseconds(50);
        ctx.progress = [this](const Progress& p) {
            // The report is recorded before the question of cancelling, so the one that stops the
            // run is in phases as well. Returning false cancels; without cancelAt the run goes on.
            phases.push_back(p);
            return !cancelAt || !(*cancelAt)(p);
        };
    }
    const NetworkInfo& awin = networkInfo(Network::Awin);
    // For this network the path in csvFile leads to the stored JSON.
    std::filesystem::path json() const { return dir / awin.csvFile; }
    std::filesystem::path html() const { return dir / awin.htmlFile; }
    // A previous good run's files, which a failed one must leave as they are.
    void previousRun() {
        ensureFolder(dir / kReportsFolder);
        // Transaction 9 occurs in none of the scripted answers, so a file that was overwritten
        // cannot pass for the old one.
        writeTextFile(json(), "[" + transaction(9, "approved", "1") + "]");
        writeTextFile(html(), "alt");
    }
    void expectPreviousRunKept() {
        EXPECT_EQ(readBytes(json()), "[" + transaction(9, "approved", "1") + "]");
        EXPECT_EQ(readBytes(html()), "alt");
        // No set-aside .vorher copy may be left beside the report either.
        EXPECT_FALSE(std::filesystem::exists(json().string() + ".vorher"));
    }
    std::vector<Progress> phases;
    // Only points to the function; a test has to keep it alive until loadReport has returned.
    std::function<bool(const Progress&)>* cancelAt = nullptr;
    // 31 + 29 + 31 + 4 days in a leap year, which windows of at most 31 days cut into 31, 31, 31
    // and 2.
    const ReportInputs inputs{"189069", "tok-SECRET.123", "2024-01-01", "2024-04-04"};  // 95 days
};

TEST_F(AwinReportTest, APeriodOf95DaysIsFetchedInFourWindowsOnOneConnection) {
    // Answers by the start date asked for and not by the order of the requests. The dates carry a
    // time, hence the test for a prefix. The arrays differ in their whitespace on purpose: in the
    // joined file the empty window leaves no stray comma, the newline after the third array's
    // bracket is gone, and the ones inside the fourth stay.
    server.setHandler([](const std::string& request) {
        const std::string start = queryValue(request, "startDate");
        if (start.rfind("2024-01-01", 0) == 0)
            return jsonAnswer("[" + transaction(1, "approved", "10.5") + "," + transaction(2, "pending", "1") + "]");
        if (start.rfind("2024-02-01", 0) == 0) return jsonAnswer(" [ ] ");
        if (start.rfind("2024-03-03", 0) == 0) return jsonAnswer("[" + transaction(3, "declined", "2", "GBP") + "]\n");
        return jsonAnswer("[\n" + transaction(4, "approved", "0.005") + "\n]");
    });
    // The headings count as a row, so four transactions give 5.
    EXPECT_EQ(awin.loadReport(ctx, inputs, awin).importedRows, 5);

    const auto requests = server.requests();
    // Asserted, because the loop reads four requests by index.
    ASSERT_EQ(requests.size(), 4u);
    const std::string windows[][2] = {{"2024-01-01", "2024-01-31"},
                                      {"2024-02-01", "2024-03-02"},
                                      {"2024-03-03", "2024-04-02"},
                                      {"2024-04-03", "2024-04-04"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requestLine(i), "GET /publishers/189069/transactions/?startDate=" + windows[i][0] +
                                      "T00:00:00&endDate=" + windows[i][1] +
                                      "T23:59:59&timezone=Europe/Berlin&dateType=transaction HTTP/1.1");
        // The token only in its header, nowhere else in the request.
        const std::string& r = requests[i];
        EXPECT_NE(r.find("\r\nAuthorization: Bearer tok-SECRET.123\r\n"), std::string::npos) << r;
        // The first find has to be the one right behind "Bearer ". The next line looks for a
        // second "SECRET", a part of the token, so that a partial copy would be noticed too.
        EXPECT_EQ(r.find("tok-SECRET.123"), r.find("Bearer ") + 7);
        EXPECT_EQ(r.find("SECRET", r.find("SECRET") + 1), std::string::npos);
    }
    EXPECT_EQ(server.connectionsAccepted(), 1);

    // The windows' arrays joined into one.
    EXPECT_EQ(readBytes(json()), "[" + transaction(1, "approved", "10.5") + "," + transaction(2, "pending", "1") +
                                     "," + transaction(3, "declined", "2", "GBP") + ",\n" +
                                     transaction(4, "approved", "0.005") + "\n]");
    EXPECT_EQ(table.rowCount(), 5);
    // The fourth transaction, from the last window: 0.005 is rounded up to a cent.
    EXPECT_EQ(table.cell(kAwinCommission, 4), "0,01");
    // EUR comes to 10,50 + 1,00 + 0,01 = 11,51, of which 10,51 is approved, and three sales of 100
    // make the revenue. The amounts are rounded one by one before they are added. Each currency
    // has its own block, and the line on rounded amounts closes the list.
    const std::vector<std::string> expectedSummary{"Analysezeitraum: 2024-01-01 bis 2024-04-04",
                                                   "Awin",
                                                   "----",
                                                   "Provision gesamt (EUR): 11,51",
                                                   "Provision freigegeben (EUR): 10,51",
                                                   "Provision offen (EUR): 1,00",
                                                   "Provision storniert (EUR): 0,00",
                                                   "Umsatz (EUR): 300,00",
                                                   "Provision gesamt (GBP): 2,00",
                                                   "Provision freigegeben (GBP): 0,00",
                                                   "Provision offen (GBP): 0,00",
                                                   "Provision storniert (GBP): 2,00",
                                                   "Umsatz (GBP): 100,00",
                                                   "Transaktionen: 4",
                                                   "Auf Cent gerundete Beträge: 1"};
    EXPECT_EQ(summary.lines, expectedSummary);
    EXPECT_EQ(savedAccounts, std::vector<Network>{Network::Awin});
    const std::string page = readBytes(html());
    EXPECT_EQ(page.substr(0, 11), "  <table>\r\n");
    EXPECT_NE(page.find(">Bezahlt</td>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(json().string() + ".vorher"));

    // The progress named each window as a part of four.
    std::vector<std::uint64_t> sections;
    // The same section may be reported several times in a row, so a number is taken only when it
    // differs from the last one.
    for (const Progress& p : phases)
        if (p.phase == Phase::Section && p.total == 4 && (sections.empty() || sections.back() != p.done))
            sections.push_back(p.done);
    EXPECT_EQ(sections, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(AwinReportTest, A429WaitsAsRetryAfterSaysThenTriesTheWindowAgain) {
    // The first answer refuses the window and the second serves it, so the run must ask twice for
    // the same period.
    server.enqueue(httpAnswer(429, "Too Many Requests", "", {"Retry-After: 2"}));
    server.enqueue(jsonAnswer("[" + transaction(1, "approved", "1") + "]"));
    const auto started = std::chrono::steady_clock::now();
    awin.loadReport(ctx, {"189069", "t", "2024-01-01", "2024-01-31"}, awin);
    // Only a lower limit is checked; a slow machine may take longer without failing the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));  // 2 × 50 ms
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_TRUE(std::any_of(phases.begin(), phases.end(), [](const Progress& p) { return p.phase == Phase::RateLimit; }));
}

TEST_F(AwinReportTest, TheRequestLimitSpacesTheWindows) {
    // Two requests per shortened minute of 300 ms: the first two windows go out at once, the third
    // has to wait until the first is 300 ms old.
    ctx.settings.awin.requestsPerMinute = 2;
    ctx.settings.awin.minute = std::chrono::milliseconds(300);
    // This one answer has to serve all four windows.
    server.enqueue(jsonAnswer("[]"));
    const auto started = std::chrono::steady_clock::now();
    awin.loadReport(ctx, inputs, awin);  // four windows: the third waits for the first's minute to pass
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(std::any_of(phases.begin(), phases.end(), [](const Progress& p) { return p.phase == Phase::RateLimit; }));
}

TEST_F(AwinReportTest, FailuresKeepThePreviousReportAndHtml) {
    const std::string cutOff = "[" + transaction(1, "approved", "1");
    // Covers failures at different points: the first answer refused, an answer of the wrong shape,
    // and a later window failing after earlier ones were fetched. In that last kind the windows
    // already fetched must not reach the report.
    const struct {
        const char* name;
        std::vector<ScriptedAnswer> answers;
        std::string message;
    } kCases[] = {
        {"401", {httpAnswer(401, "Unauthorized", "{}")}, "Awin hat das API-Token abgelehnt (HTTP/1.1 401 Unauthorized)."},
        {"403", {httpAnswer(403, "Forbidden", "")}, "Awin hat das API-Token abgelehnt (HTTP/1.1 403 Forbidden)."},
        {"429 asking too long",
         {httpAnswer(429, "Too Many Requests", "", {"Retry-After: 61"})},
         "Awin nimmt erst in 61 Sekunden wieder Abrufe an (Abruflimit); der bisherige Bericht bleibt, wie er war. "
         "Bitte später noch einmal versuchen."},
        {"not JSON",
         {jsonAnswer("<html><body>Wartung</body></html>")},
         "Die Antwort von Awin auf Abschnitt 1 ist kein JSON-Array von Transaktionen; der bisherige Bericht bleibt, "
         "wie er war."},
        {"an object", {jsonAnswer("{\"error\":\"x\"}")},
         "Die Antwort von Awin auf Abschnitt 1 ist kein JSON-Array von Transaktionen; der bisherige Bericht bleibt, "
         "wie er war."},
        {"the third window fails after two succeeded",
         {jsonAnswer("[" + transaction(1, "approved", "1") + "]"), jsonAnswer("[]"),
          httpAnswer(500, "Internal Server Error", "")},
         "HTTP/1.1 500 Internal Server Error"},
        {"the second window's array is not closed",
         {jsonAnswer("[]"), jsonAnswer(cutOff)},
         "Die Antwort von Awin auf Abschnitt 2 ist kein JSON-Array von Transaktionen; der bisherige Bericht bleibt, "
         "wie er war."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that answers left over from one case cannot reach the
        // next; the base URL has to follow it.
        LocalHttpServer local;
        for (const auto& a : c.answers) local.enqueue(a);
        ctx.settings.awinBaseUrl = local.baseUrl();
        // Written anew for each case, so a case that damaged the files does not spoil the next
        // one's check.
        previousRun();
        expectError([&] { awin.loadReport(ctx, inputs, awin); }, c.message);
        expectPreviousRunKept();
        // Never the token in a message.
        EXPECT_EQ(c.message.find("tok-SECRET"), std::string::npos);
    }
}

TEST_F(AwinReportTest, ACancelInTheSecondWindowStoresNothing) {
    server.enqueue(jsonAnswer("[" + transaction(1, "approved", "1") + "]"));
    // A named variable and not a temporary, since the fixture keeps only its address.
    std::function<bool(const Progress&)> second = [](const Progress& p) {
        return p.phase == Phase::Section && p.done == 2;
    };
    cancelAt = &second;
    previousRun();
    EXPECT_THROW(awin.loadReport(ctx, inputs, awin), Cancelled);
    expectPreviousRunKept();
    // The cancel comes with the progress report of section 2, before that window is requested, so
    // the server has seen only the first.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AwinReportTest, ThePublisherIdAndTokenAreCheckedBeforeAnyRequest) {
    // With an answer waiting, a request sent too early would succeed, and the missing error would
    // show it.
    server.enqueue(jsonAnswer("[]"));
    // Each row breaks one rule and keeps the rest valid, so its message can come only from that
    // check. A line break in the token would end the Authorization line early, which is why such
    // characters are refused.
    const struct {
        ReportInputs in;
        std::string message;
    } kCases[] = {
        {{"18906a", "t", "2024-01-01", "2024-01-02"},
         "Die Publisher-ID von Awin besteht nur aus Ziffern (\"18906a\" ist keine)."},
        {{"", "t", "2024-01-01", "2024-01-02"}, "Die Publisher-ID von Awin besteht nur aus Ziffern (\"\" ist keine)."},
        {{"1", "", "2024-01-01", "2024-01-02"}, "Bitte das API-Token von Awin ins Passwortfeld eintragen."},
        {{"1", "a\r\nX-Evil: 1", "2024-01-01", "2024-01-02"},
         "Das API-Token von Awin enthält unzulässige Zeichen (Leerzeichen oder Umlaute)."},
        {{"1", "t", "2024-01-05", "2024-01-02"}, "Der Zeitraum endet vor seinem Beginn."},
    };
    for (const auto& c : kCases) expectError([&] { awin.loadReport(ctx, c.in, awin); }, c.message);
    // Looked at once after the loop: none of the five cases may have sent anything.
    EXPECT_TRUE(server.requests().empty());
}

TEST(AwinWindows, PeriodsAreCutIntoWindowsOfAtMost31Days) {
    // Writes a blank after each window, the last one too, which is why the expected texts end in
    // one.
    const auto text = [](const std::vector<AwinWindow>& ws) {
        std::string s;
        for (const auto& w : ws) s += DateToFieldText(w.first) + ".." + DateToFieldText(w.last) + " ";
        return s;
    };
    // Both ends belong to the window, so 1 to 31 January is one full window and 1 February opens a
    // second. Windows run by days, not by months: from 15 December the first ends on 14 January.
    EXPECT_EQ(text(awinWindows({2024, 1, 1}, {2024, 1, 1})), "2024-01-01..2024-01-01 ");
    EXPECT_EQ(text(awinWindows({2024, 1, 1}, {2024, 1, 31})), "2024-01-01..2024-01-31 ");
    EXPECT_EQ(text(awinWindows({2024, 1, 1}, {2024, 2, 1})), "2024-01-01..2024-01-31 2024-02-01..2024-02-01 ");
    EXPECT_EQ(text(awinWindows({2023, 12, 15}, {2024, 3, 1})),
              "2023-12-15..2024-01-14 2024-01-15..2024-02-14 2024-02-15..2024-03-01 ");
    // A period that ends before it begins gives no windows and no error here; the German message
    // for it comes from loadReport.
    EXPECT_TRUE(awinWindows({2024, 1, 2}, {2024, 1, 1}).empty());
}

}  // namespace
}  // namespace zelminor::test
