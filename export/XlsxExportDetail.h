// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A switch of the XLSX export for tests, so that a sheet's continuation can
// be shown with a few rows instead of the format's 1 048 576.
#include <cstdint>

namespace zelminor::detail {

// Rows per sheet, the header included; 0 restores the format's limit.
void setSheetRowLimitForTesting(std::uint32_t rows);

}  // namespace zelminor::detail
