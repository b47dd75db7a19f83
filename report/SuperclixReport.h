#pragma once
#include <string>

#include "ReportContext.h"

namespace zelminor {

// The request URL for the Superclix export; typed values are percent-encoded.
std::string superclixUrl(const std::string& baseUrl, const ReportInputs& in);

// Download, store, import and total the Superclix report, then write its HTML.
void LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in);

}  // namespace zelminor
