// SPDX-License-Identifier: GPL-3.0-or-later
// A table through the cells' reading and the XLSX sheet "Bericht", the
// sheet's XML read back out of the file: characters XML allows only, no
// formula anywhere, and cell by cell in the table's order an amount as its
// euros, a date as its serial day and every other non-empty cell as a string
// of its text. The first input byte picks the network (or none) and the
// decimal separator; the rest is a table (see tableFromText) of UTF-8 text,
// as the import makes it.
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "export/XlsxExport.h"
#include "text/Encoding.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace zelminor;

// Reads a little-endian number of up to four bytes, from its highest byte down: 50 4B 01 02 gives
// 0x02014b50. The bounds test here covers every header field zipMember reads.
std::uint32_t le(std::string_view s, std::size_t at, int bytes) {
    if (at + static_cast<std::size_t>(bytes) > s.size()) fuzz::fail("zip structure past the end of the file");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// One stored or deflated member of a zip file, found through its central directory.
std::string zipMember(std::string_view zip, std::string_view name) {
    // The end record closes the file, so the search runs backwards; the same four bytes could also
    // occur earlier, inside packed data. Its fields at 10 and 16 are the number of entries and the
    // offset of the directory.
    const std::size_t end = zip.rfind("PK\x05\x06");
    if (end == zip.npos) fuzz::fail("no end of the zip's central directory");
    std::size_t at = le(zip, end + 16, 4);
    for (std::uint32_t n = le(zip, end + 10, 2); n > 0; --n) {
        if (le(zip, at, 4) != 0x02014b50) fuzz::fail("broken central directory");
        const std::uint32_t method = le(zip, at + 10, 2), packed = le(zip, at + 20, 4), size = le(zip, at + 24, 4);
        const std::uint32_t nameLength = le(zip, at + 28, 2), local = le(zip, at + 42, 4);
        // Reading the field at 42 has already shown that at + 46 is not past the end, so substr
        // cannot throw.
        if (zip.substr(at + 46, nameLength) == name) {
            // The data follows the local header: 30 fixed bytes, then a name and an extra field.
            // Their lengths come from the local header itself, since its extra field may differ in
            // length from the directory's.
            const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            if (data + packed > zip.size()) fuzz::fail("zip member past the end of the file");
            if (method == 0) return std::string(zip.substr(data, packed));
            std::string out(size, '\0');
            z_stream z{};
            // Negative window bits select raw deflate; a zip member has no zlib header or checksum
            // around its data.
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = size;
            // The output buffer has the full declared size, so one call with Z_FINISH must reach
            // the end of the stream. The total_out test then catches a member that inflates to
            // less than its header declares.
            const int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (rc != Z_STREAM_END || z.total_out != size) fuzz::fail("zip member does not inflate");
            return out;
        }
        // A directory entry is 46 fixed bytes followed by its name, extra field and comment, so
        // all three lengths are needed to reach the next one.
        at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    // No return follows, so this relies on fuzz::fail not returning.
    fuzz::fail("zip member missing", name);
}

// XML character data with its five entities and Excel's _xHHHH_ escapes undone.
std::string unescaped(std::string_view xml) {
    // The text is undone in a single pass and the output is not read again: "&amp;lt;" becomes
    // "&lt;" and not "<".
    std::string out;
    for (std::size_t i = 0; i < xml.size();) {
        static constexpr std::string_view kEntities[][2] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
        bool done = false;
        for (const auto& [entity, text] : kEntities)
            if (xml.substr(i, entity.size()) == entity) out += text, i += entity.size(), done = true;
        unsigned code = 0;
        // An escape is seven characters long, as in "_x000B_", which gives code 11. from_chars
        // must stop exactly at the closing underscore, so all four characters between have to be
        // hex digits; anything else is copied as plain text.
        if (!done && xml.substr(i, 2) == "_x" && i + 7 <= xml.size() && xml[i + 6] == '_' &&
            std::from_chars(xml.data() + i + 2, xml.data() + i + 6, code, 16).ptr == xml.data() + i + 6) {
            out += static_cast<char>(code);  // the escapes stand for control characters only
            i += 7;
        } else if (!done) {
            out += xml[i++];
        }
    }
    return out;
}

std::string between(std::string_view s, std::string_view open, std::string_view close) {
    // A missing opening mark also leaves e at npos, so the one test below covers both marks.
    const std::size_t b = s.find(open), e = b == s.npos ? s.npos : s.find(close, b + open.size());
    if (e == s.npos) fuzz::fail("cell without its value", s);
    return std::string(s.substr(b + open.size(), e - b - open.size()));
}

// Column letters count in base 26 without a zero, hence the c - 1 in each step. Column 25 starts
// as c = 26 and gives "Z"; column 26 starts as 27, gives 'A', goes on with 26 / 26 = 1 and gives
// another 'A', so "AA". Rows count from 1 in the sheet and from 0 in the table.
std::string cellName(int column, int row) {
    std::string letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

void checkNumber(std::string_view xml, double wanted) {
    const std::string v = between(xml, "<v>", "</v>");
    double got = 0;
    // The whole value must parse: a decimal comma would stop from_chars early and fail. The
    // tolerance is 1e-9 up to an amount of 1 and grows in proportion above it, as a double's
    // rounding does.
    if (std::from_chars(v.data(), v.data() + v.size(), got).ptr != v.data() + v.size() ||
        std::fabs(got - wanted) > 1e-9 * std::fmax(1, std::fabs(wanted)))
        fuzz::fail("number cell is not the cell's", v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const NetworkInfo* network = mode % 3 == 0   ? nullptr
                                 : mode % 3 == 1 ? &networkInfo(Network::Superclix)
                                                 : &networkInfo(Network::Adcell);
    const RegionalSettings regional{mode & 4 ? "." : ","};
    // Without a network the top three bits of the mode byte choose 1 to 8 columns.
    const int columns = network ? network->shape.columns : 1 + static_cast<int>(mode >> 5);
    std::string text = sanitizeUtf8({reinterpret_cast<const char*>(data + 1), size - 1});
    std::erase(text, '\0');  // the import ends a report at a NUL byte: no cell holds one
    const ResultTable table = fuzz::tableFromText(text, columns);
    const ReportCells cells(table, network, regional);

    const auto file = fuzz::scratchFolder() / "export.xlsx";
    writeReportSheetXlsx(file, table, cells);
    std::ifstream in(file, std::ios::binary);
    const std::string zip{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string sheet = zipMember(zip, "xl/worksheets/sheet1.xml");

    // The cast keeps the bytes of multi-byte UTF-8 characters, negative where char is signed, from
    // counting as control characters.
    for (const char c : sheet)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            fuzz::fail("a character XML does not allow");
    // A '<' in a cell's text has to be escaped in XML, so a match here is markup and not text.
    // Both spellings are looked for, with and without attributes.
    if (sheet.find("<f>") != sheet.npos || sheet.find("<f ") != sheet.npos) fuzz::fail("a formula in the sheet");

    // This position only moves forward, which is what checks the order: each cell is searched for
    // from the end of the one before.
    std::size_t at = sheet.find("<sheetData");
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c) {
            const ReportCells::Value v = cells.value(c, r);
            const std::string_view cell = table.cell(c, r);
            // The sheet must leave empty text cells out. If it wrote one, the name test of the
            // next expected cell would meet it, or the search after the loops would.
            if (v.kind == CellKind::Text && cell.empty()) continue;
            // The closing quote belongs to the name, or A1 would also match A10.
            const std::string name = "<c r=\"" + cellName(c, r) + "\"";
            // The space after "<c" keeps other elements whose names begin with c from matching.
            const std::size_t b = sheet.find("<c ", at);
            if (b == sheet.npos || sheet.compare(b, name.size(), name) != 0)
                fuzz::fail("cell missing or out of place", name);
            const std::size_t e = sheet.find("</c>", b);
            if (e == sheet.npos) fuzz::fail("cell without its end", name);
            const std::string_view xml = std::string_view(sheet).substr(b, e - b);
            at = e;
            if (v.kind == CellKind::Amount) {
                checkNumber(xml, static_cast<double>(v.cents) / 100.0);
            } else if (v.kind == CellKind::Date) {
                checkNumber(xml, v.serial);
            } else {
                if (xml.find("t=\"inlineStr\"") == xml.npos) fuzz::fail("text cell not a string", name);
                // The search is for the text element, whose opening tag may carry attributes; the
                // value therefore starts after the first '>' and not after a fixed "<t>".
                const std::string_view t = xml.substr(xml.find("<t"));
                if (unescaped(between(t, ">", "</t>")) != cell) fuzz::fail("string is not the cell's text", cell);
            }
        }
    if (sheet.find("<c ", at) != sheet.npos) fuzz::fail("more cells than the table has");
    return 0;
}
