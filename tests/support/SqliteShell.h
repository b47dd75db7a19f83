// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a database file back through the sqlite3 shell, a reader that
// shares no code with the program: one string per result row, columns
// joined by "|", NULL as "NULL".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zelminor::test {

inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The rows a shell command prints, one string per line (stderr joined in).
inline std::vector<std::string> commandRows(const std::string& command) {
    std::vector<std::string> rows;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"(" + command.substr(0, command.find(' ')) + " did not start)"};
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            rows.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) rows.push_back(line);
    ::pclose(p);
    return rows;
}

inline std::vector<std::string> sqliteShell(const std::filesystem::path& db, const std::string& sql) {
    const std::string command = "sqlite3 -batch -noheader -nullvalue NULL -separator '|' " +
                                shellQuoted(db.string()) + " " + shellQuoted(sql);
    return commandRows(command);
}

// The sqlite3 shell with the database open for as long as the object
// lives, after it has run `sql`: another program reading the file meanwhile.
class OpenSqliteShell {
public:
    OpenSqliteShell(const std::filesystem::path& db, const std::string& sql)
        : pipe_(::popen(("sqlite3 -batch " + shellQuoted(db.string()) + " >/dev/null 2>&1").c_str(), "w")) {
        if (pipe_) {
            std::fputs((sql + "\n").c_str(), pipe_);
            std::fflush(pipe_);
        }
    }
    ~OpenSqliteShell() { close(); }
    OpenSqliteShell(const OpenSqliteShell&) = delete;
    OpenSqliteShell& operator=(const OpenSqliteShell&) = delete;
    bool started() const { return pipe_ != nullptr; }
    // Ends the shell (it closes the database) and waits for it.
    void close() {
        if (pipe_) ::pclose(pipe_);
        pipe_ = nullptr;
    }

private:
    FILE* pipe_;
};

}  // namespace zelminor::test
