// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One GET per download, with exactly the request bytes the services have
// always been sent. A client object may live long: it keeps the cookies its
// hosts set and its connection for the next request.
//
// Layer http/: the HTTP(S) transport (Boost.Beast/Asio, OpenSSL, zlib):
// requests on the wire, URLs, cookies, time limits, content decoding and
// body sinks. It uses text/ only; report/ and above use it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/BodySink.h"
#include "text/Progress.h"

namespace zelminor {

struct HttpOptions {
    // Extra trust anchor (PEM file) besides the system's CA store; for tests.
    std::string extraCaFile;
    // Name lookup, TCP connect and TLS handshake together.
    std::chrono::milliseconds connectTimeout{30'000};
    // Waiting for the answer or inside the body: the longest time without a byte.
    std::chrono::milliseconds idleTimeout{60'000};
};

// A refused answer, for callers that act on its status.
struct RefusedAnswer {
    int status = 0;          // 0: no answer (a transport failure)
    std::string retryAfter;  // the Retry-After header as received, trimmed
};

struct RequestExtras {
    std::vector<std::pair<std::string, std::string>> headers;  // name, value: visible ASCII only
    RefusedAnswer* refused = nullptr;
};

struct HttpBody {
    std::string bytes;  // as received
    bool utf8 = false;  // Content-Type named charset UTF-8 / UTF8
};

// The body as UTF-8 text: ISO-8859-1 byte by byte unless the charset said UTF-8.
std::string bodyText(const HttpBody& body);

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET url (http:// or https://). A 2xx answer (but 204) without Location gives its
    // body; everything else throws Error with the status line as received,
    // the socket error text ("Socket Error # 10061\r\nConnection refused."),
    // or a German text for a time limit, a cut-off or a malformed answer.
    // `progress` is told how it goes and may cancel it.
    HttpBody get(const std::string& url, const ProgressObserver& progress = {});

    // The same GET, with a 2xx answer's body handed to `sink` as it arrives
    // (its Content-Encoding undone by ContentDecodingSink); other answers
    // never reach the sink. `progress` is told how it goes at least every
    // 100 ms; when it returns false the connection is closed at once and
    // Cancelled is thrown. All of it runs on the calling thread.
    void get(const std::string& url, BodySink& sink, const ProgressObserver& progress = {});

    // The same GET with headers of the caller's after the usual ones (an API
    // token: never part of the URL, and never of an error text). A refused
    // answer's status and Retry-After go into `refused`, if given, before the
    // Error is thrown.
    void get(const std::string& url, BodySink& sink, const ProgressObserver& progress, const RequestExtras& extras);

    // Fuzzing: an http:// request goes over the connected stream socket this
    // returns (its descriptor, taken over) instead of a looked-up, connected
    // one, so that an answer costs no server and no TCP.
    void connectForTesting(std::function<int()> connectedSocket);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelminor
