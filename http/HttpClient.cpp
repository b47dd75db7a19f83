// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/HttpClient.h"

#include "http/HttpText.h"
#include "http/SinkBody.h"
#include "http/WireRequest.h"
#include "http/BodyCharset.h"
#include "http/ContentDecoding.h"
#include "http/CookieJar.h"
#include "http/HttpErrors.h"
#include "http/Url.h"
#include "text/Encoding.h"
#include "text/Error.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>

namespace zelminor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// The io_context runs in slices this long, and the observer hears at least
// once a slice: a cancel takes effect within one.
constexpr auto kSlice = std::chrono::milliseconds(50);
// One read's worth; the body goes on to the sink piece by piece.
constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kMaxStatusLine = 64 * 1024;
constexpr std::uint32_t kMaxHeader = 1u << 20;  // far beyond any real answer's header

using Parser = http::response_parser<SinkBody>;

// Collects a body in memory, for the convenience get().
class CollectingSink final : public BodySink {
public:
    explicit CollectingSink(HttpBody& body) : body_(body) {}
    void begin(const AnswerHead& head) override {
        body_.bytes.clear();
        body_.utf8 = bodyCharset(head.contentType) == BodyCharset::Utf8;
    }
    void write(std::string_view bytes) override { body_.bytes.append(bytes); }
    void end() override {}

private:
    HttpBody& body_;
};

// Failed before a single byte of the answer arrived: on a reused connection
// the host has probably just closed it while it was idle.
struct NothingReceived {
    Error error;
};

// An asynchronous step's outcome, shared with its handler: a handler that
// runs after its step was given up finds it still there.
struct Pending {
    bool done = false;
    error_code ec;
    std::size_t bytes = 0;
    tcp::resolver::results_type endpoints;
};
using PendingPtr = std::shared_ptr<Pending>;

}  // namespace

std::string bodyText(const HttpBody& body) { return body.utf8 ? sanitizeUtf8(body.bytes) : latin1ToUtf8(body.bytes); }

struct HttpClient::Impl {
    HttpOptions options;
    asio::io_context io;
    std::optional<ssl::context> tlsContext;
    CookieJar cookies;
    std::function<int()> connectedSocketForTesting;

    // The kept connection.
    struct Connection {
        bool tls = false;
        std::string host;
        std::string port;
        std::optional<beast::tcp_stream> plain;
        std::optional<ssl::stream<beast::tcp_stream>> secure;
        beast::flat_buffer buffer;
        int answered = 0;  // requests completed on it
    };
    std::optional<Connection> connection;

    // The running request's extras (headers, where a refusal goes).
    const RequestExtras* extras = nullptr;

    // The running request's observer and what it was last told.
    const ProgressObserver* observer = nullptr;
    Progress progress;
    Clock::time_point nextReport;

    ssl::context& context() {
        if (!tlsContext) {
            ssl::context ctx(ssl::context::tls_client);
            ctx.set_default_verify_paths();
            if (!options.extraCaFile.empty()) {
                error_code ec;
                ctx.load_verify_file(options.extraCaFile, ec);
                if (ec)
                    throw Error("TLS-Fehler: Die Zertifikatsdatei \"" + options.extraCaFile +
                                "\" kann nicht gelesen werden (" + opensslReason(ec) + ").");
            }
            ctx.set_verify_mode(ssl::verify_peer);
            tlsContext.emplace(std::move(ctx));
        }
        return *tlsContext;
    }

    beast::tcp_stream& lowest() {
        return connection->secure ? beast::get_lowest_layer(*connection->secure) : *connection->plain;
    }

    void closeConnection() {
        if (!connection) return;
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
        connection.reset();
    }

    // ------------------------------------------------------------ driving

    void tell() {
        nextReport = Clock::now() + kSlice;
        reportProgress(*observer, progress);
    }

    void enterPhase(Phase phase, std::uint64_t total = 0) {
        progress = {phase, 0, total};
        tell();
    }

    // Runs the io_context in slices on this thread until `op` completes,
    // telling the observer between slices. `deadline` is for steps without a
    // stream timer (the name lookup). When the observer stops the request or
    // the deadline passes, `abandon` gives the step up before the throw.
    template <class Abandon>
    void await(const PendingPtr& op, Abandon&& abandon, std::optional<Clock::time_point> deadline,
               const std::function<Error()>& timedOut = {}) {
        if (io.stopped()) io.restart();
        try {
            while (!op->done) {
                const auto now = Clock::now();
                if (now >= nextReport) tell();
                if (deadline && now >= *deadline) throw timedOut();
                io.run_one_until(deadline ? std::min(nextReport, *deadline) : nextReport);
                if (io.stopped()) io.restart();
            }
        } catch (...) {
            abandon();
            throw;
        }
    }

