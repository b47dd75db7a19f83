// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result table as an HTML table fragment, one HTML line per text line.
#include "report/ResultTable.h"
#include "text/LineSink.h"
#include "text/Progress.h"
#include "text/TextFile.h"

namespace zelminor {

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Empties target, then writes the table's rows and columns within its counts.
// Cell text is HTML-escaped (& < > "), an empty cell is a single space.
// progress hears of it (Phase::Html, rows so far) at least every 64 Ki rows.
void GridToHtmlTable(const ResultTable& table, LineSink& target, FontStyle style = {},
                     const ProgressObserver& progress = {});

// The same lines, appended to a freshly opened file as Windows-1252 with
// CR LF after each:
// the bytes a FileLineSink given GridToHtmlTable's lines would hold. Blocks
// of rows are formatted on helper threads while this thread writes the
// finished ones in order and tells progress between blocks. The helpers
// are joined before it returns or throws; the file is not committed.
void GridToHtmlFile(const ResultTable& table, AtomicFile& file, FontStyle style = {},
                    const ProgressObserver& progress = {});

}  // namespace zelminor
