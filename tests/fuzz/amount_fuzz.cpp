// SPDX-License-Identifier: GPL-3.0-or-later
// parseAmount on arbitrary text; whatever it accepts, formatAmount must write
// as a text that parses again and formats to itself. The first input byte
// picks the decimal separator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/Amount.h"
#include "text/Error.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kSeparators[] = {",", ".", "\xD9\xAB" /* U+066B */, "'"};
    zelminor::RegionalSettings regional;
    regional.decimalSeparator = kSeparators[data[0] & 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    double value;
    try {
        value = zelminor::parseAmount(text, regional);
    } catch (const zelminor::Error&) {
        return 0;
    }
    const std::string written = zelminor::formatAmount(value, regional);
    double again;
    try {
        again = zelminor::parseAmount(written, regional);
    } catch (const zelminor::Error& e) {
        zelminor::fuzz::fail("formatted amount does not parse", written + " / " + e.what());
    }
    const std::string rewritten = zelminor::formatAmount(again, regional);
    if (rewritten != written) zelminor::fuzz::fail("amount does not format to itself", written + " -> " + rewritten);
    return 0;
}