    // A step on the connection: given up by closing it, which ends the step
    // at once with operation_aborted; its handler still runs here, before
    // anyone frees the stream.
    void awaitOnConnection(const PendingPtr& op) {
        await(
            op,
            [&] {
                lowest().close();
                if (io.stopped()) io.restart();
                const auto limit = Clock::now() + std::chrono::seconds(1);
                while (!op->done && io.run_one_until(limit) > 0) {}
            },
            std::nullopt);
    }

    template <class F>
    decltype(auto) withStream(F&& f) {
        if (connection->secure) return f(*connection->secure);
        return f(*connection->plain);
    }

    static auto completion(const PendingPtr& op) {
        return [op](const error_code& ec, std::size_t n) {
            op->ec = ec;
            op->bytes = n;
            op->done = true;
        };
    }

    // ------------------------------------------------------------ connecting

    void connect(const ParsedUrl& url) {
        closeConnection();
        enterPhase(Phase::Connecting);
        if (connectedSocketForTesting && !url.tls) {
            takeConnectedSocket(url);
            return;
        }
        const auto deadline = Clock::now() + options.connectTimeout;
        const auto timedOut = [&] { return connectTimeoutError(url.host, options.connectTimeout); };

        auto lookup = std::make_shared<Pending>();
        tcp::resolver resolver(io);
        resolver.async_resolve(url.host, url.port,
                               [lookup](const error_code& ec, tcp::resolver::results_type endpoints) {
                                   lookup->ec = ec;
                                   lookup->endpoints = std::move(endpoints);
                                   lookup->done = true;
                               });
        // A lookup can't be interrupted; its late handler only fills `lookup`.
        await(
            lookup, [&] { resolver.cancel(); }, deadline, timedOut);
        if (lookup->ec) throw connectionError(lookup->ec);

        Connection c;
        c.tls = url.tls;
        c.host = url.host;
        c.port = url.port;
        if (url.tls) c.secure.emplace(io, context());
        else c.plain.emplace(io);
        connection.emplace(std::move(c));

        auto connected = std::make_shared<Pending>();
        lowest().expires_at(deadline);
        lowest().async_connect(lookup->endpoints, [connected](const error_code& ec, const tcp::endpoint&) {
            connected->ec = ec;
            connected->done = true;
        });
        awaitOnConnection(connected);
        if (connected->ec == beast::error::timeout) throw timedOut();
        if (connected->ec) throw connectionError(connected->ec);
        error_code ignored;
        lowest().socket().set_option(tcp::no_delay(true), ignored);
        if (!url.tls) return;

        SSL* ssl = connection->secure->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (isIpLiteral(url.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
        } else {
            // SNI and the name the certificate must carry.
            SSL_set_tlsext_host_name(ssl, url.host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
        }
        auto shaken = std::make_shared<Pending>();
        connection->secure->async_handshake(ssl::stream_base::client, [shaken](const error_code& ec) {
            shaken->ec = ec;
            shaken->done = true;
        });
        awaitOnConnection(shaken);
        if (shaken->ec == beast::error::timeout || (shaken->ec && Clock::now() >= deadline)) throw timedOut();
        if (shaken->ec) throw tlsHandshakeError(ssl, url.host, shaken->ec);
    }

    void takeConnectedSocket(const ParsedUrl& url) {
        Connection c;
        c.host = url.host;
        c.port = url.port;
        c.plain.emplace(io);
        connection.emplace(std::move(c));
        error_code ec;
        lowest().socket().assign(tcp::v4(), connectedSocketForTesting(), ec);
        if (ec) throw connectionError(ec);
    }

    // ------------------------------------------------------------ exchange

    // Reads some more bytes into the connection's buffer, with the idle limit
    // re-armed. Returns the error, if any (a timeout included).
    error_code readSome() {
        auto op = std::make_shared<Pending>();
        auto& buffer = connection->buffer;
        lowest().expires_after(options.idleTimeout);
        withStream([&](auto& stream) { stream.async_read_some(buffer.prepare(kReadSize), completion(op)); });
        awaitOnConnection(op);
        buffer.commit(op->bytes);
        return op->ec;
    }

    // Feeds the buffered bytes to the parser until `enough` holds or it needs
    // more. Returns false when it needs more.
    template <class Enough>
    bool parseBuffered(Parser& parser, Enough&& enough, const std::string& statusLine) {
        auto& buffer = connection->buffer;
        while (!enough() && buffer.size() > 0) {
            error_code ec;
            const std::size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (auto failure = parser.get().body().failure) std::rethrow_exception(failure);
            if (ec == http::error::need_more) return enough();
            if (ec) throw protocolError(ec, statusLine);
            if (used == 0) return enough();
        }
        return enough();
    }

    // Sends the request and reads the answer on the current connection.
    void exchange(const std::string& request, const ParsedUrl& url, const std::string& path, BodySink& sink) {
        enterPhase(Phase::Waiting);
        auto sent = std::make_shared<Pending>();
        lowest().expires_after(options.idleTimeout);
        withStream([&](auto& stream) { asio::async_write(stream, asio::buffer(request), completion(sent)); });
        awaitOnConnection(sent);
        if (sent->ec == beast::error::timeout) throw answerTimeoutError(options.idleTimeout);
        if (sent->ec) throw NothingReceived{connectionError(sent->ec)};

        auto& buffer = connection->buffer;
        buffer.clear();
        bool anyByte = false;
        for (;;) {
            // The status line as received, before the parser sees it: its
            // reason phrase is the error message.
            std::string_view data;
            std::size_t lineEnd;
            for (;;) {
                data = std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
                lineEnd = data.find('\n');
                if (lineEnd != std::string_view::npos) break;
                if (buffer.size() > kMaxStatusLine) throw invalidAnswerError("Die Statuszeile ist zu lang.");
                const std::size_t before = buffer.size();
                const error_code ec = readSome();
                if (buffer.size() > before) anyByte = true;
                if (ec == beast::error::timeout) throw answerTimeoutError(options.idleTimeout);
                if (ec) {
                    if (!anyByte) throw NothingReceived{connectionError(ec)};
                    throw connectionError(ec);
                }
            }
            std::string statusLine(data.substr(0, lineEnd));
            if (!statusLine.empty() && statusLine.back() == '\r') statusLine.pop_back();
            normalizeStatusLine(statusLine, lineEnd);

            Parser parser;
            // No limit; "none" would be compared against Content-Length in
            // Beast 1.74 and refuse every length.
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            parser.header_limit(kMaxHeader);
            const auto headerDone = [&] { return parser.is_header_done(); };
            while (!parseBuffered(parser, headerDone, statusLine)) {
                const error_code ec = readSome();
                if (ec == beast::error::timeout) throw answerTimeoutError(options.idleTimeout);
                if (isEndOfStream(ec)) throw headerCutOffError();
                if (ec) throw connectionError(ec);
            }
            const auto& header = parser.get();
            for (auto [it, end] = header.equal_range(http::field::set_cookie); it != end; ++it)
                cookies.store(it->value(), url.host, path);
            const unsigned status = header.result_int();
            if (status == 100) {  // interim answer: the real one follows
                parseBuffered(
                    parser, [&] { return parser.is_done(); }, statusLine);
                continue;
            }
            // A 204 carries no report by definition, so it fails like any
            // other answer that brings none.
            if (status < 200 || status > 299 || status == 204 || header.find(http::field::location) != header.end()) {
                if (extras && extras->refused) {
                    extras->refused->status = static_cast<int>(status);
                    if (auto it = header.find(http::field::retry_after); it != header.end())
                        extras->refused->retryAfter = std::string(trim(it->value()));
                }
                throw Error(latin1ToUtf8(statusLine));
            }

            receiveBody(parser, statusLine, sink);
            const bool keep = parser.get().keep_alive() && !parser.need_eof() && parser.get().version() >= 11;
            if (keep) ++connection->answered;
            else closeConnection();
            return;
        }
    }

    void receiveBody(Parser& parser, const std::string& statusLine, BodySink& sink) {
        const auto& header = parser.get();
        AnswerHead head;
        head.status = static_cast<int>(header.result_int());
        if (auto it = header.find(http::field::content_type); it != header.end()) head.contentType = it->value();
        if (auto it = header.find(http::field::content_encoding); it != header.end()) {
            const std::string coding(trim(it->value()));
            if (asciiLowered(coding) != "identity") head.contentEncoding = coding;
        }
        if (auto length = parser.content_length()) head.contentLength = *length;

        // Inflating can turn one read into much: it tells the observer too.
        ContentDecodingSink decoding(sink, [&] {
            if (Clock::now() >= nextReport) tell();
        });
        decoding.begin(head);
        parser.get().body().sink = &decoding;
        const auto received = [&] { return parser.get().body().received; };
        enterPhase(Phase::Receiving, head.contentLength.value_or(0));
        const auto done = [&] { return parser.is_done(); };
        while (!parseBuffered(parser, done, statusLine)) {
            progress.done = received();
            const error_code ec = readSome();
            if (ec == beast::error::timeout)
                throw bodyTimeoutError(options.idleTimeout, received(), head.contentLength);
            if (isEndOfStream(ec)) {
                // A body that runs to the end of the connection is complete
                // there; over TLS that end may come without close_notify.
                error_code eof;
                parser.put_eof(eof);
                if (eof) throw bodyCutOffError(received(), head.contentLength);
                break;
            }
            if (ec) throw connectionError(ec);
        }
        progress.done = received();
        decoding.end();
    }

    // Beast insists on a space after the status code; some servers leave
    // out the reason phrase with its space.
    void normalizeStatusLine(const std::string& statusLine, std::size_t lineEnd) {
        if (statusLine.size() != 12 || statusLine.compare(0, 5, "HTTP/") != 0) return;
        auto& buffer = connection->buffer;
        std::string bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
        const std::size_t insertAt = bytes[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        bytes.insert(insertAt, " ");
        buffer.clear();
        const auto target = buffer.prepare(bytes.size());
        asio::buffer_copy(target, asio::buffer(bytes));
        buffer.commit(bytes.size());
    }

    void get(const std::string& urlText, BodySink& sink, const ProgressObserver& progressObserver,
             const RequestExtras* requestExtras = nullptr) {
        extras = requestExtras;
        const ParsedUrl url = parseUrl(urlText);
        const std::string target = wireTarget(url.target);
        const std::string path = requestPath(target);

        std::string request = "GET " + target + " HTTP/1.1\r\n";
        request += "Host: " + hostHeader(url) + "\r\n";
        request += "Accept: text/html, */*\r\n";
        request += "Accept-Encoding: identity\r\n";
        request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        const std::string cookie = asciiOnly(cookies.header(url.host, path, url.tls));
        if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
        if (extras)
            for (const auto& [name, value] : extras->headers) {
                // A line break or control byte would end the header early.
                const auto visible = [](const std::string& s) {
                    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
                };
                if (!visible(name) || !visible(value) || name.empty())
                    throw Error("Ein Kopffeld der Anfrage enthält unzulässige Zeichen.");
                request += name + ": " + value + "\r\n";
            }
        request += "\r\n";

        observer = &progressObserver;
        try {
            const bool sameTarget = connection && connection->tls == url.tls && connection->host == url.host &&
                                    connection->port == url.port;
            if (!sameTarget) connect(url);
            const bool reused = connection->answered > 0;
            try {
                exchange(request, url, path, sink);
                return;
            } catch (NothingReceived&) {
                if (!reused) throw;
            }
            // The host closed the idle connection; one more try on a fresh one.
            connect(url);
            exchange(request, url, path, sink);
        } catch (NothingReceived& failed) {
            closeConnection();
            throw failed.error;
        } catch (...) {
            closeConnection();
            throw;
        }
    }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

HttpClient::~HttpClient() { impl_->closeConnection(); }

HttpBody HttpClient::get(const std::string& url, const ProgressObserver& progress) {
    HttpBody body;
    CollectingSink sink(body);
    impl_->get(url, sink, progress);
    return body;
}

void HttpClient::get(const std::string& url, BodySink& sink, const ProgressObserver& progress) {
    impl_->get(url, sink, progress);
}

void HttpClient::get(const std::string& url, BodySink& sink, const ProgressObserver& progress,
                     const RequestExtras& extras) {
    impl_->get(url, sink, progress, &extras);
}

void HttpClient::connectForTesting(std::function<int()> connectedSocket) {
    impl_->connectedSocketForTesting = std::move(connectedSocket);
}

}  // namespace zelminor
