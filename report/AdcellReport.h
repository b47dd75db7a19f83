// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "report/FieldDate.h"
#include "report/ReportContext.h"

namespace zelminor {

std::string adcellUrl(const std::string& baseUrl, const ReportInputs& in, std::int64_t startStamp,
                      std::int64_t endStamp);

// Remember the account, download the statistics from the start day until
// now, store, import, copy the report's totals, write its HTML.
ReportDone LoadAdcellReport(ReportContext& ctx, const ReportInputs& in);
// The same for any network of Adcell's export format.
ReportDone loadAdcellFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& network);

}  // namespace zelminor
