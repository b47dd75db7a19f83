// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/HtmlExport.h"

namespace zelminor {
namespace {

// Checks the lines GridToHtmlTable makes from a table: one per cell, framed by row and table tags.
// This constant is the fixed opening of a cell line, to which the tests add the text they expect.
// setCell takes the column first and then the row.
const std::string kCell = "    <td align=\"left\" valign=\"top\">";

TEST(GridToHtmlTable, OneEmptyCellGivesFiveLines) {
    ResultTable t;
    t.setRowCount(1);
    t.setColumnCount(1);
    // Cells can be stored outside the counts; column 1 and row 1 lie just past this table of one
    // cell and must not be written.
    t.setCell(1, 0, "beyond the columns");
    t.setCell(0, 1, "beyond the rows");
    LineList out;
    // Must be gone afterwards: the export replaces what the list holds and does not append.
    out.addLine("left over from before");
    GridToHtmlTable(t, out);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"  <table>", "  <tr>", kCell + " </td>", "  </tr>", "  </table>"}));
}

TEST(GridToHtmlTable, RowsAndColumnsInOrderWithEscapedText) {
    ResultTable t;
    t.setRowCount(2);
    t.setColumnCount(2);
    t.setCell(0, 0, "Shop & Co <b>");
    t.setCell(1, 0, "\"zitiert\" 'so'");
    // Cell text is not taken for HTML, so an entity already in it has its ampersand escaped once
    // more. Cell (0, 1) is left unset and comes out as a space.
    t.setCell(1, 1, "Gartenmöbel &amp;");
    LineList out;
    GridToHtmlTable(t, out);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "  <table>",
                             "  <tr>",
                             kCell + "Shop &amp; Co &lt;b&gt;</td>",
                             kCell + "&quot;zitiert&quot; 'so'</td>",
                             "  </tr>",
                             "  <tr>",
                             kCell + " </td>",
                             kCell + "Gartenmöbel &amp;amp;</td>",
                             "  </tr>",
                             "  </table>",
                         }));
}

TEST(GridToHtmlTable, FontStyleTagsInFixedOrder) {
    struct Case {
        const char* name;
        FontStyle style;
        const char* text;
        std::string line;
    };
    // The flags are bold, italic and underline. The expected closing tags come in the same order
    // as the opening ones, not mirrored.
    const Case cases[] = {
        {"plain", {}, "x", kCell + "x</td>"},
        {"bold italic", {true, true, false}, "x", kCell + "<b><i>x</b></i></td>"},
        {"bold underline", {true, false, true}, "x", kCell + "<b><u>x</b></u></td>"},
        {"all three", {true, true, true}, "<x>", kCell + "<b><i><u>&lt;x&gt;</b></i></u></td>"},
        {"italic on empty", {false, true, false}, "", kCell + "<i> </i></td>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultTable t;
        t.setRowCount(1);
        t.setColumnCount(1);
        t.setCell(0, 0, c.text);
        LineList out;
        GridToHtmlTable(t, out, c.style);
        // Has to stop on a wrong count, since the next line reads lines[2], the one cell's line
        // after the table and row tags.
        ASSERT_EQ(out.lines.size(), 5u);
        EXPECT_EQ(out.lines[2], c.line);
    }
}

}  // namespace
}  // namespace zelminor
