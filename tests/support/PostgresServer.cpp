// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PostgresServer.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/SqliteShell.h"

namespace zelminor::test {

namespace {

// Drives PostgreSQL's own command-line tools through the shell: initdb creates a cluster in a
// fresh temporary folder, pg_ctl starts and stops it, and psql runs the SQL. Commands that touch
// the cluster's files pass through asServerUser, which changes the user when the tests run as
// root. The folder and port are chosen once in the constructor, so a server that was stopped can
// be started again with the same data and connection string.
const std::string kBin = ZELMINOR_PG_BIN_DIR;

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning because the server has to bind the port itself.
unsigned short freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

PostgresServer::PostgresServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelminor-pg-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path. The folder is open
    // to its owner only, which is why root has to hand it over before initdb runs as nobody.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + dir_.string() + " to nobody");
    }
    port_ = freePort();
    // The redirection stands outside asServerUser, so the calling shell opens the log with the
    // caller's own rights.
    const std::string init = asServerUser(shellQuoted(kBin + "/initdb") + " -D " + shellQuoted((dir_ / "data").string()) +
                                          " -U zelminor -A trust -E UTF8 --no-locale --no-sync") +
                             " > " + shellQuoted((dir_ / "initdb.log").string()) + " 2>&1";
    if (std::system(init.c_str()) != 0)
        throw std::runtime_error("initdb failed: " + fileText(dir_ / "initdb.log"));
    start();
}

PostgresServer::~PostgresServer() {
    // The server has to be down before its folder is deleted. The error_code overload below
    // reports failures without throwing from the destructor.
    if (running_) stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Takes one simple command: runuser covers just that, and anything after a pipe or && would run as
// root.
std::string PostgresServer::asServerUser(const std::string& command) const {
    if (::geteuid() != 0) return command;
    // A login-less user may not read root's working directory: start from the folder.
    return "cd " + shellQuoted(dir_.string()) + " && runuser -u nobody -- " + command;
}

void PostgresServer::start() {
    // pg_ctl passes this text on to be split into words again, so the folder's path must hold no
    // spaces. -k puts the Unix socket into that folder. Turning off fsync and its companions gives
    // up crash safety for speed, which a throwaway cluster can afford.
    const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                "-c full_page_writes=off -c max_connections=40 -c shared_buffers=64MB";
    // -w makes pg_ctl return only when the server is ready or 60 s have passed, so callers can
    // connect right after start().
    const std::string command = asServerUser(shellQuoted(kBin + "/pg_ctl") + " -D " +
                                             shellQuoted((dir_ / "data").string()) + " -l " +
                                             shellQuoted((dir_ / "server.log").string()) + " -w -t 60 -o " +
                                             shellQuoted(options) + " start") +
                                " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the server did not start: " + fileText(dir_ / "server.log"));
    running_ = true;
}

void PostgresServer::stop() {
    // -w waits for the shutdown to finish, so that the folder can be removed or start() called
    // next.
    const std::string command = asServerUser(shellQuoted(kBin + "/pg_ctl") + " -D " +
                                             shellQuoted((dir_ / "data").string()) + " -m fast -w stop") +
                                " > /dev/null 2>&1";
    std::system(command.c_str());
    running_ = false;
}

std::string PostgresServer::conninfo(const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=zelminor dbname=" + database;
}

void PostgresServer::createDatabase(const std::string& database) {
    // Connects to "postgres", which initdb creates, since the new database does not exist yet.
    // Success prints nothing under -q, so a returned row is an error message. The name is not
    // quoted and the server folds it to lower case: "Foo" would create foo, which conninfo("Foo")
    // does not find. Pass plain lower-case names.
    const auto rows = psql("postgres", "CREATE DATABASE " + database);
    if (!rows.empty()) throw std::runtime_error("CREATE DATABASE " + database + ": " + rows.front());
}

std::vector<std::string> PostgresServer::psql(const std::string& database, const std::string& sql) const {
    // -X ignores the user's psqlrc, which could change the output. -A, -t and -F leave bare rows:
    // the values 1, NULL and an empty string come out as "1|NULL|". It connects over TCP as
    // zelminor, so it needs no change of system user.
    return commandRows(shellQuoted(kBin + "/psql") + " -X -q -A -t -F '|' -P null=NULL -v ON_ERROR_STOP=1 " +
                       shellQuoted(conninfo(database)) + " -c " + shellQuoted(sql));
}

}  // namespace zelminor::test
