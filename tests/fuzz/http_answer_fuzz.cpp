// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client on an answer of the fuzz input's raw bytes, after which the
// connection ends. get() must return a body or throw Error; a crash, another
// exception or a hang is a fault. The answer waits in one end of a socket
// pair, so that an input costs no server and no TCP. The first input byte
// picks, in an HTTPS run, HTTPS (bit 0) and whether the server ends TLS with
// close_notify (bit 1).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "http/HttpClient.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "text/Error.h"

namespace {

using zelminor::test::LocalHttpServer;

// A TLS exchange needs a real server; it costs a hundred plain ones and
// would crowd them out of the corpus, so it is a run of its own:
// ZELMINOR_FUZZ_HTTPS=1.
struct TlsServer {
    std::mutex mutex;
    std::string answer;
    bool closeNotify = true;
    LocalHttpServer https{LocalHttpServer::Mode::Https};
    TlsServer() {
        https.setHandler([this](const std::string&) {
            std::lock_guard lock(mutex);
            return zelminor::test::ScriptedAnswer{answer, true, closeNotify};
        });
    }
};

void getOverTls(std::string_view answer, bool closeNotify) {
    static TlsServer server;
    static const std::string url = server.https.baseUrl() + "/export.php?id=1";
    {
        std::lock_guard lock(server.mutex);
        server.answer.assign(answer);
        server.closeNotify = closeNotify;
    }
    zelminor::HttpClient client({LocalHttpServer::caFile()});
    try {
        (void)zelminor::bodyText(client.get(url));
    } catch (const zelminor::Error&) {
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the client gave up reading
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    static const bool tlsRun = std::getenv("ZELMINOR_FUZZ_HTTPS") != nullptr;
    if (tlsRun && (data[0] & 1)) {
        getOverTls(answer, !(data[0] & 2));
        return 0;
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) zelminor::fuzz::fail("socketpair");
    int clientEnd = ends[0];
    const int serverEnd = ends[1];
    // A small answer fits into the socket's buffer; a larger one is written
    // while the client reads.
    std::thread writer;
    if (answer.size() <= 16 * 1024) writeAll(serverEnd, answer);
    else writer = std::thread([&] { writeAll(serverEnd, answer); ::shutdown(serverEnd, SHUT_WR); });
    if (!writer.joinable()) ::shutdown(serverEnd, SHUT_WR);

    {
        // A fresh client each time: a kept connection would make the result
        // depend on the inputs before.
        zelminor::HttpClient client;
        client.connectForTesting([&clientEnd] { return std::exchange(clientEnd, -1); });
        try {
            (void)zelminor::bodyText(client.get("http://127.0.0.1:8080/export.php?id=1"));
        } catch (const zelminor::Error&) {
        }
    }
    // The client is gone, so a writer still blocked on a full buffer gets EPIPE.
    if (clientEnd >= 0) ::close(clientEnd);
    if (writer.joinable()) writer.join();
    ::close(serverEnd);
    return 0;
}
