// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted HTTP or HTTPS server on 127.0.0.1 that runs on its own thread,
// records the raw request bytes it receives and sends back scripted answers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelminor::test {

struct ScriptedAnswer {
    std::string bytes;           // sent exactly as given (status line, headers, body)
    bool closeAfter = true;      // close the connection after sending
    // HTTPS only: end with close_notify before closing. Off: the TCP
    // connection just ends, as careless servers do.
    bool tlsCloseNotify = true;
    // Sent after `bytes`, one after the other, each after waiting `pieceDelay`:
    // an answer that trickles in. With closeAfter off the connection then
    // stays open without another byte, as a stalled server's does.
    std::vector<std::string> laterPieces = {};
    std::chrono::milliseconds pieceDelay{0};
};

// Convenience: a complete answer with Content-Length.
ScriptedAnswer httpAnswer(int status, const std::string& reason, const std::string& body,
                          const std::vector<std::string>& extraHeaders = {}, bool keepAlive = false);

class LocalHttpServer {
public:
    // HttpsOtherName: a certificate from the same test CA, but for
    // "elsewhere.test" only (host-name mismatch).
    enum class Mode { Http, Https, HttpsOtherName };
    // port 0: any free one. A fixed port throws boost::system::system_error
    // when it is taken or not allowed.
    explicit LocalHttpServer(Mode mode = Mode::Http, unsigned short port = 0);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    unsigned short port() const;
    std::string baseUrl() const;   // http://127.0.0.1:PORT or https://localhost:PORT

    // Answers are used in order, one per request; the last one repeats.
    void enqueue(ScriptedAnswer answer);
    // Or compute each answer from the request's raw head.
    void setHandler(std::function<ScriptedAnswer(const std::string& request)> handler);

    std::vector<std::string> requests() const;  // raw request heads, in order
    int connectionsAccepted() const;
    // HTTPS: the server name (SNI) of each TLS handshake, "" when none was sent.
    std::vector<std::string> serverNames() const;
    // Closes every open connection (as an idle host does); the server keeps
    // accepting new ones.
    void dropConnections();

    // PEM of the test CA that signed the HTTPS server's certificate.
    static std::string caFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where a connect never completes: it listens, but its
// queue of waiting connections is full, so the kernel leaves a new
// connection's SYN unanswered.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    std::string baseUrl() const;  // http://127.0.0.1:PORT

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelminor::test
