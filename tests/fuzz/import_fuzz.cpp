// SPDX-License-Identifier: GPL-3.0-or-later
// A stored report of arbitrary bytes through the import, the column sizing
// and the HTML export. Error is the expected answer to a broken file;
// anything else (a crash, undefined behaviour, a leak) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/AutoSize.h"
#include "text/Error.h"
#include "report/HtmlExport.h"
#include "report/Import.h"
#include "text/TextFileDetail.h"
#include "text/LineSink.h"
#include "report/Network.h"
#include "report/ResultTable.h"
#include "report/TextMeasurer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Blocks of 256 bytes instead of 64 KiB: short inputs cross block borders too.
    static const bool small = (zelminor::detail::setImportBlockBytesForTesting(256),
                               zelminor::detail::setReadChunkForTesting(256), true);
    (void)small;
    const unsigned mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    // With bit 4 each "W" stands for a long run of them, so that rows can
    // outgrow what short inputs reach (many blocks of text in one row).
    std::string bytes;
    for (char c : input) {
        if (c == 'W' && (mode & 16)) bytes.append(300, 'W');
        else bytes += c;
    }
    const auto& dir = zelminor::fuzz::scratchFolder();
    const zelminor::FixedWidthMeasurer measurer(static_cast<int>(mode >> 5));

    zelminor::ResultTable table;
    if (mode & 2) {
        // The whole Adcell import, with its "?" stripping, into a table that
        // still holds a report of the other shape.
        table.setRowCells(0, std::vector<std::string_view>(13, "x?\r\ny"));
        const auto file = dir / zelminor::networkInfo(zelminor::Network::Adcell).csvFile;
        std::filesystem::create_directories(file.parent_path());
        zelminor::fuzz::writeFile(file, bytes);
        table.clearRows();
        try {
            zelminor::FillGridFromAdcellCsv(table, dir, measurer);
        } catch (const zelminor::Error&) {
        }
    } else {
        const auto file = dir / "report.csv";
        zelminor::fuzz::writeFile(file, bytes);
        try {
            const auto network = (mode & 1) ? zelminor::Network::Adcell : zelminor::Network::Superclix;
            zelminor::importReportFile(table, file, zelminor::networkInfo(network).shape);
        } catch (const zelminor::Error&) {
        }
    }
    // The table stays usable after a failed import.
    zelminor::AutoSizeColumns(table, 40, measurer);
    zelminor::LineList html;
    zelminor::GridToHtmlTable(table, html, {(mode & 4) != 0, (mode & 8) != 0, false});
    // Table start and end, and per row its start, end and one line per cell.
    const auto expected = 2 + static_cast<std::size_t>(table.rowCount()) * (table.columnCount() + 2);
    if (html.lines.size() != expected) zelminor::fuzz::fail("HTML line count differs from the table's cells");
    return 0;
}
