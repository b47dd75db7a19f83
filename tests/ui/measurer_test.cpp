// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include <string>
#include <vector>

#include "report/AutoSize.h"
#include "ui/GridMeasurer.h"
#include "ui/ProgramStart.h"

namespace zelminor::test {
namespace {

std::string utf8(char32_t c) { return QString(QChar(static_cast<char16_t>(c))).toStdString(); }

// Every printable character of Windows-1252, as UTF-8.
std::vector<std::string> windows1252Characters() {
    std::vector<std::string> characters;
    for (char32_t c = 0x20; c < 0x7F; ++c) characters.push_back(utf8(c));
    for (char32_t c : {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
                       0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
                       0x0161, 0x203A, 0x0153, 0x017E, 0x0178})
        characters.push_back(utf8(c));
    for (char32_t c = 0xA0; c <= 0xFF; ++c) characters.push_back(utf8(c));
    return characters;
}

TEST(ProgramFont, IsTahomaElevenPixelsHighWhenTheFontFileIsThere) {
    if (!programFontIsTahoma()) GTEST_SKIP() << "no Tahoma on this machine; the program uses the default family";
    const QFontInfo info(programFont());
    EXPECT_EQ(info.family(), "Tahoma");
    EXPECT_EQ(info.pixelSize(), 11);
}

class GridMeasurerTest : public ::testing::Test {
protected:
    GridMeasurer measurer{programFont()};
    QFontMetrics reference{measurer.font()};
    int qtWidth(const std::string& text) const { return reference.horizontalAdvance(QString::fromStdString(text)); }
};

// The fast path must give exactly what Qt measures for the whole text:
// neighbours (kerning), long runs (rounding) and texts it leaves to Qt.
TEST_F(GridMeasurerTest, EqualsQtForEveryPairOfCharactersAndLongRuns) {
    const auto characters = windows1252Characters();
    int mismatches = 0;
    for (const auto& a : characters) {
        for (const auto& b : characters) {
            const std::string pair = a + b;
            if (measurer.textWidth(pair) != qtWidth(pair) && ++mismatches < 10)
                ADD_FAILURE() << "pair \"" << pair << "\": " << measurer.textWidth(pair) << " vs " << qtWidth(pair);
        }
        std::string run;
        for (int i = 0; i < 60; ++i) run += a;
        EXPECT_EQ(measurer.textWidth(run), qtWidth(run)) << "run of \"" << a << "\"";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GridMeasurerTest, EqualsQtOnReportTexts) {
    const std::vector<std::string> samples{
        "", " ", "affiliate", "Affiliate-Programm", "Grafik", "Provision offiziell", "Gartenmöbel Müller", "Straßenbahn", "ges.Prov", "194,5", "AVATAR WAVE Toyota",
        "„Zitat“ – 12,50 € … ‰", "ÄÖÜäöüß ÀÉÎÕÜ àéîõü ÿ",
        "tab\there",           // control character: measured whole
        "e\u0301t\u00e9",      // combining accent
        "日本語 текст",          // beyond Latin
        "\xFF\xFE broken",     // invalid UTF-8
        "soft\u00ADhyphen",
    };
    for (const auto& text : samples) {
        SCOPED_TRACE(text);
        EXPECT_EQ(measurer.textWidth(text), qtWidth(text));
        EXPECT_EQ(measurer.textWidth(text), measurer.measuredWhole(text));
    }
}

// The column sizing measures on helper threads what the measurer allows
// there and the rest here: the widths of the window thread alone.
TEST_F(GridMeasurerTest, ColumnSizingOnHelperThreadsGivesTheWidthsOfOneThread) {
    struct OnOneThread final : TextMeasurer {
        explicit OnOneThread(const GridMeasurer& m) : inner(m) {}
        int textWidth(std::string_view text) const override { return inner.textWidth(text); }
        const GridMeasurer& inner;
    };
    // Mostly texts of standalone characters; now and then one Qt measures whole, the widest of its column.
    const std::vector<std::string> texts{"Gartenmöbel Müller", "„Zitat“ – 12,50 €", "WWWWWWWWWW", "iiiiiiiiiiiiiiiiiiiiii", ""};
    const std::vector<std::string> whole{"e\u0301\u0301\u0301 WWWWWWWWWWWWWWWWWWWW", "日本語 текст 日本語 日本語 текст",
                                         "tab\tWWWWWWWWWWWWWWWWWWWWWWWWWW"};
    ResultTable parallel, serial;
    for (ResultTable* t : {&parallel, &serial}) {
        t->setRowCount(140000);
        t->setColumnCount(3);
    }
    for (int r = 0; r < 140000; ++r)
        for (int c = 0; c < 3; ++c) {
            const std::string& text = r % 9973 == 17 * c ? whole[static_cast<std::size_t>(c)]
                                                         : texts[static_cast<std::size_t>(r * 7 + c * 3 + r / 1000) % texts.size()];
            parallel.setCell(c, r, text);
            serial.setCell(c, r, text);
        }
    AutoSizeColumns(parallel, 40, measurer);
    AutoSizeColumns(serial, 40, OnOneThread(measurer));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(parallel.columnWidth(c), serial.columnWidth(c)) << c;
}

}  // namespace
}  // namespace zelminor::test
