// SPDX-License-Identifier: GPL-3.0-or-later
// A table through the cells' reading and the CSV export, the file read back
// field by field by the quoting rules: every record and field where the
// table has it, an amount as its cents with a decimal comma, a text as it
// is, with "'" before one a spreadsheet would take for a formula, which
// never stands unquoted. A date cell is the day the history reads. The first
// input byte picks the network (or none) and the decimal separator; the
// rest is a table (see tableFromText).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "export/CsvExport.h"
#include "history/merge/TransactionFields.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace zelminor;

bool looksLikeAFormula(std::string_view s) { return !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != s.npos; }

std::string centsText(std::int64_t cents) {
    const std::uint64_t v = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const std::string frac = std::to_string(v % 100);
    return (cents < 0 ? "-" : "") + std::to_string(v / 100) + "," + (frac.size() < 2 ? "0" : "") + frac;
}

void checkValue(const ReportCells::Value& v, std::string_view cell, const RegionalSettings& regional) {
    if (v.kind == CellKind::Amount && parseCents(cell, regional) != v.cents) fuzz::fail("amount is not the cell's");
    if (v.kind != CellKind::Date) return;
    const auto day = parseDay(cell);
    const double whole = std::floor(v.serial);
    if (!day || whole != 25569.0 + *day || v.serial - whole >= 1 || v.withTime != (cell.size() > 10))
        fuzz::fail("date serial is not the cell's day", cell);
}

// The next field from `at`: its text without the quotes, whether it was
// quoted, and what ended it (';', CR LF or the end).
struct Field {
    std::string text;
    bool quoted = false;
    std::string_view end;
};

Field nextField(std::string_view csv, std::size_t& at) {
    Field f;
    if (at < csv.size() && csv[at] == '"') {
        f.quoted = true;
        for (++at;; ++at) {
            if (at >= csv.size()) fuzz::fail("quoted field without its end");
            if (csv[at] == '"') {
                if (at + 1 < csv.size() && csv[at + 1] == '"') ++at;
                else break;
            }
            f.text += csv[at];
        }
        ++at;
    } else {
        while (at < csv.size() && csv[at] != ';' && csv[at] != '\r' && csv[at] != '\n' && csv[at] != '"')
            f.text += csv[at++];
    }
    if (csv.substr(at, 1) == ";") f.end = ";", at += 1;
    else if (csv.substr(at, 2) == "\r\n") f.end = "\r\n", at += 2;
    else if (at != csv.size()) fuzz::fail("field ends in neither ';' nor CR LF", csv.substr(at, 8));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const NetworkInfo* network = mode % 3 == 0   ? nullptr
                                 : mode % 3 == 1 ? &networkInfo(Network::Superclix)
                                                 : &networkInfo(Network::Adcell);
    const RegionalSettings regional{mode & 4 ? "." : ","};
    const int columns = network ? network->shape.columns : 1 + static_cast<int>(mode >> 5);
    const ResultTable table = fuzz::tableFromText({reinterpret_cast<const char*>(data + 1), size - 1}, columns);
    const ReportCells cells(table, network, regional);

    const auto file = fuzz::scratchFolder() / "export.csv";
    writeReportCsv(file, table, cells);
    std::ifstream in(file, std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (csv.substr(0, 3) != "\xEF\xBB\xBF") fuzz::fail("no byte-order mark");

    std::size_t at = 3;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c) {
            const std::size_t start = at;
            const Field f = nextField(csv, at);
            if (f.end != (c + 1 < table.columnCount() ? ";" : "\r\n")) fuzz::fail("record of another length");
            const std::string_view cell = table.cell(c, r);
            const ReportCells::Value v = cells.value(c, r);
            checkValue(v, cell, regional);
            const bool guarded = v.kind != CellKind::Amount && looksLikeAFormula(cell);
            const std::string wanted = v.kind == CellKind::Amount ? centsText(v.cents)
                                       : guarded                  ? "'" + std::string(cell)
                                                                  : std::string(cell);
            if (f.text != wanted) fuzz::fail("field is not the cell's", f.text + " / " + wanted);
            if (v.kind == CellKind::Amount) continue;
            if (!f.quoted && looksLikeAFormula(f.text)) fuzz::fail("formula unquoted", f.text);
            if (csv.compare(start, at - f.end.size() - start, csvField(cell)) != 0)
                fuzz::fail("csvField is not the file's field", cell);
        }
    if (at != csv.size()) fuzz::fail("more records than rows");
    return 0;
}
