// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Awin's publisher API: the transactions of a period, fetched in windows of
// at most 31 days with the API token in the Authorization header, joined
// into one JSON array (the stored report), read into the table.
#include <string>
#include <vector>

#include "report/FieldDate.h"
#include "report/ReportContext.h"

namespace zelminor {

inline constexpr int kAwinWindowDays = 31;

struct AwinWindow {
    CivilDate first, last;  // both days included
};

// The period's days in consecutive windows of at most kAwinWindowDays;
// none when the period ends before it starts.
std::vector<AwinWindow> awinWindows(CivilDate first, CivilDate last);

// The request URL of one window (the token is not part of it).
std::string awinUrl(const std::string& baseUrl, const std::string& publisherId, const AwinWindow& window);

// The publisher id must be digits, the token visible ASCII: both are checked
// before any request, with German messages that never repeat the token.
void checkAwinAccount(const ReportInputs& in);

struct AwinReading;
// The totals of each currency into the summary pane, then the counts.
void addAwinTotals(ReportContext& ctx, const AwinReading& reading);

// Download, store, import and total Awin's transactions, then write the HTML.
ReportDone loadAwinFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& network);

}  // namespace zelminor
