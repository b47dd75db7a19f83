// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/HtmlExport.h"

#include <algorithm>
#include <array>
#include <string>

#include "report/RowBlocks.h"
#include "text/EncodingDetail.h"
#include "text/LineBlocks.h"

namespace zelminor {

namespace {

// Writes a result table as an HTML fragment in two forms, text lines for a line sink or finished
// Windows-1252 bytes for a file. Both take the tags around a cell from CellFrame and the
// characters to escape from kSpecial, but each has its own escaping and row loop, so a change to
// the output has to be made in both. The file form estimates how many rows fill a block, lets
// helper threads format blocks with formatRows, and writes them in row order.
constexpr int kProgressRows = 1 << 15;

constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {'&', '<', '>', '"'}) special[c] = true;
    return special;
}();

// plain marks where the text not yet copied begins, so runs without special characters go over in
// one append. For "a<b" the loop adds "a" and the entity and sets plain to 2; the last append adds
// "b".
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

// Built once per export, because one style holds for the whole table; the file form's helper
// threads share it and only read it.
struct CellFrame {
    std::string start;  // "    <td ...>" and the style's opening tags
    std::string end;    // the closing tags, "</td>"
    explicit CellFrame(FontStyle style) : start("    <td align=\"left\" valign=\"top\">"), end() {
        if (style.bold) start += "<b>", end += "</b>";
        if (style.italic) start += "<i>", end += "</i>";
        if (style.underline) start += "<u>", end += "</u>";
        end += "</td>";
    }
};

// ---- The file form: Windows-1252 bytes formatted directly --------------

constexpr std::string_view kRowStart = "  <tr>\r\n";
constexpr std::string_view kRowEnd = "  </tr>\r\n";
// The longest form of one text byte: '"' as "&quot;".
constexpr std::size_t kMaxBytesPerTextByte = 6;
// Blocks of about this size, which the file writes without copying.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// No bounds check: the caller must have reserved the room, as formatRows does for a whole row at a
// time.
char* put(char* o, std::string_view s) {
    std::memcpy(o, s.data(), s.size());
    return o + s.size();
}

// The cell text escaped and converted to Windows-1252, as the line sink
// would convert the escaped line: the escaped characters are ASCII and end
// any broken UTF-8 sequence, so escaping and converting commute.
char* putCellText(char* o, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (!kSpecial[c]) {
                *o++ = static_cast<char>(c);
            } else {
                switch (c) {
                case '&': o = put(o, "&amp;"); break;
                case '<': o = put(o, "&lt;"); break;
                case '>': o = put(o, "&gt;"); break;
                default: o = put(o, "&quot;"); break;
                }
            }
            ++p;
            continue;
        }
        std::uint32_t cp;
        // A positive length means a decoded character; otherwise its negation is the number of
        // broken bytes to skip, which together become one '?'.
        const int len = detail::decodeUtf8(p, static_cast<std::size_t>(end - p), cp);
        if (len > 0) {
            // From 0xA0 to 0xFF the code point is the Windows-1252 byte itself, so "ä" (0xE4)
            // skips the lookup; a zero from the lookup becomes '?'.
            const unsigned char b = cp >= 0xA0 && cp <= 0xFF ? static_cast<unsigned char>(cp) : detail::ansiByte(cp);
            *o++ = b ? static_cast<char>(b) : '?';
            p += len;
        } else {
            *o++ = '?';
            p += -len;
        }
    }
    return o;
}

