#pragma once
// The result table as an HTML table fragment, one HTML line per text line.
#include "text/LineSink.h"
#include "report/ResultTable.h"

namespace zelminor {

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Empties target, then writes the table's rows and columns within its counts.
// Cell text is HTML-escaped (& < > "), an empty cell is a single space.
void GridToHtmlTable(const ResultTable& table, LineSink& target, FontStyle style = {});

}  // namespace zelminor
