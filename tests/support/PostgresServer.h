// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real PostgreSQL server for the tests: initdb'd into a temporary folder,
// listening on 127.0.0.1 on a free port, trusting its one user. As root it
// runs as "nobody" (the server refuses root), the folder handed to that
// user. Read back with psql, a reader that shares no code with the program.
#include <filesystem>
#include <string>
#include <vector>

namespace zelminor::test {

class PostgresServer {
public:
    // Throws std::runtime_error with the server's log when it does not start.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    void start();
    void stop();  // fast: open connections are cut, their transactions rolled back

    unsigned short port() const { return port_; }
    // A libpq connection string for a database of this server.
    std::string conninfo(const std::string& database) const;
    // A new empty database.
    void createDatabase(const std::string& database);

    // One string per row, columns joined by "|", NULL as "NULL"; errors as rows.
    std::vector<std::string> psql(const std::string& database, const std::string& sql) const;

private:
    std::string asServerUser(const std::string& command) const;
    std::filesystem::path dir_;
    unsigned short port_ = 0;
    bool running_ = false;
};

}  // namespace zelminor::test
