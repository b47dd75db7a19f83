#include "report/HtmlExport.h"

#include <string>

namespace zelminor {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain);
}

}  // namespace

void GridToHtmlTable(const ResultTable& table, LineSink& target, FontStyle style) {
    std::string open, close;
    if (style.bold) open += "<b>", close += "</b>";
    if (style.italic) open += "<i>", close += "</i>";
    if (style.underline) open += "<u>", close += "</u>";
    const std::string cellStart = "    <td align=\"left\" valign=\"top\">" + open;
    const std::string cellEnd = close + "</td>";

    target.clear();
    target.addLine("  <table>");
    std::string line;
    for (int r = 0; r < table.rowCount(); ++r) {
        target.addLine("  <tr>");
        for (int c = 0; c < table.columnCount(); ++c) {
            const std::string_view text = table.cell(c, r);
            line.assign(cellStart);
            if (text.empty())
                line += ' ';
            else
                appendEscaped(line, text);
            line += cellEnd;
            target.addLine(line);
        }
        target.addLine("  </tr>");
    }
    target.addLine("  </table>");
}

}  // namespace zelminor
