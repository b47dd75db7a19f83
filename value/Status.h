// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transaction's status: three codes with their German words, and a fourth
// for any other word, kept as the report had it. The SQL that maps the codes
// to words is made from the same table.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelminor {

enum StatusCode : std::uint8_t { kApproved = 0, kOpen = 1, kCancelled = 2, kOtherStatus = 3 };

// The words of the codes below kOtherStatus, by code.
inline constexpr std::string_view kStatusWords[] = {"freigegeben", "offen", "storniert"};
inline constexpr std::uint8_t kStatusCodes = std::size(kStatusWords);

// "freigegeben", "offen", "storniert"; `word` for kOtherStatus.
inline std::string_view statusText(std::uint8_t code, std::string_view word) {
    return code < kStatusCodes ? kStatusWords[code] : word;
}

// The SQL expression that statusText is: "CASE code WHEN 0 THEN
// 'freigegeben' ... ELSE word END", of two SQL expressions.
std::string statusTextSql(std::string_view code, std::string_view word);

}  // namespace zelminor
