// SPDX-License-Identifier: GPL-3.0-or-later
#include "value/Status.h"

namespace zelminor {

// Builds the CASE from kStatusWords, one WHEN per code; code and word go in unquoted as SQL
// expressions, so a text literal must bring its own quotes.
std::string statusTextSql(std::string_view code, std::string_view word) {
    std::string sql = "CASE ";
    sql += code;
    for (std::uint8_t c = 0; c < kStatusCodes; ++c) {
        sql += " WHEN ";
        sql += static_cast<char>('0' + c);
        sql += " THEN '";
        sql += kStatusWords[c];  // no quote in any
        sql += '\'';
    }
    sql += " ELSE ";
    sql += word;
    sql += " END";
    return sql;
}

}  // namespace zelminor
