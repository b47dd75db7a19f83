// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "report/ResultTable.h"
#include "report/TextMeasurer.h"

namespace zelminor {

// Each column whose widest cell (rows 0 .. rowCount-1) measures more than
// minWidth becomes that width + grid line + 5 pixels; others keep theirs.
void AutoSizeColumns(ResultTable& table, int minWidth, const TextMeasurer& measurer);

}  // namespace zelminor
