#include "http/HttpClient.h"

#include "text/Encoding.h"
#include "text/Error.h"
#include "http/Url.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace zelminor {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A string body that trusts an announced Content-Length only so far: the
// memory for the rest is taken as the bytes actually arrive, so a server
// can't make the program fail on an absurd length. Reserved pages cost
// nothing until written, so a generous limit keeps real reports uncopied.
struct ArrivingStringBody {
    using value_type = std::string;
    static constexpr std::uint64_t kTrustedLength = std::uint64_t{1} << 30;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
            ec = {};
            body_.clear();
            if (length) body_.reserve(static_cast<std::size_t>(std::min(*length, kTrustedLength)));
        }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            for (const auto b : boost::beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char*>(b.data()), b.size());
                taken += b.size();
            }
            return taken;
        }
        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

// ---------------------------------------------------------------- errors

// The socket messages users of this program have always seen: Winsock
// numbers with their English texts.
Error socketError(int number, const std::string& text) {
    return Error("Socket Error # " + std::to_string(number) + "\r\n" + text);
}

Error closedGracefully() { return Error("Connection Closed Gracefully."); }

bool isEndOfStream(const error_code& ec) {
    return ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == ssl::error::stream_truncated;
}

Error connectionError(const error_code& ec) {
    if (isEndOfStream(ec)) return closedGracefully();
    if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category())
        return socketError(11001, "Host not found.");
    if (ec.category() == boost::system::system_category()) {
        switch (ec.value()) {
        case ECONNREFUSED: return socketError(10061, "Connection refused.");
        case ETIMEDOUT: return socketError(10060, "Connection timed out.");
        case ECONNRESET:
        case EPIPE: return socketError(10054, "Connection reset by peer.");
        case ECONNABORTED: return socketError(10053, "Software caused connection abort.");
        case ENETUNREACH: return socketError(10051, "Network is unreachable.");
        case EHOSTUNREACH: return socketError(10065, "No route to host.");
        case ENETDOWN: return socketError(10050, "Network is down.");
        case ENETRESET: return socketError(10052, "Net dropped connection or reset.");
        case EHOSTDOWN: return socketError(10064, "Host is down.");
        case EADDRNOTAVAIL: return socketError(10049, "Cannot assign requested address.");
        case ENOBUFS: return socketError(10055, "No buffer space available.");
        case EMFILE: return socketError(10024, "Too many open files.");
        default: break;
        }
    }
    return Error("Socket Error # " + std::to_string(ec.value()) + "\r\n" + ec.message());
}

std::string opensslReason(const error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        if (reason) return reason;
    }
    return ec.message();
}

// A handshake failure: the certificate check names its own reason.
Error tlsHandshakeError(SSL* ssl, const std::string& host, const error_code& ec) {
    if (ec.category() == boost::system::system_category() || isEndOfStream(ec)) return connectionError(ec);
    const long verify = SSL_get_verify_result(ssl);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return Error("TLS-Fehler: Das Zertifikat des Servers gilt nicht für \"" + host + "\" (" +
                     X509_verify_cert_error_string(verify) + ").");
    if (verify != X509_V_OK)
        return Error("TLS-Fehler: Das Zertifikat des Servers konnte nicht geprüft werden (" +
                     std::string(X509_verify_cert_error_string(verify)) + ").");
    return Error("TLS-Fehler: Die sichere Verbindung zu \"" + host + "\" kam nicht zustande (" + opensslReason(ec) +
                 ").");
}

// ---------------------------------------------------------------- cookies

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case
    bool hostOnly = true;
    std::string path;
    bool secure = false;
    std::optional<std::chrono::system_clock::time_point> expires;
    std::uint64_t created = 0;
};

std::string lowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string requestPath(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    return path.empty() ? "/" : path;
}

