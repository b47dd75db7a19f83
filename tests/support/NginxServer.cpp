// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs an nginx child process per object. The constructor reserves ports, writes a config into a
// temporary folder, forks, and polls the ports with plain connects until they accept. The config
// and the access log reader are tied together: the log format written by mainConfig has to list
// its fields in the order in which accessLog splits them. pid_ is the shared state: above zero it
// means a child that still has to be stopped and reaped, which stop() does for both the destructor
// and a start-up that times out.
extern char** environ;

namespace zelminor::test {

namespace {

using Clock = std::chrono::steady_clock;

// Found by CMake when the build was configured.
constexpr const char* kNginx = ZELMINOR_NGINX_EXECUTABLE;
constexpr const char* kEchoModule = ZELMINOR_NGINX_ECHO_MODULE;

// CMake sets a failed search to a value ending in NOTFOUND, so that text counts as missing just as
// an empty path does.
bool found(const char* path) {
    const std::string p(path);
    return !p.empty() && p.find("NOTFOUND") == std::string::npos;
}

// The quotes keep a path with spaces one config argument. Nothing inside is escaped, so the path
// must hold no quote or backslash.
std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// Port and address go in network byte order. Port 0 leaves the choice to the kernel when the
// socket is bound.
sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A free port, held by a bound but not listening socket so that no other
// test is given it meanwhile. With SO_REUSEADDR on both sides (nginx sets it
// on its listening sockets) nginx can still bind and listen on it.
int reservePort(unsigned short& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may overwrite errno, so it is kept for the message first.
        const int e = errno;
        close(fd);
        throw std::runtime_error(std::string("reserving a port: ") + std::strerror(e));
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A reserved port without a listener refuses the connect, so this turns true once nginx listens. A
// socket that can't be created counts as not ready, and the caller tries again. The probe sends no
// request, but it does use up one of nginx's connection serial numbers.
bool accepts(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A file that does not exist yet gives an empty string, not an error; accessLog and output rely on
// that.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string mainConfig(const std::filesystem::path& dir, const std::string& httpBlock) {
    // nginx rejects load_module once it has read the events or http block, so this comes first.
    std::string conf = "load_module " + quoted(kEchoModule) + ";\n";
    // In the foreground and without a master, the forked process is the one that serves requests,
    // so its pid is enough to signal it and wait for it.
    conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    // Without a master process nothing changes user; as root, name root itself
    // so that nginx needs no "nobody" account for its temp folders.
    if (geteuid() == 0) {
        const passwd* user = getpwuid(geteuid());
        const group* grp = getgrgid(getegid());
        if (user && grp) conf += std::string("user ") + user->pw_name + " " + grp->gr_name + ";\n";
    }
    conf += "pid " + quoted(dir / "nginx.pid") + ";\n";
    conf += "lock_file " + quoted(dir / "nginx.lock") + ";\n";
    conf += "error_log " + quoted(dir / "error.log") + " warn;\n";
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n";
    // The order must match the fields array in accessLog. $request stays last because it may
    // itself contain a bar.
    conf += "  log_format wire '$server_port|$connection|$connection_requests|$http_cookie|"
            "$http_accept_encoding|$ssl_protocol|$status|$sent_http_content_length|"
            "$sent_http_transfer_encoding|$request';\n";
    conf += "  access_log " + quoted(dir / "access.log") + " wire;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += std::string("  ") + temp + "_temp_path " + quoted(dir / "temp" / temp) + ";\n";
    // With an empty types map no file extension is known, so files are served as text/csv unless
    // the caller's block says otherwise.
    conf += "  types {}\n  default_type text/csv;\n";
    conf += "  root " + quoted(dir / "www") + ";\n";
    // Goes in at http level, so server blocks in it inherit the root, the log and the default type
    // set above.
    conf += httpBlock;
    conf += "}\n";
    return conf;
}

}  // namespace

NginxServer::NginxServer(std::size_t portCount, const HttpBlock& httpBlock) {
    if (!found(kNginx) || !found(kEchoModule))
        throw std::runtime_error(std::string("nginx or its echo module was not found when the build was "
                                             "configured (nginx: ") +
                                 kNginx + ", echo module: " + kEchoModule +
                                 "); tools/install-deps.sh installs nginx-light and libnginx-mod-http-echo");

    // Declared before the guard, so it outlives it. The guard closes the reservations on return
    // and on a throw alike, which keeps the ports taken until nginx listens on them.
    std::vector<int> held;
    struct Release {
        std::vector<int>& fds;
        ~Release() {
            for (int fd : fds) close(fd);
        }
    } release{held};
    ports_.resize(portCount);
    for (auto& port : ports_) held.push_back(reservePort(port));

    std::filesystem::create_directories(dir_ / "www");
    // nginx creates the last folder of each temp path itself, but not the parent.
    std::filesystem::create_directories(dir_ / "temp");
    {
        // The end of this block closes the stream and so flushes the file before nginx reads it.
        std::ofstream conf(dir_ / "nginx.conf", std::ios::binary);
        conf << mainConfig(dir_.path(), httpBlock(ports_, dir_.path()));
        if (!conf) throw std::runtime_error("cannot write the nginx config");
    }

    // -e: the error log before the config is read, which otherwise is
    // a system path.
    const std::string prefix = dir_.path().string() + "/";
    const std::string conf = (dir_ / "nginx.conf").string();
    const std::string errorLog = (dir_ / "error.log").string();
    const std::string stderrFile = (dir_ / "stderr.log").string();
    std::vector<std::string> args{kNginx, "-p", prefix, "-c", conf, "-e", errorLog};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here on. Both are
    // built before the fork because the child must not allocate memory.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    // The child's death signal is tied to the thread that forks, not to the whole process: the
    // thread that constructs the server has to outlive it.
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Only async-signal-safe calls here. nginx ends with the test process,
        // even when that one dies before it could stop it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will come. A changed parent pid
        // shows that.
        if (getppid() != parent) _exit(127);
        // The descriptor itself closes on exec, while its copies on 1 and 2 stay open for nginx.
        const int out = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(kNginx, argv.data(), environ);
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; the parent then reports status 127.
        _exit(127);
    }

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t ready = 0;
    // The ports are checked one after the other under one shared deadline. With no ports the loop
    // is skipped and nginx is not waited for.
    while (ready < ports_.size()) {
        int status = 0;
        // Checked before each connect, so that a rejected config is reported at once with its log
        // instead of after 10 s.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx ended at start-up (exit status " + std::to_string(WEXITSTATUS(status)) +
                                     ")\n" + output());
        }
        if (accepts(ports_[ready])) {
            ++ready;
            continue;
        }
        if (Clock::now() > deadline) {
            // The destructor does not run when a constructor throws, so the child has to be ended
            // here.
            stop();
            throw std::runtime_error("nginx did not accept connections on port " + std::to_string(ports_[ready]) +
                                     " within 10 s\n" + output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

NginxServer::~NginxServer() { stop(); }

void NginxServer::stop() {
    // Makes a second call harmless. It also keeps -1 away from kill(), which would signal every
    // process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // fast shutdown: open requests (a stalled one) end at once
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // 0 means still running; both the reaped pid and an error end the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie is left.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
}

std::string NginxServer::output() const {
    return "error log:\n" + fileText(dir_ / "error.log") + "stderr:\n" + fileText(dir_ / "stderr.log");
}

// Reads the whole log again on each round. atLeast counts only the entries that match port, and
// after 5 s the result may hold fewer, so callers have to check its size.
std::vector<AccessLogEntry> NginxServer::accessLog(std::size_t atLeast, unsigned short port) const {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<AccessLogEntry> entries;
        std::istringstream lines(fileText(dir_ / "access.log"));
        for (std::string line; std::getline(lines, line);) {
            AccessLogEntry e;
            std::string* fields[] = {&e.port,   &e.connection,    &e.connectionRequest, &e.cookie,
                                     &e.acceptEncoding, &e.tlsProtocol, &e.status, &e.contentLength,
                                     &e.transferEncoding, &e.request};
            std::size_t start = 0;
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                // The request line comes last and may hold the separator.
                const std::size_t bar = i + 1 < std::size(fields) ? line.find('|', start) : std::string::npos;
                *fields[i] = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                // At the end of a short line start becomes the line's length, where substr still
                // gives "" instead of throwing. "80|3|1" fills port, connection and
                // connectionRequest and leaves the other fields empty.
                start = bar == std::string::npos ? line.size() : bar + 1;
            }
            if (port == 0 || e.port == std::to_string(port)) entries.push_back(std::move(e));
        }
        if (entries.size() >= atLeast || Clock::now() > deadline) return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zelminor::test
