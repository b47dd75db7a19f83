// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/ReportServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zelminor::bench {

namespace {

// Serves one file over HTTP on the loopback interface from a separate process. The parent forks,
// executes the given program with the serving arguments and blocks until a port number arrives
// through a pipe. The serving side listens before it writes that port, so a client that knows the
// port can already connect. It then answers one connection after another until it is killed, which
// the parent's destructor does.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        sent += static_cast<std::size_t>(w);
    }
    return true;
}

// Reads the request head (up to the empty line); false when the peer went away.
bool readRequestHead(int fd) {
    std::string head;
    char buf[4096];
    // The search covers all bytes received so far, so an empty line split between two reads is
    // still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || head.size() > (1 << 20)) return false;
        head.append(buf, static_cast<std::size_t>(r));
    }
    return true;
}

// Each chunk is the size in hex, the data and a line end: a full buffer of 65536 bytes starts with
// "10000". At the end of the file the read gives 0, and the same code then builds "0" and two line
// ends, the closing chunk. A read error returns without it, which shows the client that the body
// is incomplete.
void sendChunked(int client, int in) {
    std::string chunk;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", static_cast<std::size_t>(r));
        chunk.assign(size);
        chunk.append(buf, static_cast<std::size_t>(r));
        chunk.append("\r\n");
        if (!sendAll(client, chunk) || r == 0) return;
    }
}

// The request's method and path are not looked at: each complete request head gets the same file.
// The file is opened anew for every request, so the size sent is its size at that moment.
void answer(int client, const std::string& file, bool chunked) {
    if (!readRequestHead(client)) return;
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        if (in >= 0) ::close(in);
        return;
    }
    const std::string length = chunked ? "Transfer-Encoding: chunked" : "Content-Length: " + std::to_string(st.st_size);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n" + length +
                             "\r\nConnection: close\r\n\r\n";
    if (chunked) {
        if (sendAll(client, head)) sendChunked(client, in);
    } else if (sendAll(client, head)) {
        off_t offset = 0;
        while (offset < st.st_size) {
            // sendfile advances the offset itself, so a partial send or an interrupted call goes
            // on where the last one stopped. A result of 0, as when the file has shrunk meanwhile,
            // ends the loop.
            const ssize_t w = ::sendfile(client, in, &offset, static_cast<std::size_t>(st.st_size - offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
        }
    }
    ::close(in);
    ::shutdown(client, SHUT_WR);
}

}  // namespace

// Returns only on failure, with 1; otherwise it loops until the process is ended.
int serveReportFile(const std::string& file, int portFd, bool chunked) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return 1;
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname below reads back.
    addr.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) return 1;
    socklen_t len = sizeof addr;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 1;
    const std::string port = std::to_string(ntohs(addr.sin_port)) + "\n";
    if (::write(portFd, port.data(), port.size()) != static_cast<ssize_t>(port.size())) return 1;
    // The reader already has its line; the standard streams 0 to 2 stay open.
    if (portFd > 2) ::close(portFd);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        answer(client, file, chunked);
        // Wait for the peer's close so that the last bytes are not cut off by a reset.
        char drain[512];
        while (::recv(client, drain, sizeof drain, 0) > 0) {}
        ::close(client);
    }
}

ReportServerProcess::ReportServerProcess(const std::string& self, const std::string& file, bool chunked) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(fds[0]);
        // The new program gets the descriptor's number as text. Without chunked, the conditional
        // argument is a null pointer and ends the argument list one place earlier.
        const std::string fd = std::to_string(fds[1]);
        ::fcntl(fds[1], F_SETFD, 0);  // the write end survives the exec
        ::execl(self.c_str(), self.c_str(), "--serve", file.c_str(), "--port-fd", fd.c_str(),
                chunked ? "--chunked" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // At most 31 of the 32 zeroed bytes are filled, so the text stays terminated for atoi. If the
    // child ends without writing, the read gives 0, because the parent has closed its own write
    // end, and the port becomes 0.
    char buf[32] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof buf - 1)) {
        const ssize_t r = ::read(fds[0], buf + got, sizeof buf - 1 - static_cast<std::size_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
        if (std::memchr(buf, '\n', static_cast<std::size_t>(got))) break;
    }
    ::close(fds[0]);
    port_ = std::atoi(buf);
    // The destructor does not run when the constructor throws, so the child is ended and reaped
    // here.
    if (port_ <= 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the report server did not start");
    }
}

ReportServerProcess::~ReportServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace zelminor::bench
