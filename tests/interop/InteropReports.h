// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reports as the services send them, spelled in a given encoding, so that a
// test knows both the served bytes and the bytes the program must store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zelminor::test {

// How "ü" and "€" are spelled: ISO-8859-1/Windows-1252 "\xFC", UTF-8
// "\xC3\xBC"; "€" is "\x80" in Windows-1252, "?" once stored from a body
// read as ISO-8859-1 (which has no euro sign).
struct Spelling {
    std::string ue;
    std::string euro;
};
inline const Spelling kLatin1{"\xFC", "\x80"};
inline const Spelling kUtf8{"\xC3\xBC", "\xE2\x82\xAC"};
inline const Spelling kStoredFromLatin1{"\xFC", "?"};

// A Superclix export of `rows` data lines after the header, 13 fields each:
// large enough that nginx sends it in several chunks and TLS records.
inline std::string superclixReport(const Spelling& s, int rows = 2000) {
    std::string r = "\"Nummer\";\"Status\";\"Datum\";\"Uhrzeit\";\"Provision\";\"Umsatz\";\"Programm\";"
                    "\"Programm-ID\";\"SubID\";\"Klickdatum\";\"Bestelldatum\";\"Bemerkung\";\r\n";
    const char* status[] = {"offen", "freigegeben", "storniert"};
    for (int i = 0; i < rows; ++i)
        r += "\"" + std::to_string(1000 + i) + "\";\"" + status[i % 3] +
             "\";\"2013-06-01\";\"10:15\";\"1,25\";\"10,00\";\"Gartenbedarf M" + s.ue + "ller " + s.euro +
             "\";\"17\";\"\";\"2013-05-30\";\"2013-06-01\";\"\";\r\n";
    return r;
}

// An Adcell report, 12 fields a line, its totals on the last line. `mark`
// stands where the service sends a "?" that the program removes.
inline std::string adcellReport(const Spelling& s, const std::string& mark, int rows = 2000) {
    std::string r = "\"Datum\";\"Programm\";\"Programm-ID\";\"Views\";\"Klicks\";\"Leads\";\"Sales\";\"CR\";"
                    "\"Umsatz\";\"Provision\";\"EPC\";\"Status\"\r\n";
    for (int i = 0; i < rows; ++i)
        r += "\"2013-06-05\";\"M" + s.ue + "ller" + mark + "Shop\";\"" + std::to_string(100 + i) +
             "\";\"100\";\"10\";\"1\";\"2\";\"2,0%\";\"250,00 " + s.euro + "\";\"25,00\";\"0,25\";\"offen\"\r\n";
    r += "\"Gesamt\";\"\";\"\";\"100\";\"10\";\"1\";\"2\";\"\";\"500,00 " + s.euro + "\";\"50,00" + mark +
         "\";\"\";\"\"\r\n";
    return r;
}

// Byte-for-byte equality that names the first difference instead of
// printing two large reports.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()), expected.begin())
            .first - actual.begin());
    auto around = [at](const std::string& s) { return ::testing::PrintToString(s.substr(at < 20 ? 0 : at - 20, 60)); };
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at << ": " << around(actual)
                                         << " instead of " << around(expected);
}

}  // namespace zelminor::test
