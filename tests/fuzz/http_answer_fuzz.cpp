// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a server that answers with the fuzz input as raw
// bytes and then closes the connection. get() must return a body or throw
// Error; a crash, another exception or a hang is a fault. The first input
// byte picks, in an HTTPS run, HTTP or HTTPS (bit 0) and whether the server
// ends TLS with close_notify (bit 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "text/Error.h"
#include "http/HttpClient.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using zelminor::test::LocalHttpServer;

struct Server {
    std::mutex mutex;
    std::string answer;
    bool closeNotify = true;
    LocalHttpServer http{LocalHttpServer::Mode::Http};
    LocalHttpServer https{LocalHttpServer::Mode::Https};
    Server() {
        const auto handler = [this](const std::string&) {
            std::lock_guard lock(mutex);
            return zelminor::test::ScriptedAnswer{answer, true, closeNotify};
        };
        http.setHandler(handler);
        https.setHandler(handler);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Server server;
    static const std::string httpUrl = server.http.baseUrl() + "/export.php?id=1";
    static const std::string httpsUrl = server.https.baseUrl() + "/export.php?id=1";
    // A TLS exchange costs a hundred plain ones and would crowd them out of
    // the corpus, so it is a run of its own: ZELMINOR_FUZZ_HTTPS=1.
    static const bool tlsRun = std::getenv("ZELMINOR_FUZZ_HTTPS") != nullptr;
    const bool tls = tlsRun && (data[0] & 1);
    {
        std::lock_guard lock(server.mutex);
        server.answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        server.closeNotify = !(data[0] & 2);
    }
    // A fresh client each time: a kept connection would make the result
    // depend on the inputs before.
    zelminor::HttpClient client({LocalHttpServer::caFile()});
    try {
        const zelminor::HttpBody body = client.get(tls ? httpsUrl : httpUrl);
        (void)zelminor::bodyText(body);
    } catch (const zelminor::Error&) {
    }
    return 0;
}