// Default cookie path: the request path up to, not including, its last "/".
std::string defaultCookiePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return "/";
    const std::size_t last = path.rfind('/');
    return last == 0 ? "/" : path.substr(0, last);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool isIpLiteral(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return !isIpLiteral(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// "Wdy, DD Mon YYYY HH:MM:SS GMT" and its usual variants: finds the time,
// the day, the month name and the year among the tokens.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != ':') ++i;
        std::size_t j = i;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == ':')) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        if (hour < 0 && std::count(token.begin(), token.end(), ':') == 2) {
            if (std::sscanf(std::string(token).c_str(), "%d:%d:%d", &hour, &minute, &second) != 3) return {};
        } else if (std::isdigit(static_cast<unsigned char>(token[0]))) {
            const int n = std::atoi(std::string(token).c_str());
            if (day < 0 && token.size() <= 2)
                day = n;
            else if (year < 0)
                year = token.size() == 2 ? (n < 70 ? 2000 + n : 1900 + n) : n;
        } else if (month < 0 && token.size() >= 3) {
            for (int m = 0; m < 12; ++m)
                if (equalsNoCase(token.substr(0, 3), months[m])) month = m + 1;
        }
    }
    if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 || second > 59)
        return {};
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                         std::chrono::day{unsigned(day)}};
    return system_clock::time_point(date) + hours(hour) + minutes(minute) + seconds(second);
}

class CookieJar {
public:
    void store(std::string_view setCookie, const std::string& host, const std::string& path) {
        const std::size_t semicolon = setCookie.find(';');
        const std::string_view pair = setCookie.substr(0, semicolon);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return;
        Cookie cookie;
        cookie.name = std::string(trim(pair.substr(0, eq)));
        cookie.value = std::string(trim(pair.substr(eq + 1)));
        if (cookie.name.empty()) return;
        cookie.domain = lowerCopy(host);
        cookie.path = defaultCookiePath(path);
        const auto now = std::chrono::system_clock::now();
        std::optional<std::chrono::system_clock::time_point> maxAgeExpiry;
        std::string_view attributes = semicolon == std::string_view::npos ? "" : setCookie.substr(semicolon + 1);
        while (!attributes.empty()) {
            const std::size_t next = attributes.find(';');
            const std::string_view attribute = attributes.substr(0, next);
            attributes = next == std::string_view::npos ? "" : attributes.substr(next + 1);
            const std::size_t aeq = attribute.find('=');
            const std::string_view key = trim(attribute.substr(0, aeq));
            const std::string_view value = aeq == std::string_view::npos ? "" : trim(attribute.substr(aeq + 1));
            if (equalsNoCase(key, "path")) {
                if (!value.empty() && value.front() == '/') cookie.path = std::string(value);
            } else if (equalsNoCase(key, "domain")) {
                std::string domain = lowerCopy(value);
                if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
                if (domain.empty()) continue;
                if (!domainMatches(cookie.domain, domain)) return;  // a host can't set cookies for others
                cookie.domain = domain;
                cookie.hostOnly = false;
            } else if (equalsNoCase(key, "secure")) {
                cookie.secure = true;
            } else if (equalsNoCase(key, "max-age")) {
                char* end = nullptr;
                const std::string digits(value);
                const long long seconds = std::strtoll(digits.c_str(), &end, 10);
                if (digits.empty() || *end != '\0') continue;
                maxAgeExpiry = seconds <= 0 ? std::chrono::system_clock::time_point::min()
                                            : now + std::chrono::seconds(std::min(seconds, 400LL * 24 * 3600));
            } else if (equalsNoCase(key, "expires")) {
                if (auto when = parseCookieDate(value)) cookie.expires = when;
            }
        }
        if (maxAgeExpiry) cookie.expires = maxAgeExpiry;  // Max-Age wins over Expires

        std::erase_if(cookies_, [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        if (cookie.expires && *cookie.expires <= now) return;  // a deletion
        cookie.created = ++counter_;
        cookies_.push_back(std::move(cookie));
    }

    // "a=1; b=2" for a request, longer paths first, then oldest first.
    std::string header(const std::string& host, const std::string& path, bool tls) {
        const auto now = std::chrono::system_clock::now();
        std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
        const std::string h = lowerCopy(host);
        std::vector<const Cookie*> matching;
        for (const Cookie& c : cookies_) {
            const bool domainOk = c.hostOnly ? h == c.domain : domainMatches(h, c.domain);
            if (domainOk && pathMatches(path, c.path) && (!c.secure || tls)) matching.push_back(&c);
        }
        std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
            if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
            return a->created < b->created;
        });
        std::string out;
        for (const Cookie* c : matching) {
            if (!out.empty()) out += "; ";
            out += c->name + "=" + c->value;
        }
        return out;
    }

private:
    std::vector<Cookie> cookies_;
    std::uint64_t counter_ = 0;
};

// ---------------------------------------------------------------- request

// Request line and headers are 7-bit ASCII; backslashes in the path have
// always gone out as forward slashes.
std::string wireTarget(const std::string& target) {
    std::string out = target;
    for (char& c : out) {
        if (c == '\\') c = '/';
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
}

std::string asciiOnly(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return s;
}

std::string hostHeader(const ParsedUrl& url) {
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!url.defaultPort) host += ":" + url.port;
    return host;
}

bool charsetIsUtf8(std::string_view contentType) {
    std::size_t pos = 0;
    const std::string lowered = lowerCopy(contentType);
    while ((pos = lowered.find("charset", pos)) != std::string::npos) {
        pos += 7;
        std::string_view rest = trim(std::string_view(lowered).substr(pos));
        if (rest.empty() || rest.front() != '=') continue;
        rest = trim(rest.substr(1));
        if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of("\"; \t,");
        const std::string_view charset = rest.substr(0, end);
        return charset == "utf-8" || charset == "utf8";
    }
    return false;
}

// Failed before a single byte of the answer arrived: on a reused connection
// the host has probably just closed it while it was idle.
struct NothingReceived {
    Error error;
};

}  // namespace

std::string bodyText(const HttpBody& body) {
    return body.utf8 ? sanitizeUtf8(body.bytes) : latin1ToUtf8(body.bytes);
}

struct HttpClient::Impl {
    HttpOptions options;
    asio::io_context io;
    std::optional<ssl::context> tlsContext;
    CookieJar cookies;

    // The kept connection.
    struct Connection {
        bool tls = false;
        std::string host;
        std::string port;
        std::optional<tcp::socket> plain;
        std::optional<ssl::stream<tcp::socket>> secure;
        boost::beast::flat_buffer buffer;
        int answered = 0;  // requests completed on it
    };
    std::optional<Connection> connection;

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

    tcp::socket& lowest() { return connection->secure ? connection->secure->next_layer() : *connection->plain; }

    void closeConnection() {
        if (!connection) return;
        error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close(ignored);
        connection.reset();
    }

    void connect(const ParsedUrl& url) {
        closeConnection();
        tcp::resolver resolver(io);
        error_code ec;
        const auto endpoints = resolver.resolve(url.host, url.port, ec);
        if (ec) throw connectionError(ec);
        tcp::socket socket(io);
        asio::connect(socket, endpoints, ec);
        if (ec) throw connectionError(ec);
        socket.set_option(tcp::no_delay(true), ec);

        Connection c;
        c.tls = url.tls;
        c.host = url.host;
        c.port = url.port;
        if (!url.tls) {
            c.plain.emplace(std::move(socket));
            connection.emplace(std::move(c));
            return;
        }
        c.secure.emplace(std::move(socket), context());
        SSL* ssl = c.secure->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (isIpLiteral(url.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
        } else {
            // SNI and the name the certificate must carry.
            SSL_set_tlsext_host_name(ssl, url.host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
        }
        c.secure->handshake(ssl::stream_base::client, ec);
        if (ec) {
            Error error = tlsHandshakeError(ssl, url.host, ec);
            error_code ignored;
            c.secure->next_layer().close(ignored);
            throw error;
        }
        connection.emplace(std::move(c));
    }

    template <class F>
    decltype(auto) withStream(F&& f) {
        if (connection->secure) return f(*connection->secure);
        return f(*connection->plain);
    }

    // Sends the request and reads the answer on the current connection.
    HttpBody exchange(const std::string& request, const ParsedUrl& url, const std::string& path) {
        error_code ec;
        withStream([&](auto& stream) { asio::write(stream, asio::buffer(request), ec); });
        if (ec) throw NothingReceived{connectionError(ec)};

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
                if (buffer.size() > 65536) throw Error("Ungültige Antwort des Servers: Die Statuszeile ist zu lang.");
                std::size_t n = 0;
                withStream([&](auto& stream) { n = stream.read_some(buffer.prepare(16384), ec); });
                buffer.commit(n);
                if (n > 0) anyByte = true;
                if (ec) {
                    if (!anyByte) throw NothingReceived{connectionError(ec)};
                    throw connectionError(ec);
                }
            }
            std::string statusLine(data.substr(0, lineEnd));
            if (!statusLine.empty() && statusLine.back() == '\r') statusLine.pop_back();
            normalizeStatusLine(statusLine, lineEnd);

            http::response_parser<ArrivingStringBody> parser;
            // No limit; "none" would be compared against Content-Length in
            // Beast 1.74 and refuse every length.
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            parser.header_limit(1u << 20);  // far beyond any real answer's header
            withStream([&](auto& stream) { http::read_header(stream, buffer, parser, ec); });
            if (ec) {
                if (isEndOfStream(ec)) throw closedGracefully();
                if (ec.category() == boost::system::system_category()) throw connectionError(ec);
                throw Error("Ungültige Antwort des Servers: " + latin1ToUtf8(statusLine));
            }
            const auto& header = parser.get();
            for (auto [it, end] = header.equal_range(http::field::set_cookie); it != end; ++it)
                cookies.store(it->value(), url.host, path);
            const unsigned status = header.result_int();
            if (status == 100) continue;  // interim answer: the real one follows
            if (status < 200 || status > 299 || header.find(http::field::location) != header.end())
                throw Error(latin1ToUtf8(statusLine));

            withStream([&](auto& stream) { http::read(stream, buffer, parser, ec); });
            if (ec == ssl::error::stream_truncated && parser.need_eof()) {
                // Over TLS the end of a close-delimited body may come without
                // close_notify; the body is complete all the same.
                parser.put_eof(ec);
            }
            if (ec) throw connectionError(ec);

            HttpBody body;
            const auto contentType = parser.get().find(http::field::content_type);
            body.utf8 = contentType != parser.get().end() && charsetIsUtf8(contentType->value());
            const bool keep = parser.get().keep_alive() && !parser.need_eof() && parser.get().version() >= 11;
            body.bytes = std::move(parser.get().body());
            if (keep)
                ++connection->answered;
            else
                closeConnection();
            return body;
        }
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

    HttpBody get(const std::string& urlText) {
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
        request += "\r\n";

        const bool sameTarget = connection && connection->tls == url.tls && connection->host == url.host &&
                                connection->port == url.port;
        if (!sameTarget) connect(url);
        const bool reused = connection->answered > 0;
        try {
            try {
                return exchange(request, url, path);
            } catch (NothingReceived&) {
                if (!reused) throw;
            }
            // The host closed the idle connection; one more try on a fresh one.
            connect(url);
            return exchange(request, url, path);
        } catch (NothingReceived& failed) {
            closeConnection();
            throw failed.error;
        } catch (...) {
            closeConnection();
            throw;
        }
    }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

HttpClient::~HttpClient() { impl_->closeConnection(); }

HttpBody HttpClient::get(const std::string& url) { return impl_->get(url); }

}  // namespace zelminor
