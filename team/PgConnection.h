// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin hold on libpq: one connection, results that free themselves, COPY
// in text form, and every failure as the program's Error with a German
// message that keeps the server's own words after it. While it waits for
// the server (connecting, a lock, a statement) it asks its observer every
// 100 ms, so that the window stays alive and a cancel stops the statement
// on the server at once.
#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Error.h"
#include "text/Progress.h"

namespace zelminor {

class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
    PGresult* get() const { return r_.get(); }
    PGresult* release() { return r_.release(); }
    int rows() const { return PQntuples(r_.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
    std::string text(int row, int column) const { return PQgetvalue(r_.get(), row, column); }
    std::optional<std::string> optText(int row, int column) const {
        if (isNull(row, column)) return std::nullopt;
        return text(row, column);
    }
    long long integer(int row, int column) const { return std::stoll(text(row, column)); }

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
public:
    // Connects (10 s unless the string says otherwise). Throws Error, or
    // Cancelled when the observer asks to stop.
    explicit PgConnection(const std::string& conninfo, ProgressObserver progress = {});
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PGconn* handle() const { return conn_; }

    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // One statement with text parameters ($1, $2, ...).
    PgResult query(const std::string& sql, const PgParams& params = {});

    // What the observer is told while the connection waits.
    void setProgress(const Progress& p) { shown_ = p; }

    // COPY ... FROM STDIN: begin, send text-format lines, end.
    void copyBegin(const std::string& sql);
    void copySend(std::string_view data);
    void copyEnd();

    // COPY ... TO STDOUT: each text-format line (with its line end) to `line`.
    void copyOut(const std::string& sql, const std::function<void(std::string_view)>& line);

    // After a failure inside a transaction: ends a COPY under way and rolls
    // back. Never throws; a connection already gone has nothing to undo.
    void rollback() noexcept;

private:
    [[noreturn]] void fail(PGresult* r, const char* what);
    void send(int sent, const char* what);
    PgResult finish(const char* what);
    void awaitInput();
    void tick(bool connected);
    PGconn* conn_ = nullptr;
    ProgressObserver progress_;
    Progress shown_{Phase::History, 0, 0};
};

// One line of COPY's text form appended to a buffer: fields with
// backslash, tab, newline and CR escaped, a missing value as \N.
class CopyLine {
public:
    explicit CopyLine(std::string& buffer) : buffer_(buffer) {}
    ~CopyLine() { buffer_ += '\n'; }
    CopyLine(const CopyLine&) = delete;
    CopyLine& operator=(const CopyLine&) = delete;
    CopyLine& field(std::string_view value);
    CopyLine& field(std::int64_t value);
    CopyLine& maybe(const std::optional<std::string>& value) { return value ? field(*value) : null(); }
    CopyLine& maybe(const std::optional<std::int64_t>& value) { return value ? field(*value) : null(); }
    CopyLine& null();

private:
    void separate();
    std::string& buffer_;
    bool first_ = true;
};

}  // namespace zelminor
