// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <string_view>

#include "report/ReportContext.h"

namespace zelminor {

// The request URL for the Superclix export; typed values are percent-encoded.
std::string superclixUrl(const std::string& baseUrl, const ReportInputs& in);

// The labels beside the totals below the report (second field, in rows
// whose first is empty), in their order: four commission totals, then the
// revenue's after an empty row. The export finds the totals by them.
inline constexpr std::string_view kSuperclixTotalLabels[] = {"ges.Prov", "freigegeben", "offen", "storniert",
                                                             "Umsatz:"};
inline bool isSuperclixTotalsLabel(std::string_view s) {
    for (const std::string_view label : kSuperclixTotalLabels)
        if (s == label) return true;
    return false;
}

// Steps after the import: the five totals into table and summary pane, the
// account saved after the commission totals, the row count at N+8.
void AddSuperclixTotals(ReportContext& ctx);

// Download, store, import and total the Superclix report, then write its HTML.
ReportDone LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in);
// The same for any network of Superclix's export format.
ReportDone loadSuperclixFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& network);

}  // namespace zelminor
