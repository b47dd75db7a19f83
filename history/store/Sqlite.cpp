// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/Sqlite.h"

#include <cerrno>
#include <iterator>

namespace zelminor {

std::string sqliteReason(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "Die Verlaufsdatenbank wird gerade von einem anderen Programm benutzt.";
    case SQLITE_FULL: return "Der Datenträger ist voll.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "Die Verlaufsdatenbank ist beschädigt.";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return "Zugriff verweigert.";
    case SQLITE_CANTOPEN: return "Die Datei kann nicht geöffnet werden.";
    case SQLITE_IOERR: return "Ein Ein-/Ausgabefehler ist aufgetreten.";
    case SQLITE_NOMEM: return "Nicht genügend Arbeitsspeicher.";
    case SQLITE_INTERRUPT: return "Der Vorgang wurde abgebrochen.";
    default: return std::string("SQLite-Fehler: ") + sqlite3_errstr(code);
    }
}

namespace {

[[noreturn]] void fail(int code, const char* what, const std::filesystem::path& file, int systemErrno = 0) {
    // A write that fails for want of room is an I/O error to SQLite where the
    // room ran out in a mapped or grown file; to the user it is a full disk.
    if ((code & 0xff) == SQLITE_IOERR && (systemErrno == ENOSPC || systemErrno == EDQUOT)) code = SQLITE_FULL;
    throw HistoryError(code & 0xff,
                       "Verlauf \"" + file.string() + "\": " + what + " fehlgeschlagen. " + sqliteReason(code));
}

}  // namespace

namespace {

// Before SQLite's first use: no global count of its memory, which would put
// one mutex around every allocation of every connection (the analysis reads
// with one connection per core).
void configureOnce() {
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)done;
}

}  // namespace

SqliteDb::SqliteDb(const std::filesystem::path& file, bool readOnly) : file_(file) {
    configureOnce();
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        fail(extended, "Öffnen", file_);
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDb::~SqliteDb() {
    for (sqlite3_stmt* stmt : prepared_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

namespace {

// Enough for every statement of a merge; a text made anew each time (one
// per table) only pushes out the oldest.
constexpr std::size_t kKeptStatements = 32;

}  // namespace

sqlite3_stmt* SqliteDb::takePrepared(std::string_view sql) const {
    for (auto it = prepared_.rbegin(); it != prepared_.rend(); ++it)
        if (const char* text = sqlite3_sql(*it); text && std::string_view(text) == sql) {
            sqlite3_stmt* stmt = *it;
            prepared_.erase(std::next(it).base());
            return stmt;
        }
    return nullptr;
}

void SqliteDb::keepPrepared(sqlite3_stmt* stmt) const {
    // A statement that failed keeps its error until reset; a kept one starts clean.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (prepared_.size() >= kKeptStatements) {
        sqlite3_finalize(prepared_.front());
        prepared_.erase(prepared_.begin());
    }
    prepared_.push_back(stmt);
}

void SqliteDb::check(int code, const char* what) const {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
    fail(code, what, file_, db_ ? sqlite3_system_errno(db_) : 0);
}

void SqliteDb::exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), "Schreiben"); }

Statement SqliteDb::prepare(std::string_view sql) { return Statement(*this, sql); }

std::int64_t SqliteDb::queryInt(std::string_view sql, std::int64_t fallback) {
    Statement s(*this, sql);
    return s.step() && !s.isNull(0) ? s.integer(0) : fallback;
}

Statement::Statement(const SqliteDb& db, std::string_view sql) : db_(&db), stmt_(db.takePrepared(sql)) {
    if (stmt_) return;
    db.check(sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr), "Lesen");
}

Statement::~Statement() {
    if (stmt_) db_->keepPrepared(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    db_->check(sqlite3_bind_int64(stmt_, index, value), "Schreiben");
    return *this;
}

namespace {

// SQLite takes a null pointer for NULL; an empty text must stay a text.
const char* nonNull(std::string_view text) { return text.data() ? text.data() : ""; }

}  // namespace

Statement& Statement::bind(int index, std::string_view text) {
    db_->check(sqlite3_bind_text(stmt_, index, nonNull(text), static_cast<int>(text.size()), SQLITE_TRANSIENT),
               "Schreiben");
    return *this;
}

Statement& Statement::bindStatic(int index, std::string_view text) {
    db_->check(sqlite3_bind_text(stmt_, index, nonNull(text), static_cast<int>(text.size()), SQLITE_STATIC),
               "Schreiben");
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    db_->check(sqlite3_bind_null(stmt_, index), "Schreiben");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int code = sqlite3_extended_errcode(db_->handle());
    sqlite3_reset(stmt_);
    db_->check(code ? code : rc, "Zugriff");
    return false;
}

void Statement::run() {
    step();
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

WriteTransaction::WriteTransaction(SqliteDb& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

WriteTransaction::~WriteTransaction() {
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
    db_.exec("COMMIT");
    open_ = false;
}

}  // namespace zelminor
