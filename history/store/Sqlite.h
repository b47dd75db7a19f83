// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin hold on SQLite's C API: a connection and prepared statements that
// close themselves, and every failure as the program's Error with a German
// message. Nothing here knows the history's tables.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Error.h"

namespace zelminor {

// A failure of the history database. `code` is SQLite's primary result code,
// so callers can tell a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB), a lock
// (SQLITE_BUSY) and a full disk (SQLITE_FULL) from the rest.
class HistoryError : public Error {
public:
    HistoryError(int code, const std::string& message) : Error(message), code_(code) {}
    int code() const { return code_; }
    bool damaged() const { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }

private:
    int code_;
};

// SQLite's result code as a German sentence.
std::string sqliteReason(int code);

class Statement;

class SqliteDb {
public:
    // Opens (creating) the file read-write, or read-only.
    SqliteDb(const std::filesystem::path& file, bool readOnly = false);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* handle() const { return db_; }
    const std::filesystem::path& file() const { return file_; }
    void exec(const char* sql);
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    // The integer of a query's first column of its first row (or fallback).
    std::int64_t queryInt(std::string_view sql, std::int64_t fallback = 0);
    // Throws HistoryError for a code that is not OK/ROW/DONE.
    void check(int code, const char* what) const;

private:
    friend class Statement;
    sqlite3_stmt* takePrepared(std::string_view sql) const;
    void keepPrepared(sqlite3_stmt* stmt) const;
    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
    // Finished statements, reset, by their text, the latest last: a merge
    // prepares the same dozen each time, and preparing is most of a small one.
    mutable std::vector<sqlite3_stmt*> prepared_;
};

class Statement {
public:
    Statement(const SqliteDb& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view text);        // copied (SQLITE_TRANSIENT)
    Statement& bindStatic(int index, std::string_view text);  // must outlive the step
    Statement& bind(int index, std::optional<std::int64_t> value);
    Statement& bindNull(int index);

    // True while a row is there; false at the end.
    bool step();
    // Runs a statement that returns no rows, then resets it for the next use.
    void run();
    void reset();

    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> optInteger(int column) const {
        if (isNull(column)) return std::nullopt;
        return integer(column);
    }
    std::string_view text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string_view{};
    }

private:
    const SqliteDb* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless commit() was called.
class WriteTransaction {
public:
    explicit WriteTransaction(SqliteDb& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    SqliteDb& db_;
    bool open_ = true;
};

}  // namespace zelminor
