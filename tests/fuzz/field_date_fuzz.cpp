// SPDX-License-Identifier: GPL-3.0-or-later
// FieldTextToDate on arbitrary text. A date it accepts must be a real
// calendar date that reads back from its own field text. The first two input
// bytes choose today's year.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/Error.h"
#include "report/FieldDate.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool isRealDate(const zelminor::CivilDate& d) {
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= (d.month == 2 && !leap ? 28 : kDays[d.month - 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const zelminor::CivilDate today{1 + (data[0] << 8 | data[1]) % 9999, 6, 15};
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    zelminor::CivilDate date;
    try {
        date = zelminor::FieldTextToDate(text, today);
    } catch (const zelminor::Error&) {
        return 0;
    }
    const std::string shown = std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day);
    if (!isRealDate(date)) zelminor::fuzz::fail("not a calendar date", shown);
    const std::string field = zelminor::DateToFieldText(date);
    zelminor::CivilDate back;
    try {
        back = zelminor::FieldTextToDate(field, today);
    } catch (const zelminor::Error& e) {
        zelminor::fuzz::fail("own field text does not read back", field + " / " + e.what());
    }
    if (!(back == date)) zelminor::fuzz::fail("field text reads back as another date", field);
    return 0;
}
