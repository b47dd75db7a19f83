#include "report/HtmlExport.h"

#include <array>
#include <string>

namespace zelminor {

namespace {

constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {'&', '<', '>', '"'}) special[c] = true;
    return special;
}();

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!kSpecial[static_cast<unsigned char>(text[i])]) continue;
        out.append(text, plain, i - plain);
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += "&quot;"; break;
        }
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
