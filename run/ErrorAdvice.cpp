// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ErrorAdvice.h"

#include <fstream>

#include "text/Encoding.h"
#include <string_view>

namespace zelminor {

namespace {

constexpr const char* kCheckNetwork = " Ist der Rechner mit dem Netz verbunden, oder braucht es einen Proxy?";

struct Case {
    std::string_view start;  // the message begins with it (or holds it, when `anywhere`)
    bool anywhere;
    const char* advice;
};

// The known cases, first match counts.
constexpr Case kCases[] = {
    {"Socket Error # 10061", false, "Der Server hat die Verbindung abgelehnt."},
    {"Socket Error # 11001", false, "Der Server wurde nicht gefunden."},
    {"Socket Error #", false, "Die Verbindung zum Server ist gescheitert."},
    {"Connection Closed Gracefully", false,
     "Der Server hat die Verbindung ohne Antwort beendet; bitte später noch einmal versuchen."},
    // The answer was cut off (the report, or its head): nothing it replaced is lost.
    {"Die Verbindung wurde getrennt", false,
     "Die Verbindung ist mitten in der Übertragung abgebrochen; der vorige Bericht bleibt erhalten. Bitte noch einmal "
     "versuchen."},
    // Before the status codes below: Awin's refusal names its token.
    {"Awin hat das API-Token abgelehnt", false,
     "Bitte das API-Token auf Awins Seite „API-Zugang“ prüfen (oder dort ein neues erzeugen) und die Publisher-ID "
     "daneben vergleichen."},
    {" 401 ", true, "Der Benutzername oder das Passwort wurde abgelehnt. Bitte beide prüfen."},
    {" 403 ", true, "Der Benutzername oder das Passwort wurde abgelehnt. Bitte beide prüfen."},
    {"Zeitüberschreitung", false,
     "Eine Zeitgrenze ist abgelaufen: der Server antwortet nicht oder zu langsam. Bitte später noch einmal versuchen."},
    {"TLS-Fehler", false,
     "Die sichere Verbindung kam nicht zustande; ein Proxy oder eine Firewall kann sich dazwischengeschaltet haben."},
};

// The stored report's first line, as UTF-8 (it is kept in Windows-1252).
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ansiToUtf8(line.substr(0, 120));
}

}  // namespace

std::filesystem::path previousReportFile(const std::filesystem::path& report) { return report.string() + ".vorher"; }

std::string adviceFor(const std::string& message, const std::filesystem::path& reportFile) {
    for (const Case& c : kCases) {
        const bool hit = c.anywhere ? message.find(c.start) != std::string::npos : message.rfind(c.start, 0) == 0;
        if (!hit) continue;
        std::string advice = c.advice;
        if (c.start.rfind("Socket Error", 0) == 0) advice += kCheckNetwork;
        return advice;
    }
    // A line of too few fields: the service sent something else than a report.
    if (message.rfind("Listenindex überschreitet das Maximum", 0) == 0 && !reportFile.empty()) {
        const std::string line = firstLine(reportFile);
        std::string advice;
        if (line.rfind("Fehler", 0) == 0)
            advice = "Der Dienst hat mit einer Fehlermeldung statt eines Berichts geantwortet („" + line +
                     "“), meist weil Benutzername oder Passwort abgelehnt wurden. Bitte beide prüfen.";
        else if (line.find('<') != std::string::npos)
            advice = "Der Server hat eine Webseite statt eines Berichts gesendet – meist eine abgelehnte Anmeldung "
                     "oder eine geänderte Export-Adresse.";
        else
            advice = "Der Server hat Text statt eines Berichts gesendet – meist eine abgelehnte Anmeldung oder eine "
                     "geänderte Export-Adresse.";
        const std::filesystem::path kept = previousReportFile(reportFile);
        std::error_code ec;
        if (std::filesystem::is_regular_file(kept, ec))
            advice += " Der letzte gute Bericht liegt in „" + kept.string() + "“.";
        return advice;
    }
    return {};
}

}  // namespace zelminor
