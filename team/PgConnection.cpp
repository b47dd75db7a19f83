// SPDX-License-Identifier: GPL-3.0-or-later
#include "team/PgConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zelminor {

namespace {

// libpq's text on one line: the command line tells it on one line of stderr.
std::string oneLine(const char* text) {
    std::string out;
    // A run of blanks, line ends included, becomes one space, written only when another character
    // follows. Leading and trailing blanks vanish that way: "FATAL:  x\n" gives "FATAL: x", and a
    // null text gives an empty string.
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
    // Whole groups by prefix: class 08 holds the connection exceptions, 57P01 to 57P03 a server
    // that shuts down or takes no connections yet. 57014, a cancelled statement, does not begin
    // with "57P" and has its own text above.
    if (s.starts_with("08") || s.starts_with("57P")) return "Die Verbindung zur Team-Datenbank ist abgebrochen.";
    return "Die Team-Datenbank meldet einen Fehler.";
}

}  // namespace

PgConnection::PgConnection(const std::string& conninfo, ProgressObserver progress) : progress_(std::move(progress)) {
    // Earlier pairs give way to the string's own: its connect_timeout wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "zelminor", conninfo.c_str(), nullptr};
    // The 1 lets libpq expand dbname as a whole connection string, which is how `conninfo` gets
    // in. The call only starts the connection; the loop below carries it on.
    conn_ = PQconnectStartParams(keys, values, 1);
    if (!conn_) throw Error("Die Team-Datenbank ist nicht erreichbar: zu wenig Arbeitsspeicher.");
    try {
        // libpq leaves the time limit to a caller that polls.
        int seconds = 10;
        // Asks the connection which connect_timeout won, rather than parsing the string again.
        // Values under 2 are raised to 2: "1" waits 2 seconds, "30" waits 30.
        if (PQconninfoOption* options = PQconninfo(conn_)) {
            for (const PQconninfoOption* o = options; o->keyword; ++o)
                if (std::string_view(o->keyword) == "connect_timeout" && o->val && *o->val)
                    seconds = std::max(2, std::atoi(o->val));
            PQconninfoFree(options);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // libpq wants the first wait to be for writing, as if PQconnectPoll had just asked for it.
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (PQstatus(conn_) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            // The socket is fetched anew each round, since libpq may open another one while it
            // connects, for instance when a host has several addresses.
            pollfd p{PQsocket(conn_), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            const int n = ::poll(&p, 1, 100);
            if (n == 0) {
                // False: no statement runs yet, so a cancel has nothing to stop on the server and
                // just throws.
                tick(false);
                if (std::chrono::steady_clock::now() > deadline)
                    throw Error("Die Team-Datenbank ist nicht erreichbar: keine Antwort in " + std::to_string(seconds) +
                                " Sekunden.");
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            state = PQconnectPoll(conn_);
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string reason = oneLine(PQerrorMessage(conn_));
            // A failed connection leaves no result and so no SQLSTATE for germanFor(); only the
            // message's words tell a refused login from a server out of reach. libpq may speak the
            // user's language, hence the German word as well.
            const bool refused = reason.find("password") != std::string::npos ||
                                 reason.find("authentication") != std::string::npos ||
                                 reason.find("Passwort") != std::string::npos;
            throw Error(std::string(refused ? "Die Team-Datenbank hat die Anmeldung abgelehnt: "
                                            : "Die Team-Datenbank ist nicht erreichbar: ") +
                        reason);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // freed here, for a cancel as for an error.
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
    PQsetClientEncoding(conn_, "UTF8");
    // The server's notices ("already exists, skipping") are no news to a user.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

// Takes over `r` and frees it before throwing. A null `r` means the failure came up on the
// client's side, and the connection's own message is used. `what` names the step, as in "...
// (COPY: <libpq's text>)".
void PgConnection::fail(PGresult* r, const char* what) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string detail = oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (detail.empty()) detail = oneLine(PQerrorMessage(conn_));
    // A lost connection is assumed only where the server sent no SQLSTATE; a state it did send
    // says more precisely what happened.
    std::string message = PQstatus(conn_) == CONNECTION_BAD && !state
                              ? std::string("Die Verbindung zur Team-Datenbank ist abgebrochen.")
                              : germanFor(state);
    // Not earlier: `state` points into the result, and germanFor() has just read it.
    if (r) PQclear(r);
    throw Error(message + " (" + what + ": " + detail + ")");
}

// The observer returns false to stop; without one the wait goes on. On a cancel the statement's
// results are still unread when Cancelled leaves here, and rollback() takes them off the
// connection.
void PgConnection::tick(bool connected) {
    if (!progress_ || progress_(shown_)) return;
    if (connected) {
        // The statement stops on the server; its error follows as the result.
        if (PGcancel* c = PQgetCancel(conn_)) {
            char error[256];
            PQcancel(c, error, sizeof error);
            PQfreeCancel(c);
        }
    }
    throw Cancelled();
}

// Returns once PQgetResult can answer without blocking. Waiting in slices of 100 ms gives tick()
// its turn in each quiet slice; a poll broken off by a signal matches none of the branches and is
// simply repeated.
void PgConnection::awaitInput() {
    while (PQisBusy(conn_)) {
        pollfd p{PQsocket(conn_), POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n == 0) tick(true);
        else if (n < 0 && errno != EINTR) fail(nullptr, "Warten");
        else if (n > 0 && !PQconsumeInput(conn_)) fail(nullptr, "Empfang");
    }
}

// libpq's PQsend functions return 0 when the statement could not be sent. There is no result then,
// so fail() reads the reason from the connection.
void PgConnection::send(int sent, const char* what) {
    if (!sent) fail(nullptr, what);
}

// The statement's results: the first error, else the last result, or the
// COPY's state where a COPY begins.
PgResult PgConnection::finish(const char* what) {
    // Held so that a wait that fails on the way frees what came before it.
    PgResult last(nullptr), error(nullptr);
    // Results are read until PQgetResult gives null, since libpq accepts no new statement before
    // that. With several statements in one text, the last one's result is what remains.
    for (;;) {
        awaitInput();
        PgResult r(PQgetResult(conn_));
        if (!r.get()) break;
        const ExecStatusType s = PQresultStatus(r.get());
        const bool copying = s == PGRES_COPY_IN || s == PGRES_COPY_OUT;
        // Handed back at once: while a COPY is open, PQgetResult would give this same state again
        // and again, and the data has to flow first.
        if (copying && !error.get()) return r;
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            // Only the first error is kept, as it is the cause; the rest are read and freed. An
            // empty statement counts as an error too.
            if (!error.get()) error = std::move(r);
            if (copying) break;
            continue;
        }
        last = std::move(r);
    }
    // release(), because fail() frees the result itself.
    if (error.get()) fail(error.release(), what);
    return last;
}

void PgConnection::exec(const std::string& sql) {
    send(PQsendQuery(conn_, sql.c_str()), "Anweisung");
    finish("Anweisung");
}

// `values` only borrows the texts in `params`, so those must outlive the send. A missing value
// goes as a null pointer, which is SQL's NULL, and the server infers each parameter's type. Unlike
// exec(), this protocol takes a single statement.
PgResult PgConnection::query(const std::string& sql, const PgParams& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    send(PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0),
         "Abfrage");
    return finish("Abfrage");
}

// Leaves the connection in COPY mode: until copyEnd() or rollback() no other statement can run on
// it.
void PgConnection::copyBegin(const std::string& sql) {
    send(PQsendQuery(conn_, sql.c_str()), "COPY");
    const PgResult r = finish("COPY");
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) fail(nullptr, "COPY");
}

// The pieces need not end at a line's end; the server joins them into one stream.
void PgConnection::copySend(std::string_view data) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) fail(nullptr, "COPY");
}

