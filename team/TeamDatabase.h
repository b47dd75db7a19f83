// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The team database: the local history's downloads shared on a PostgreSQL
// server that every computer of a team writes into.
//
// The local SQLite history stays the source of truth on each computer; the
// server gets a copy after every download that reached it. A download is
// identified on the server by (computer, local download id), so a push
// repeated after a fault never duplicates anything. What could not go (the
// server away, a lock held too long, a refused login, a full disk, a newer
// server schema, a cancel) is marked as waiting in the local history and
// goes with the next push, oldest first.
//
// Holds: the data folder's set-up (team.conf with the libpq connection
// string, the computer's id), the server's schema `zelminor` and its steps
// (TeamSchema.h), the push (TeamPush.h) and a thin hold on libpq
// (PgConnection.h). Passwords come only from libpq's own means (~/.pgpass,
// the service file): a connection string carrying one is refused.
//
// Layers: team/ uses history/ (and what lies below it); run/ calls the push
// after the history's step, the command line sets it up. No Qt.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/Error.h"
#include "text/Progress.h"

namespace zelminor {

inline const std::filesystem::path kTeamConfFile{"team.conf"};
inline const std::filesystem::path kComputerIdFile{"computer-id"};

// The stored connection string, if a team database is set.
std::optional<std::string> loadTeamConnection(const std::filesystem::path& appDir);

// Throws Error (German, advising ~/.pgpass) when the string names a
// password or libpq cannot read it.
void refusePasswordIn(const std::string& conninfo);

// Writes team.conf (mode 0600). Throws Error.
void storeTeamConnection(const std::filesystem::path& appDir, const std::string& conninfo);

// Removes team.conf; true when there was one. The server's data stays.
bool removeTeamConnection(const std::filesystem::path& appDir);

// The computer's id: a random UUID made the first time and kept.
std::string computerId(const std::filesystem::path& appDir);

// The connection string without what libpq would not show (for messages).
std::string teamServerName(const std::string& conninfo);

struct TeamOutcome {
    bool configured = false;  // false: no team database set, nothing done
    int pushed = 0;           // downloads that went to the server now
    int waiting = 0;          // downloads still waiting afterwards
    std::string message;      // German, when something waits
};

// Pushes every waiting download of the data folder's history, oldest first,
// each in one server transaction. Never throws: a failure leaves the rest
// waiting and says so in the message; a cancel asked through `progress`
// rolls the current one back.
TeamOutcome pushToTeam(const std::filesystem::path& appDir, const ProgressObserver& progress = {});

// The same with a given connection (the set-up and the benchmark).
TeamOutcome pushToTeam(const std::filesystem::path& appDir, const std::string& conninfo,
                       const ProgressObserver& progress = {});

// Tries the connection and brings the server's schema forward. Throws Error.
void prepareTeamServer(const std::string& conninfo, const ProgressObserver& progress = {});

// A fresh start against another server: every download waits again.
void forgetTeamPushes(const std::filesystem::path& appDir);

// The set-up of the command line and the window: refuses a password, tries
// the connection and brings the schema forward, then stores the string;
// another server than before gets the whole history. Pushing is left to
// the caller (pushToTeam). Throws Error, or Cancelled; nothing is stored then.
void setUpTeam(const std::filesystem::path& appDir, const std::string& conninfo, const ProgressObserver& progress = {});

struct TeamStatus {
    std::optional<std::string> conninfo;
    std::vector<std::string> waiting;  // "Superclix konto, 2024-03-05T10:00:00+01:00 (Grund)"
    std::optional<std::string> lastPushedAt;
};

TeamStatus teamStatus(const std::filesystem::path& appDir);

}  // namespace zelminor
