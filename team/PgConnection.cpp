// SPDX-License-Identifier: GPL-3.0-or-later
#include "team/PgConnection.h"

#include <cstring>

namespace zelminor {

namespace {

// libpq's text on one line: the command line tells it on one line of stderr.
std::string oneLine(const char* text) {
    std::string out;
    bool space = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (blank) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += *p;
    }
    return out;
}

// The server's condition in German, for the ones a user can act on.
std::string germanFor(const char* sqlstate) {
    const std::string_view s = sqlstate ? sqlstate : "";
    if (s == "55P03")
        return "Ein anderer Computer schreibt gerade dasselbe Konto in die Team-Datenbank (länger als 10 Sekunden).";
    if (s == "53100") return "Auf dem Team-Server ist kein Platz mehr frei.";
    if (s == "53200") return "Dem Team-Server fehlt Arbeitsspeicher.";
    if (s == "28P01" || s == "28000") return "Die Team-Datenbank hat die Anmeldung abgelehnt.";
    if (s == "42501") return "Die Team-Datenbank erlaubt diesem Benutzer das Schreiben nicht.";
    if (s == "57014") return "Die Team-Datenbank hat die Anweisung abgebrochen.";
    if (s.starts_with("08") || s.starts_with("57P")) return "Die Verbindung zur Team-Datenbank ist abgebrochen.";
    return "Die Team-Datenbank meldet einen Fehler.";
}

}  // namespace

PgConnection::PgConnection(const std::string& conninfo) {
    // Earlier pairs give way to the string's own: its connect_timeout wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "zelminor", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw Error("Die Team-Datenbank ist nicht erreichbar: zu wenig Arbeitsspeicher.");
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string reason = oneLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        const bool refused = reason.find("password") != std::string::npos ||
                             reason.find("authentication") != std::string::npos ||
                             reason.find("Passwort") != std::string::npos;
        throw Error(std::string(refused ? "Die Team-Datenbank hat die Anmeldung abgelehnt: "
                                        : "Die Team-Datenbank ist nicht erreichbar: ") +
                    reason);
    }
    PQsetClientEncoding(conn_, "UTF8");
    // The server's notices ("already exists, skipping") are no news to a user.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

void PgConnection::fail(PGresult* r, const char* what) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string detail = oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (detail.empty()) detail = oneLine(PQerrorMessage(conn_));
    std::string message = PQstatus(conn_) == CONNECTION_BAD && !state
                              ? std::string("Die Verbindung zur Team-Datenbank ist abgebrochen.")
                              : germanFor(state);
    if (r) PQclear(r);
    throw Error(message + " (" + what + ": " + detail + ")");
}

void PgConnection::exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) fail(r, "Anweisung");
    PQclear(r);
}

PgResult PgConnection::query(const std::string& sql, const PgParams& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) fail(r, "Abfrage");
    return PgResult(r);
}

void PgConnection::copyBegin(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) fail(r, "COPY");
    PQclear(r);
}

void PgConnection::copySend(std::string_view data) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) fail(nullptr, "COPY");
}

void PgConnection::copyEnd() {
    if (PQputCopyEnd(conn_, nullptr) != 1) fail(nullptr, "COPY");
    PGresult* r = PQgetResult(conn_);
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) fail(r, "COPY");
    PQclear(r);
    while ((r = PQgetResult(conn_))) PQclear(r);
}

void PgConnection::copyOut(const std::string& sql, const std::function<void(std::string_view)>& line) {
    PGresult* r = PQexec(conn_, sql.c_str());
    if (!r || PQresultStatus(r) != PGRES_COPY_OUT) fail(r, "COPY");
    PQclear(r);
    char* buffer = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(conn_, &buffer, 0)) > 0) {
        line(std::string_view(buffer, static_cast<std::size_t>(n)));
        PQfreemem(buffer);
    }
    if (n == -2) fail(nullptr, "COPY");
    r = PQgetResult(conn_);
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) fail(r, "COPY");
    PQclear(r);
    while ((r = PQgetResult(conn_))) PQclear(r);
}

void PgConnection::rollback() noexcept {
    if (PQstatus(conn_) != CONNECTION_OK) return;
    PQputCopyEnd(conn_, "abgebrochen");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    PQclear(PQexec(conn_, "ROLLBACK"));
}

void CopyLine::separate() {
    if (!first_) buffer_ += '\t';
    first_ = false;
}

CopyLine& CopyLine::field(std::string_view value) {
    separate();
    for (const char c : value) {
        switch (c) {
        case '\\': buffer_ += "\\\\"; break;
        case '\t': buffer_ += "\\t"; break;
        case '\n': buffer_ += "\\n"; break;
        case '\r': buffer_ += "\\r"; break;
        default: buffer_ += c;
        }
    }
    return *this;
}

CopyLine& CopyLine::field(std::int64_t value) {
    separate();
    buffer_ += std::to_string(value);
    return *this;
}

CopyLine& CopyLine::null() {
    separate();
    buffer_ += "\\N";
    return *this;
}

}  // namespace zelminor