// The null says the data is complete. A row the server refuses, such as a duplicate key, may show
// only in finish(), so a COPY has succeeded only when this returns.
void PgConnection::copyEnd() {
    if (PQputCopyEnd(conn_, nullptr) != 1) fail(nullptr, "COPY");
    finish("COPY");
}

void PgConnection::copyOut(const std::string& sql, const std::function<void(std::string_view)>& line) {
    send(PQsendQuery(conn_, sql.c_str()), "COPY");
    if (PQresultStatus(finish("COPY").get()) != PGRES_COPY_OUT) fail(nullptr, "COPY");
    char* buffer = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(conn_, &buffer, 0)) > 0) {
        // The view points into libpq's buffer, freed right after the call: `line` must copy what
        // it wants to keep.
        line(std::string_view(buffer, static_cast<std::size_t>(n)));
        PQfreemem(buffer);
    }
    // -1 is the regular end of the data, -2 a failure.
    if (n == -2) fail(nullptr, "COPY");
    // The end of the data is not yet success; the COPY's final result still has to be read, and it
    // frees the connection for the next statement.
    finish("COPY");
}

void PgConnection::rollback() noexcept {
    // A connection gone still holds the results read before: taken and freed.
    if (PQstatus(conn_) == CONNECTION_OK) PQputCopyEnd(conn_, "abgebrochen");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    // Comes after the open results are taken. Without a transaction the server merely warns, and
    // the constructor's notice processor swallows that.
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
}

// A flag rather than a look at the buffer, which may already hold earlier lines.
void CopyLine::separate() {
    if (!first_) buffer_ += '\t';
    first_ = false;
}

// Doubling the backslash also keeps a text "\N" apart from a missing value: it is written as
// "\\N". An empty text becomes an empty field, which is not NULL either.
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

// Written directly, since field() would double the backslash and turn the marker into plain text.
CopyLine& CopyLine::null() {
    separate();
    buffer_ += "\\N";
    return *this;
}

}  // namespace zelminor