void formatRows(const ResultTable& table, const CellFrame& frame, int firstRow, int endRow, ByteBlock& out) {
    const int columns = table.columnCount();
    const std::size_t fixedPerCell = frame.start.size() + frame.end.size() + 3;  // + " " or nothing, CR LF
    out.offset = 0;
    out.size = 0;
    out.reserve(kBlockBytes + kBlockBytes / 4);
    for (int r = firstRow; r < endRow; ++r) {
        std::size_t need = kRowStart.size() + kRowEnd.size() + fixedPerCell * static_cast<std::size_t>(columns);
        // Each text byte is counted at its longest form, so the row is sure to fit and the writes
        // below need no checks; 10 bytes of text count as 60.
        for (int c = 0; c < columns; ++c) need += kMaxBytesPerTextByte * table.cell(c, r).size();
        // Growing by at least half keeps a run of long rows from reallocating each time.
        if (out.size + need > out.capacity)
            out.reserve(std::max(out.size + need, out.capacity + out.capacity / 2), out.size);
        // Taken anew for each row, since reserve may have moved the buffer.
        char* o = out.data.get() + out.size;
        o = put(o, kRowStart);
        for (int c = 0; c < columns; ++c) {
            const std::string_view text = table.cell(c, r);
            o = put(o, frame.start);
            if (text.empty()) *o++ = ' ';
            else o = putCellText(o, text);
            o = put(o, frame.end);
            *o++ = '\r';
            *o++ = '\n';
        }
        o = put(o, kRowEnd);
        out.size = static_cast<std::size_t>(o - out.data.get());
    }
}

}  // namespace

void GridToHtmlTable(const ResultTable& table, LineSink& target, FontStyle style, const ProgressObserver& progress) {
    const CellFrame frame(style);
    target.clear();
    target.addLine("  <table>");
    std::string line;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (r % kProgressRows == 0 && r > 0)
            reportProgress(progress,
                           {Phase::Html, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(table.rowCount())});
        target.addLine("  <tr>");
        for (int c = 0; c < table.columnCount(); ++c) {
            const std::string_view text = table.cell(c, r);
            line.assign(frame.start);
            if (text.empty()) line += ' ';
            else appendEscaped(line, text);
            line += frame.end;
            target.addLine(line);
        }
        target.addLine("  </tr>");
    }
    target.addLine("  </table>");
}

void GridToHtmlFile(const ResultTable& table, AtomicFile& file, FontStyle style, const ProgressObserver& progress) {
    const CellFrame frame(style);
    const int rows = table.rowCount();
    const auto total = static_cast<std::uint64_t>(rows);

    // How many rows make a block: the first rows tell.
    std::size_t sample = 0;
    const int sampleRows = std::min(rows, 64);
    for (int r = 0; r < sampleRows; ++r)
        for (int c = 0; c < table.columnCount(); ++c) sample += table.cell(c, r).size();
    // An estimate only: escaping isn't counted, and later rows may be longer than the sample.
    // formatRows grows the block where it falls short.
    const std::size_t perRow = kRowStart.size() + kRowEnd.size() +
                               (frame.start.size() + frame.end.size() + 3) *
                                   static_cast<std::size_t>(table.columnCount()) +
                               sample / static_cast<std::size_t>(std::max(sampleRows, 1));
    // Five unstyled columns with 73 bytes of text a row come to 300 bytes, so 1048576 / 300 + 1 =
    // 3496 rows. The upper limit keeps very short rows from making blocks so long that progress is
    // seldom told.
    const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(kBlockBytes / perRow + 1, 1, kProgressRows));

    // No discard() of the fresh file: on ext4 a file truncated to nothing and
    // written anew is flushed to disk on close, which costs more than the
    // whole export.
    file.writeBytes("  <table>\r\n");
    // The helpers read table and frame by reference, so neither may change until this call
    // returns; each formatRows call writes only to the block it is given.
    writeRowsInBlocks<ByteBlock>(
        rows, rowsPerBlock,
        [&](int firstRow, int endRow, ByteBlock& bytes) { formatRows(table, frame, firstRow, endRow, bytes); },
        [&](const ByteBlock& bytes, int endRow) {
            file.writeBytes(bytes.view());
            reportProgress(progress, {Phase::Html, static_cast<std::uint64_t>(endRow), total});
        });
    file.writeBytes("  </table>\r\n");
}

}  // namespace zelminor
