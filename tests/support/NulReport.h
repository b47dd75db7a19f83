// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Superclix report of numbered transactions in March 2024, and the same
// report with a NUL byte after one of its lines (the rest of it still sent
// after the NUL, as a faulty service would).
#include <string>

namespace zelminor::test {

inline std::string superclixReportOf(int transactions, int nulAfterLine = 0) {
    std::string text = "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;"
                       "Bestelldatum;Bemerkung;\r\n";
    for (int i = 1; i <= transactions; ++i) {
        if (nulAfterLine == i) text += '\0';  // after the header and i - 1 transactions: line i
        const std::string day = "2024-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
        text += std::to_string(100000 + i) + ";offen;" + day + ";10:00;1,50;10,00;Shop;17;;" + day + ";" + day +
                ";;\r\n";
    }
    return text;
}

}  // namespace zelminor::test
