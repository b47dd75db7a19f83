// SPDX-License-Identifier: GPL-3.0-or-later
// What the history reads out of a report's cells: amounts, dates, statuses,
// and where the columns stand in both networks' layouts.
#include <gtest/gtest.h>

#include "history/merge/TransactionFields.h"
#include "tests/support/CaseName.h"
#include "tests/support/ReportTable.h"

namespace zelminor {
namespace {

using test::PrintTo;

// Runs tables of cell texts through the readers for cents, days and statuses, prints cents as euro
// text, and looks up which column each field gets from a report's header. Amounts are whole cents
// and days are counted from 1970-01-01, so the expectations are exact integers. parseCents() gives
// a value or nothing, while readCents() also accepts finer fractions and exponents and says
// whether it rounded. A cell that can't be read is expected as nullopt, which keeps it apart from
// a real zero. The column cases import a report that has a header but no rows, then ask for the
// positions.
struct CentsCase {
    const char* name;
    const char* cell;
    // nullopt means the cell must be refused. It is not the same as 0, which would be a valid
    // amount.
    std::optional<std::int64_t> cents;
};

class Cents : public ::testing::TestWithParam<CentsCase> {};

TEST_P(Cents, ReadLenientlyAndNeverGuessed) {
    // The comma is the decimal sign here, so a dot can only group thousands: "1.234,56" is 123456
    // cents.
    EXPECT_EQ(parseCents(GetParam().cell, RegionalSettings{","}), GetParam().cents);
}

// parseCents() doesn't round. "1,230" is 123 because its third decimal is zero, but "1,234" has a
// fraction of a cent and gives nothing. The three escaped bytes are the euro sign in UTF-8.
INSTANTIATE_TEST_SUITE_P(Cells, Cents,
                         ::testing::Values(CentsCase{"comma", "12,50", 1250}, CentsCase{"one_decimal", "3,5", 350},
                                           CentsCase{"whole", "7", 700},
                                           CentsCase{"thousands_and_euro", "1.234,56 \xE2\x82\xAC", 123456},
                                           CentsCase{"eur_and_spaces", " EUR 99,99 ", 9999},
                                           CentsCase{"negative", "-0,01", -1},
                                           CentsCase{"zero_third_decimal", "1,230", 123},
                                           CentsCase{"fraction_of_a_cent", "1,234", std::nullopt},
                                           CentsCase{"empty", "", std::nullopt},
                                           CentsCase{"text", "n/a", std::nullopt},
                                           CentsCase{"two_separators", "1,2,3", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    const char* cell;
    std::optional<std::int64_t> cents;
    // True when a fraction of a cent was lost, even if the result is zero: "2,5E-3" is a quarter
    // of a cent, reads as 0 and still counts as rounded. It stays false when there is no value at
    // all.
    bool rounded;
};

class ReadCents : public ::testing::TestWithParam<ReadCase> {};

// What the report's totals read, the history reads to the same value, to the
// cent; its own lenient forms besides.
TEST_P(ReadCents, AsTheTotalsReadThemThenLeniently) {
    // A text that parseCents() refuses for its third decimal gets a value here, so a caller has to
    // look at rounded to learn that the amount isn't exact.
    const CentsReading r = readCents(GetParam().cell, RegionalSettings{","});
    EXPECT_EQ(r.cents, GetParam().cents);
    EXPECT_EQ(r.rounded, GetParam().rounded);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ReadCents,
    ::testing::Values(ReadCase{"usual", "12,50", 1250, false}, ReadCase{"lone_separator_fraction", "+,5", 50, false},
                      ReadCase{"third_decimal_half_up", "12,345", 1235, true},
                      ReadCase{"third_decimal_down", "12,344", 1234, true},
                      ReadCase{"negative_half_away_from_zero", "-12,345", -1235, true},
                      ReadCase{"half_a_cent", "0,005", 1, true}, ReadCase{"a_quarter_cent", "2,5E-3", 0, true},
                      ReadCase{"exponent", "1e5", 10000000, false},
                      ReadCase{"exponent_with_decimals", "1,23456E2", 12346, true},
                      ReadCase{"zero_decimals_beyond_cents", "1,230", 123, false},
                      ReadCase{"lenient_thousands_and_euro", "1.234,56 \xE2\x82\xAC", 123456, false},
                      ReadCase{"lenient_eur", " EUR 99,99 ", 9999, false},
                      ReadCase{"past_64_bits", "1E30", std::nullopt, false},
                      ReadCase{"too_many_digits", "99999999999999999,99", std::nullopt, false},
                      ReadCase{"empty", "", std::nullopt, false}, ReadCase{"text", "n/a", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cents, FollowTheRegionalDecimalPoint) {
    // With a dot as the decimal sign the roles swap and the comma groups thousands, so the result
    // equals that of "1.234,56" under the comma setting.
    EXPECT_EQ(parseCents("1,234.56", RegionalSettings{"."}), 123456);
    EXPECT_EQ(parseCents("12.5", RegionalSettings{"."}), 1250);
}

TEST(Days, TheFourFormsAndNothingElse) {
    // The reference day for the four accepted forms. A time after the date is checked but doesn't
    // change the day.
    const std::int32_t d = daysFromCivil(2024, 3, 17);
    EXPECT_EQ(dayText(d), "2024-03-17");
    for (const char* text : {"17.03.2024", "17.03.2024 14:22", "2024-03-17", "2024-03-17 14:22:05"})
        EXPECT_EQ(parseDay(text), d) << text;
    // The shape is strict and the date must exist: unpadded days or months, 30 February, 29
    // February in a year that isn't a leap year, a "T" before the time and hour 25 are all refused
    // instead of being corrected.
    for (const char* text : {"", "2024-3-17", "17.3.2024", "2024-02-30", "2023-02-29", "2024-03-17T14:22:05",
                             "2024-03-17 25:00:00", "heute"})
        EXPECT_EQ(parseDay(text), std::nullopt) << text;
    // The counterpart to the refused 2023-02-29: 2024 is a leap year, so the same day is valid.
    EXPECT_EQ(parseDay("2024-02-29"), daysFromCivil(2024, 2, 29));
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
}

TEST(Statuses, MapToTheThreeWordsAndKeepTheReportsOwn) {
    const StatusWords superclix = networkInfo(Network::Superclix).statusWords;
    const StatusWords adcell = networkInfo(Network::Adcell).statusWords;
    struct {
        // Refers to the two local copies above, so they have to stay alive as long as the table is
        // used.
        const StatusWords& words;
        const char* cell;
        std::uint8_t code;
        // The report's own spelling, kept when the code's standard word would not give it back.
        // "offen" needs nothing kept, "Offen" does, and so does Adcell's "bestätigt", because the
        // approved code reads as "freigegeben".
        const char* kept;
    } cases[] = {
        {superclix, "freigegeben", kApproved, ""},  {superclix, "offen", kOpen, ""},
        {superclix, "Offen", kOpen, "Offen"},       {superclix, "storniert", kCancelled, ""},
        {superclix, "in Prüfung", kOtherStatus, "in Prüfung"},
        {adcell, "bestätigt", kApproved, "bestätigt"}, {adcell, "BESTÄTIGT", kApproved, "BESTÄTIGT"},
        {adcell, "offen", kOpen, ""},               {adcell, "abgelehnt", kCancelled, "abgelehnt"},
    };
    for (const auto& c : cases) {
        // Matching ignores case, also for umlauts ("BESTÄTIGT"). A word the network's list doesn't
        // have becomes kOtherStatus and survives through its kept text.
        const MappedStatus s = mapStatus(c.words, c.cell);
        EXPECT_EQ(s.code, c.code) << c.cell;
        EXPECT_EQ(s.word, c.kept) << c.cell;
    }
}

TEST(Euros, GermanDigitsAndSign) {
    // Cents are padded to two digits, so 5 prints as "0,05 €". The sign stands before the first
    // group, and each further three digits get a dot.
    EXPECT_EQ(euroText(123450), "1.234,50 €");
    EXPECT_EQ(euroText(5), "0,05 €");
    EXPECT_EQ(euroText(-100000000), "-1.000.000,00 €");
}

struct LayoutCase {
    const char* name;
    Network network;
    const char* header;
    // Positions count from 0, and -1 stands for a column the report doesn't have.
    TransactionColumns expected;
};

class Columns : public ::testing::TestWithParam<LayoutCase> {};

// The fallback replaces the layout as a whole and doesn't fill single gaps. The public Adcell
// layout has the number in column 0, yet the demo's Adcell header, whose other names are known,
// must give -1 for it.
TEST_P(Columns, FoundByTheHeaderWithTheLayoutAsFallback) {
    const test::TempDir dir;
    // The header line alone makes the report, so the positions can't come from looking at values
    // in the rows.
    const ResultTable table = test::importedReport(dir.path(), GetParam().network, std::string(GetParam().header) + "\r\n");
    const TransactionColumns got = findTransactionColumns(table, networkInfo(GetParam().network));
    const TransactionColumns& want = GetParam().expected;
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.program, want.program);
    EXPECT_EQ(got.subId, want.subId);
    EXPECT_EQ(got.commission, want.commission);
    EXPECT_EQ(got.revenue, want.revenue);
}

// Similar names must not be mixed up: in the demo's Superclix header "Datum" (2) is the date
// although "Klickdatum" and "Bestelldatum" follow, and "Programm" (6) is taken, not "Programm-ID"
// (7).
INSTANTIATE_TEST_SUITE_P(
    Layouts, Columns,
    ::testing::Values(
        // The benchmark's generator: date first, order number in 3.
        LayoutCase{"generated", Network::Superclix,
                   "Datum;Status;Programm;Bestell-ID;Provision (EUR);Umsatz (EUR);SubID;Klickdatum;Werbemittel;Art;"
                   "Programm-ID;Bemerkung;",
                   {.number = 3, .status = 1, .date = 0, .program = 2, .subId = 6, .commission = 4, .revenue = 5}},
        // The demo service's Superclix export.
        LayoutCase{"demo_superclix", Network::Superclix,
                   "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;"
                   "Bemerkung;",
                   {.number = 0, .status = 1, .date = 2, .program = 6, .subId = 8, .commission = 4, .revenue = 5}},
        // The demo's Adcell report has no number column: its rows are keyed by their lines.
        LayoutCase{"demo_adcell", Network::Adcell,
                   "Datum;Programm;Status;Klicks;Views;Leads;Sales;Storno;Umsatz;Provision;SubID;",
                   {.number = -1, .status = 2, .date = 0, .program = 1, .subId = 10, .commission = 9, .revenue = 8}},
        // A header of names the history does not know: the public layout.
        LayoutCase{"unknown_header", Network::Superclix, "a;b;c;d;e;f;g;h;i;j;k;l;",
                   {.number = 0, .status = 1, .date = 7, .program = 3, .subId = 2, .commission = 4, .revenue = 5}},
        LayoutCase{"adcell_public", Network::Adcell, "x;x;x;x;x;x;x;x;x;x;x;",
                   {.number = 0, .status = 7, .date = 1, .program = 3, .subId = 6, .commission = 9, .revenue = 8}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelminor
