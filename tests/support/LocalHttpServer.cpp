// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LocalHttpServer.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zelminor::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Answers HTTP requests on the loopback address with scripted bytes, from one background thread
// that runs the io_context. Each accepted connection reads a request head, gets its answer from
// Impl::answerFor, sends it piece by piece and then reads on or closes. Tests call in from other
// threads: the script and the records are shared under a mutex, while work on open sockets is
// posted to the io thread. UnansweredPort is the counterpart, a port that listens but never
// accepts.
ScriptedAnswer httpAnswer(int status, const std::string& reason, const std::string& body,
                          const std::vector<std::string>& extraHeaders, bool keepAlive) {
    ScriptedAnswer answer;
    answer.bytes.reserve(body.size() + 256);
    answer.bytes += "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    answer.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& h : extraHeaders) answer.bytes += h + "\r\n";
    // The header and closeAfter below follow the same flag, so the answer announces what the
    // connection then does.
    if (!keepAlive) answer.bytes += "Connection: close\r\n";
    answer.bytes += "\r\n";
    answer.bytes += body;
    answer.closeAfter = !keepAlive;
    return answer;
}

std::string LocalHttpServer::caFile() { return std::string(ZELMINOR_TEST_CERT_DIR) + "/ca.pem"; }

namespace {

// One accepted connection: read a request head, send the answer, repeat
// while the answer keeps the connection open.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Answerer = std::function<std::shared_ptr<const ScriptedAnswer>(const std::string&)>;
    using NameRecorder = std::function<void(std::string)>;

    // pause_ takes the executor in the initialiser list, before the body moves the socket away.
    // Exactly one of tls_ and plain_ is filled, and the other methods rely on that.
    Connection(tcp::socket socket, ssl::context* tls, Answerer answerer, NameRecorder recordName)
        : answerer_(std::move(answerer)), recordName_(std::move(recordName)), pause_(socket.get_executor()) {
        if (tls)
            tls_.emplace(std::move(socket), *tls);
        else
            plain_.emplace(std::move(socket));
    }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object. With TLS the name the client asked for is recorded after the handshake, as "" if
    // it sent none, so a failed handshake leaves no entry.
    void start() {
        if (tls_) {
            tls_->async_handshake(ssl::stream_base::server,
                                  [self = shared_from_this()](const error_code& ec) {
                                      if (ec) return self->close();
                                      const char* name = SSL_get_servername(self->tls_->native_handle(),
                                                                            TLSEXT_NAMETYPE_host_name);
                                      self->recordName_(name ? name : "");
                                      self->readHead();
                                  });
        } else {
            readHead();
        }
    }

    // Makes pending operations finish with an error. Their handlers then call close() again, so
    // errors from a socket that is already closed are ignored.
    void close() {
        pause_.cancel();
        error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close(ignored);
    }

private:
    tcp::socket& lowest() { return tls_ ? tls_->next_layer() : *plain_; }

    // The two streams have different types, so f has to be a generic lambda that is compiled for
    // both.
    template <class F>
    void withStream(F&& f) {
        if (tls_)
            f(*tls_);
        else
            f(*plain_);
    }

    // The handler holds a shared_ptr to the connection, as the other asynchronous steps do. That
    // keeps it alive while an operation is pending; the server's own list holds only weak
    // pointers.
    void readHead() {
        withStream([this](auto& stream) {
            asio::async_read_until(stream, asio::dynamic_buffer(input_), "\r\n\r\n",
                                   [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                       if (ec) return self->close();
                                       self->answer(n);
                                   });
        });
    }

    void answer(std::size_t headLength) {
        std::string head = input_.substr(0, headLength);
        // The read may have fetched more than the head. Only the head is removed, and the rest
        // stays for the next readHead().
        input_.erase(0, headLength);
        // Kept in a member until finish(), because asio::buffer does not copy: the bytes must
        // outlive the write.
        current_ = answerer_(head);
        nextPiece_ = 0;
        send(current_->bytes);
    }

    // Sends `bytes`, then the answer's later pieces, each after its pause.
    void send(const std::string& bytes) {
        if (bytes.empty()) return sendNext();
        withStream([&](auto& stream) {
            asio::async_write(stream, asio::buffer(bytes),
                              [self = shared_from_this()](const error_code& ec, std::size_t) {
                                  if (ec) return self->close();
                                  self->sendNext();
                              });
        });
    }

    // Waits before each later piece, the first included. With two of them the order is bytes,
    // pause, piece 0, pause, piece 1, finish().
    void sendNext() {
        if (nextPiece_ == current_->laterPieces.size()) return finish();
        pause_.expires_after(current_->pieceDelay);
        pause_.async_wait([self = shared_from_this()](const error_code& ec) {
            if (ec) return self->close();
            self->send(self->current_->laterPieces[self->nextPiece_++]);
        });
    }

    void finish() {
        // Takes the flags out before the answer is released, and leaves the byte fields empty to
        // avoid copying them.
        const ScriptedAnswer how = {{}, current_->closeAfter, current_->tlsCloseNotify, {}, {}};
        current_.reset();
        if (!how.closeAfter) return readHead();
        if (tls_ && how.tlsCloseNotify) {
            // Sends close_notify; completes once the peer answers or goes away.
            tls_->async_shutdown([self = shared_from_this()](const error_code&) { self->close(); });
            return;
        }
        // Reached for plain connections, and for TLS when the script wants the connection to end
        // without a close_notify.
        close();
    }

    Answerer answerer_;
    NameRecorder recordName_;
    std::optional<tcp::socket> plain_;
    std::optional<ssl::stream<tcp::socket>> tls_;
    std::string input_;
    std::shared_ptr<const ScriptedAnswer> current_;  // shared: a repeated answer is not copied
    std::size_t nextPiece_ = 0;
    asio::steady_timer pause_;
};

}  // namespace

// The mutex guards the members from queue to accepted. mode and port are set before the thread
// starts and do not change afterwards, so they are read without it. io comes before acceptor,
// which is built from it.
struct LocalHttpServer::Impl {
    Mode mode;
    asio::io_context io;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{io};
    unsigned short port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<const ScriptedAnswer>> queue;
    std::size_t nextAnswer = 0;
    std::function<ScriptedAnswer(const std::string&)> handler;
    std::vector<std::string> requests;
    std::vector<std::string> serverNames;
    int accepted = 0;
    std::list<std::weak_ptr<Connection>> connections;  // io thread only

    // Records the request first, whatever the answer will be. A handler takes precedence over the
    // queue; it is copied under the lock but called after its release, so it may itself call
    // methods such as requests() or enqueue().
    std::shared_ptr<const ScriptedAnswer> answerFor(const std::string& head) {
        std::function<ScriptedAnswer(const std::string&)> h;
        {
            std::lock_guard lock(mutex);
            requests.push_back(head);
            h = handler;
            if (!h) {
                if (queue.empty()) return std::make_shared<ScriptedAnswer>(httpAnswer(404, "Not Found", ""));
                // The last answer repeats: with two queued, requests get 0, 1, 1 and so on. One
                // queued later is still used next, since nextAnswer stops at the queue's size.
                std::size_t i = nextAnswer < queue.size() ? nextAnswer++ : queue.size() - 1;
                return queue[i];
            }
        }
        try {
            return std::make_shared<const ScriptedAnswer>(h(head));
        } catch (const std::exception& e) {
            // A throwing handler must not take the server thread down.
            return std::make_shared<const ScriptedAnswer>(httpAnswer(500, "Handler Failed", e.what()));
        }
    }

    // Each accepted connection arranges for the next accept. Once the acceptor is closed the chain
    // ends, which lets io.run() return.
    void accept() {
        acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
            if (ec) return;  // acceptor closed
            {
                std::lock_guard lock(mutex);
                ++accepted;
            }
            auto c = std::make_shared<Connection>(std::move(socket), tls ? &*tls : nullptr,
                                                  [this](const std::string& head) { return answerFor(head); },
                                                  [this](std::string name) {
                                                      std::lock_guard lock(mutex);
                                                      serverNames.push_back(std::move(name));
                                                  });
            // Drops entries of finished connections, so the list does not grow with each one
            // accepted.
            connections.remove_if([](const auto& w) { return w.expired(); });
            connections.push_back(c);
            c->start();
            accept();
        });
    }

    void closeAll() {
        for (auto& w : connections)
            if (auto c = w.lock()) c->close();
        connections.clear();
    }
};

LocalHttpServer::LocalHttpServer(Mode mode, unsigned short port) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
    if (mode != Mode::Http) {
        impl_->tls.emplace(ssl::context::tls_server);
        const std::string dir = ZELMINOR_TEST_CERT_DIR;
        const std::string name = mode == Mode::Https ? "server" : "other";
        impl_->tls->use_certificate_chain_file(dir + "/" + name + ".pem");
        impl_->tls->use_private_key_file(dir + "/" + name + ".key", ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Port 0 lets the system choose a free port, so the real number has to be read back after
    // binding.
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when there is no work.
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

LocalHttpServer::~LocalHttpServer() {
    asio::post(impl_->io, [this] {
        error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->closeAll();
    });
    // Pending handlers of the closed sockets finish with errors; run() then
    // returns on its own, which also releases every connection.
    impl_->thread.join();
}

unsigned short LocalHttpServer::port() const { return impl_->port; }

// TLS clients send a server name only for host names, not for IP addresses, hence "localhost" in
// the TLS modes.
std::string LocalHttpServer::baseUrl() const {
    const std::string port = std::to_string(impl_->port);
    return impl_->mode == Mode::Http ? "http://127.0.0.1:" + port : "https://localhost:" + port;
}

void LocalHttpServer::enqueue(ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::make_shared<const ScriptedAnswer>(std::move(answer)));
}

// An empty function switches back to the queued answers.
void LocalHttpServer::setHandler(std::function<ScriptedAnswer(const std::string& request)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<std::string> LocalHttpServer::serverNames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->serverNames;
}

int LocalHttpServer::connectionsAccepted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

// Returns only when the io thread has closed the connections, which also keeps the captured
// references valid. Must not be called from a handler: that runs on the io thread and would wait
// for itself. New connections are still accepted.
void LocalHttpServer::dropConnections() {
    std::promise<void> done;
    asio::post(impl_->io, [&] {
        impl_->closeAll();
        done.set_value();
    });
    done.get_future().wait();
}

// Nothing runs this io_context and nothing accepts; the sockets just have to stay open as long as
// the object lives.
struct UnansweredPort::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    tcp::socket filler{io};
};

UnansweredPort::UnansweredPort() : impl_(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    // Linux keeps backlog + 1 connections waiting; the filler takes that place.
    impl_->acceptor.listen(0);
    // The system completes this connection without an accept, so the blocking call returns.
    impl_->filler.connect(impl_->acceptor.local_endpoint());
}

// Defined here because unique_ptr needs the complete Impl to delete it.
UnansweredPort::~UnansweredPort() = default;

std::string UnansweredPort::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

}  // namespace zelminor::test
