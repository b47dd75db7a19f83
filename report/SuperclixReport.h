// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

#include "report/ReportContext.h"

namespace zelminor {

// The request URL for the Superclix export; typed values are percent-encoded.
std::string superclixUrl(const std::string& baseUrl, const ReportInputs& in);

// Steps after the import: the five totals into table and summary pane, the
// account saved after the commission totals, the row count at N+8.
void AddSuperclixTotals(ReportContext& ctx);

// Download, store, import and total the Superclix report, then write its HTML.
ReportDone LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in);
// The same for any network of Superclix's export format.
ReportDone loadSuperclixFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& network);

}  // namespace zelminor
