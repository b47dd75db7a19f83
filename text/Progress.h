// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a long operation tells its caller while it runs, and how the caller
// stops it: the window shows the progress and offers to cancel.
#include <cstdint>
#include <functional>

#include "text/Error.h"

namespace zelminor {

enum class Phase {
    Connecting,  // name lookup, TCP, TLS handshake
    Waiting,     // request sent, no answer byte yet
    Receiving,   // the answer's body; done/total in bytes
    Importing,   // the report's lines into the table; done/total in rows
    Totals,      // the sums; done/total in rows
    Html,        // the HTML fragment; done/total in rows
    History,     // the report into the history database; done/total in rows
    Export,      // a spreadsheet file; done/total in rows
    Section,     // a download in parts (Awin's windows): done = the part under way, total = parts
    RateLimit,   // waiting for the service's request limit; done/total in milliseconds
    Team,        // rows to or from the team database; done/total in rows (total 0: unknown)
};

// Each phase's name as people read it: the command line shows it as it is,
// the window with what more it knows (the host, the figures).
inline const char* phaseName(Phase phase) {
    static constexpr const char* kNames[] = {"Verbindung",
                                             "Warten auf Antwort",
                                             "Bericht wird geladen",
                                             "Bericht wird eingelesen",
                                             "Summen",
                                             "HTML wird geschrieben",
                                             "Verlauf wird gespeichert",
                                             "Export wird geschrieben",
                                             "Abschnitt",
                                             "Warten auf das Abruflimit",
                                             "Team-Datenbank"};
    return kNames[static_cast<int>(phase)];
}

struct Progress {
    Phase phase = Phase::Connecting;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: not known (no Content-Length)
};

// Called at least every 100 ms while the transport connects, waits or reads,
// and at least every 64 Ki rows in the later phases. Returning false asks to
// stop: the operation then throws Cancelled at once.
using ProgressObserver = std::function<bool(const Progress&)>;

// Tells the observer, if any, and throws Cancelled when it asks to stop.
inline void reportProgress(const ProgressObserver& observer, const Progress& progress) {
    if (observer && !observer(progress)) throw Cancelled();
}

}  // namespace zelminor
