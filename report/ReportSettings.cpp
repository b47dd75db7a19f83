// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ReportSettings.h"

#include "BaseUrls.h"

namespace zelminor {

// Sets just the base URLs, from macros fixed at build time; http and awin keep their member
// defaults.
ReportSettings ReportSettings::builtIn() {
    ReportSettings s;
    s.superclixBaseUrl = ZELMINOR_SUPERCLIX_BASE_URL;
    s.adcellBaseUrl = ZELMINOR_ADCELL_BASE_URL;
    s.awinBaseUrl = ZELMINOR_AWIN_BASE_URL;
    return s;
}

}  // namespace zelminor
