// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/CsvExport.h"

#include <algorithm>
#include <string>

#include "report/RowBlocks.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {

// Writes the report's table as CSV, one block of rows at a time. formatRows renders a range of
// rows into a buffer, with amounts going through appendCents and all other cells through
// appendField; writeReportCsv then writes each buffer and reports the rows done so far.
constexpr int kRowsPerBlock = 8192;

bool looksLikeAFormula(std::string_view text) {
    return !text.empty() &&
           (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r');
}

void appendField(std::string& out, std::string_view text) {
    const bool guard = looksLikeAFormula(text);
    // A guarded field is quoted even without a special character: =1+1 becomes "'=1+1".
    const bool quote = guard || text.find_first_of(";\"\r\n") != std::string_view::npos;
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    if (guard) out += '\'';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendCents(std::string& out, std::int64_t cents) {
    if (cents < 0) out += '-';
    // Negating as unsigned keeps the smallest int64 from overflowing.
    const std::uint64_t v = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    out += std::to_string(v / 100);
    out += ',';
    // Both decimals are always written: -1205 gives -12,05 and -5 gives -0,05.
    out += static_cast<char>('0' + v % 100 / 10);
    out += static_cast<char>('0' + v % 10);
}

void formatRows(const ResultTable& table, const ReportCells& cells, int firstRow, int endRow, std::string& bytes) {
    // The buffer may still hold an earlier block, whose rows would otherwise be written twice.
    bytes.clear();
    const int columns = table.columnCount();
    for (int r = firstRow; r < endRow; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) bytes += ';';
            // The header and amounts that do not parse come back as Text; dates too keep the
            // table's own spelling.
            const ReportCells::Value v = cells.value(c, r);
            if (v.kind == CellKind::Amount) appendCents(bytes, v.cents);
            else appendField(bytes, table.cell(c, r));
        }
        bytes += "\r\n";
    }
}

}  // namespace

std::string csvField(std::string_view text) {
    std::string out;
    appendField(out, text);
    return out;
}

void writeReportCsv(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells,
                    const ProgressObserver& progress) {
    AtomicFile out(file, 0644, Durability::Streamed);
    out.writeBytes("\xEF\xBB\xBF");
    const int rows = table.rowCount();
    writeRowsInBlocks<std::string>(
        rows, kRowsPerBlock,
        [&](int firstRow, int endRow, std::string& bytes) { formatRows(table, cells, firstRow, endRow, bytes); },
        [&](const std::string& bytes, int endRow) {
            out.writeBytes(bytes);
            reportProgress(progress,
                           {Phase::Export, static_cast<std::uint64_t>(endRow), static_cast<std::uint64_t>(rows)});
        });
    // Comes after the last block, so an exception on the way skips it.
    out.commit();
}

}  // namespace zelminor
