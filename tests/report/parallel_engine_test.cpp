// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel and one-pass forms of the engine against the plain forms
// they replace: same lines, same cells, same bytes, same widths, same sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "report/Amount.h"
#include "report/AutoSize.h"
#include "report/Fields.h"
#include "report/HtmlExport.h"
#include "report/Import.h"
#include "report/SuperclixReport.h"
#include "text/Error.h"
#include "text/LineBlocks.h"
#include "text/TextFile.h"
#include "tests/support/CentsText.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {
namespace {

// Compares the block-wise and parallel code for import, HTML export, column sizing, totals and
// amount parsing with simpler ways to the same result. Both sides get the same input and must
// agree exactly, and the inputs are large, or cut small, so that the work crosses block borders.
// Failures count as results too: an import or a sum that stops must do so at the expected row or
// step. Random data come from fixed seeds, so a failing run can be repeated.
std::vector<std::string> linesByBlocks(const std::filesystem::path& file, std::size_t blockSize) {
    std::vector<std::string> lines;
    LineBlockReader reader(file, blockSize);
    ByteBlock block;
    std::string converted;
    // Lines are copied into strings, since a view may point into block or converted, and both are
    // reused in the next round.
    while (reader.next(block))
        forEachLine(block.view(), reader.ansi(), converted, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The reference for linesByBlocks: the plain line reader, which takes no block size.
std::vector<std::string> linesOneByOne(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    readTextLines(file, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(LineBlocks, CutAnywhereGiveTheLinesOfTheLineReader) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"crlf", "eins;zwei\r\ndrei\r\n\r\nvier"},
        {"lone cr and lf cr", "a\rb\n\rc\r\r\nd\n"},
        {"cr at the end", "abc\r"},
        {"nul ends the text", "a\r\nb\0c\r\nd\r\n"},
        {"nul after line end", std::string("a\r\n\0b", 5)},
        {"ansi umlauts and euro", "Gartenm\xF6" "bel\r\n\x80 5\r\n\x81\x9F"},
        {"utf-8 mark, invalid bytes", "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\r\n\xFF x\r\n"},
        {"one long line", std::string(200, 'x') + "\r\n" + std::string(90, 'y')},
        {"lines longer than a read", "a\r\n" + std::string(5000, 'x') + "\r\nb\r" + std::string(9000, 'y') + "\n"},
        {"line ends at every offset", "a\r\nbb\r\nccc\r\ndddd\r\n\r\r\n\n\re\r\nfffffffffffffffffff\r\r\ng\n\n"},
        {"nul in a later block", std::string(40, 'x') + "\r\n" + std::string(30, 'y') + std::string("\0z\r\nw", 5)},
        {"only line ends", "\r\n\n\r\r\n"},
        {"empty", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / "f.txt", c.bytes);
        // Read once per file, as it does not depend on the block size.
        const auto expected = linesOneByOne(dir / "f.txt");
        // Every cut of the first blocks: inside a CR LF, right after one, inside a long line.
        std::vector<std::size_t> blockSizes = {64, 1 << 19};
        // Sizes 16 to 47 move the first border one byte at a time. The 512 KiB already in the list
        // is larger than these files, so there is also a run without cuts.
        for (std::size_t size = 16; size < 48; ++size) blockSizes.push_back(size);
        for (std::size_t blockSize : blockSizes) {
            SCOPED_TRACE(blockSize);
            EXPECT_EQ(linesByBlocks(dir / "f.txt", blockSize), expected);
        }
    }
}

// Rows enough for several blocks of the import and of the HTML, with texts
// that need converting, escaping and quoting.
std::string bigReport(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
        // The quoted field holds a semicolon, so cutting at every semicolon would give wrong
        // fields. The literal is broken after \xF6 because the b of "bel" would be read as another
        // hex digit.
        out += std::to_string(i) + ";" + (i % 3 ? "offen" : "freigegeben") + ";\"Gartenm\xF6" "bel; & <M\xFC" "ller>\";";
        // Row 123 gives 123 % 97 = 26 and 123 % 10 = 3, so "26,35".
        out += std::to_string(i % 97) + "," + std::to_string(i % 10) + "5;";
        // The quotes around zitat come after the \x80 and so are not first in the field, which
        // keeps them plain text. Five fields and eight more semicolons make the required 13.
        out += std::string(static_cast<std::size_t>(i % 7), 'x') + (i % 11 ? "" : "\x80\"zitat\"") + ";;;;;;;;\r\n";
    }
    return out;
}

TEST(ParallelImport, SameRowsAndFailuresAsLineByLine) {
    TempDir dir;
    // Fills rows 0 to 69999, so a line put after it is row 70000 and the failure comes late.
    const std::string good = bigReport(70000);
    // Every byte of these lines is two in UTF-8: the rows outgrow the room
    // a block first sets aside for them.
    std::string umlauts;
    for (int i = 0; i < 20000; ++i) {
        for (int f = 0; f < 13; ++f) umlauts += "\"\xE4\xF6\xFC\xC4\xD6\xDC\xDF\x80\";";
        umlauts += "\r\n";
    }
    struct Case {
        const char* name;
        std::string bytes;
        long long missing;  // -1: no failure
        // The last row that gets fields, or -1 when the import is complete.
        int shortRow;
    };
    const Case cases[] = {
        {"complete", good, -1, -1},
        {"short line deep inside", good + "a;b;c\r\n" + good, 3, 70000},
        {"empty line at the end", good + "\r\n", 0, 70000},
        {"rows twice their lines' size", umlauts, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / "r.csv", c.bytes);
        ResultTable table;
        // Tells only whether the import threw: it stays -1 if not, and the index itself is checked
        // through the message in the catch.
        long long missing = -1;
        try {
            importReportFile(table, dir / "r.csv", networkInfo(Network::Superclix).shape);
        } catch (const Error& e) {
            missing = c.missing;
            EXPECT_STREQ(e.what(), listIndexError(c.missing).what());
        }
        EXPECT_EQ(missing, c.missing);
        const auto lines = linesOneByOne(dir / "r.csv");
        // The row count is the number of lines in the file, even when the import stopped early.
        EXPECT_EQ(table.rowCount(), static_cast<int>(lines.size()));
        // Every stored row as the line splitter gives it, nothing after a short line.
        std::vector<std::string_view> fields;
        std::string scratch;
        // The short line's own fields are stored as well, so it counts here: with shortRow 70000,
        // rows 0 to 70000 are compared with their lines and the later ones must be empty.
        const int stored = c.shortRow < 0 ? static_cast<int>(lines.size()) : c.shortRow + 1;
        // Checks each row until just past the short line at 70000 and then one in 997, which keeps
        // the number of comparisons down.
        for (int r = 0; r < table.rowCount(); r += (r < 70010 ? 1 : 997)) {
            splitFields(lines[static_cast<std::size_t>(r)], fields, scratch);
            for (int col = 0; col < 13; ++col) {
                const std::string_view want =
                    r < stored && static_cast<std::size_t>(col) < fields.size() ? fields[static_cast<std::size_t>(col)] : "";
                ASSERT_EQ(table.cell(col, r), want) << "row " << r << " column " << col;
            }
        }
    }
}

TEST(GridToHtmlFile, SameBytesAsTheLineSinkAcrossBlocks) {
    ResultTable table;
    table.setRowCount(30000);
    table.setColumnCount(4);
    for (int r = 0; r < 30000; ++r) {
        table.setCell(0, r, std::to_string(r));
        // Each fifth row leaves column 1 unset, and column 3 is not set at all, so empty cells are
        // exported too.
        if (r % 5) table.setCell(1, r, "Gr\xC3\xBC\xC3\x9F" "e & <\"x\">");
        // The lone \xC3 is not valid UTF-8, and the cell has a line end of its own; both exports
        // must treat these bytes alike.
        if (r % 7 == 0) table.setCell(2, r, "\xE2\x82\xAC \xE4\xB8\xAD \xC3 broken\xF0\x9F\x98\x80\r\nzwei");
        table.setCell(4, r, "beyond the columns");
    }
    table.setCell(0, 30000, "beyond the rows");
    TempDir dir;
    for (const FontStyle style : {FontStyle{}, FontStyle{true, true, true}}) {
        SCOPED_TRACE(style.bold);
        FileLineSink lines(dir / "lines.html");
        GridToHtmlTable(table, lines, style);
        // Both outputs are committed before they are read back, and the second style replaces the
        // files of the first.
        lines.commit();
        AtomicFile direct(dir / "direct.html");
        GridToHtmlFile(table, direct, style);
        direct.commit();
        EXPECT_EQ(readBytes(dir / "direct.html"), readBytes(dir / "lines.html"));
    }
}

// Wide 'W's, narrow everything else: the limit per byte is the 'W'.
class TwoWidths final : public TextMeasurer {
public:
    int textWidth(std::string_view text) const override {
        int w = 0;
        for (char c : text) w += c == 'W' ? 9 : 4;
        return w;
    }
    // Must not be less than textWidth, or a wide text could be passed over: "iW" measures 4 + 9 =
    // 13, and its limit is 2 * 9 = 18.
    int widthLimit(std::size_t bytes) const override { return static_cast<int>(bytes) * 9; }
    // Blocks of rows in parallel; texts with a 'Q' only on the calling thread.
    bool widthOnAnyThread(std::string_view text, int& width) const override {
        // Returning false says the text was not measured and leaves width as it was, so the caller
        // has to turn to textWidth.
        if (text.find('Q') != std::string_view::npos) return false;
        width = textWidth(text);
        return true;
    }
};

// The same measurer without a limit: every text is measured.
class TwoWidthsMeasuringAll final : public TextMeasurer {
public:
    // Only the width comes from the inner measurer. widthLimit and widthOnAnyThread are not
    // overridden, so the base class answers for them.
    int textWidth(std::string_view text) const override { return inner.textWidth(text); }
    TwoWidths inner;
};

TEST(AutoSizeColumns, PassingOverShortTextsKeepsTheWidths) {
    std::mt19937 random(7);
    ResultTable skipping, measuringAll;
    // Two tables with the same cells, because sizing changes the very widths that are compared.
    for (ResultTable* t : {&skipping, &measuringAll}) {
        t->setRowCount(200000);
        t->setColumnCount(3);
    }
    for (int r = 0; r < 200000; ++r)
        for (int c = 0; c < 3; ++c) {
            // Zero to eleven characters, of which about a quarter become 'W'.
            std::string text(random() % 12, 'i');
            for (auto& ch : text)
                if (random() % 4 == 0) ch = 'W';
            // Many such texts in column 1 (more than a block may leave for
            // later), and column 2's widest.
            if (c == 1 && r % 3 == 0) text.insert(0, "Q");
            // Rows 7, 50007, 100007 and 150007 measure 15 * 9 + 4 = 139, above the 99 that eleven
            // 'W's reach, so this column's width depends on texts that only the calling thread may
            // measure.
            if (c == 2 && r % 50000 == 7) text = std::string(15, 'W') + "Q";
            skipping.setCell(c, r, text);
            measuringAll.setCell(c, r, text);
        }
    AutoSizeColumns(skipping, 40, TwoWidths());
    AutoSizeColumns(measuringAll, 40, TwoWidthsMeasuringAll());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(skipping.columnWidth(c), measuringAll.columnWidth(c)) << c;
}

// Sums whose digits a double would make depend on the order of the
// additions, over enough rows for blocks on helper threads: the exact sums,
// as a plain loop over the cents gives them; an amount that does not read
// fails at the step that reads it.
TEST(SuperclixTotals, BlocksOnHelperThreadsGiveTheExactSums) {
    // Row 0 takes the header's place and stays empty, so the data are rows 1 to 99999.
    constexpr int kRows = 100000;
    // The index picks the sum: 0 to 2 go to sums[1] to sums[3], and "Offen" at 3 counts only in
    // the overall one.
    const char* const statuses[] = {"freigegeben", "offen", "storniert", "Offen"};
    struct Case {
        const char* name;
        int badRow;     // 0: none
        int badColumn;  // 4 commission, 5 revenue
        std::size_t totalsBefore;  // summary lines written before the failure
    };
    // The four commission totals are written before the revenue is read, so a bad revenue leaves 4
    // lines and a bad commission none.
    const Case cases[] = {
        {"all amounts read", 0, 0, 5},
        {"commission unreadable in a late block", 90001, 4, 0},
        {"revenue unreadable in a late block", 90001, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultTable table;
        table.setRowCount(kRows);
        table.setColumnCount(13);
        std::mt19937 random(3);
        // In order: overall, freigegeben, offen, storniert, revenue. The revenue reaches about
        // 5E16 cents, past 2^53 (about 9E15), up to which a double holds every whole number, but
        // well inside 64 bits.
        std::int64_t sums[5] = {};  // cents
        const RegionalSettings regional{","};
        for (int r = 1; r < kRows; ++r) {
            const int status = static_cast<int>(random() % 4);
            const std::int64_t euros = random() % 100000, cents = random() % 100;
            // The added zero keeps 5 cents as ",05"; ",5" would be 50 cents.
            const std::string commission = std::to_string(euros) + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
            const std::int64_t big = random() % 1000, tenth = random() % 10;
            // big counts tens of millions of euros and tenth single cents: 12 and 3 give
            // "120000000,03", which is 12 * 1000000000 + 3 cents.
            const std::string revenue = std::to_string(big) + "0000000,0" + std::to_string(tenth);
            table.setCell(1, r, statuses[status]);
            table.setCell(4, r, r == c.badRow && c.badColumn == 4 ? "x" : commission);
            table.setCell(5, r, r == c.badRow && c.badColumn == 5 ? "x" : revenue);
            // The amount that an "x" replaced is added here too. This does not disturb the check,
            // as the total it belongs to is not written in that case and so not compared.
            sums[0] += euros * 100 + cents;
            if (status < 3) sums[1 + status] += euros * 100 + cents;
            sums[4] += big * 1000000000 + tenth;
        }
        LineList summary;
        const FixedWidthMeasurer measurer;
        HttpClient http;
        ReportContext ctx{.appDir = {}, .regional = regional, .table = table, .summary = summary,
                          .measurer = measurer, .idHttp1 = http};
        try {
            AddSuperclixTotals(ctx);
            // Reached only if nothing was thrown, which is right just for the case without a bad
            // row.
            EXPECT_EQ(c.badRow, 0) << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), floatError("x").what());
        }
        const char* const labels[] = {"gesamte Provision: ", "freigegebene Provision: ", "offene Provision: ",
                                      "stornierte Provision: ", "generierter Umsatz: "};
        // Must stop on a wrong count, because the loop indexes labels and sums by the number of
        // lines.
        ASSERT_EQ(summary.lines.size(), c.totalsBefore);
        for (std::size_t i = 0; i < summary.lines.size(); ++i)
            EXPECT_EQ(summary.lines[i], labels[i] + centsAsTotal(sums[i]));
    }
}

TEST(ParseAmount, CommonAmountsReadAsTheFullConversion) {
    const RegionalSettings comma{","};
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // At most 15 digits, so the number without its comma stays below 2^53 and is exact in a
        // double.
        const std::uint64_t digits = random() % 1000000000000000ull;
        const int fraction = static_cast<int>(random() % 16);
        std::string text = std::to_string(digits);
        // The comma goes in only where a digit remains in front of it: 12345 with fraction 2
        // becomes "123,45", and with 5 or more it stays whole.
        if (fraction > 0 && static_cast<std::size_t>(fraction) < text.size()) text.insert(text.size() - fraction, ",");
        if (i % 3 == 0) text = "-" + text;
        std::string c = text;
        // from_chars reads a point whatever the locale, so the reference needs the comma replaced.
        std::replace(c.begin(), c.end(), ',', '.');
        double expected = 0;
        std::from_chars(c.data(), c.data() + c.size(), expected);
        const double got = parseAmount(text, comma);
        // Compares the bits, so a result one step off fails, and so does 0 in place of -0, which
        // == would let through.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
    }
}

}  // namespace
}  // namespace zelminor::test
