// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/HttpErrors.h"

#include "text/Encoding.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace zelminor {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using error_code = boost::system::error_code;

namespace {

// Turns failed connects, handshakes, waits and malformed answers into Error objects carrying the
// text to show. Nothing here throws an Error or keeps state: each builder returns one, and the
// caller decides whether to throw it. Socket failures go through connectionError, which tests for
// an ended connection first, then for lookup errors, then for known errno values.
// tlsHandshakeError hands plain transport failures to that same path and looks at the certificate
// only for what is left. The time limit and cut-off texts are put together from secondsText and
// amountText, and parser errors all end in invalidAnswerError.
Error socketError(int number, const std::string& text) {
    return Error("Socket Error # " + std::to_string(number) + "\r\n" + text);
}

// "(2733 von 5466 Bytes)" when the length was announced, else "(2733 Bytes erhalten)".
std::string amountText(std::uint64_t received, std::optional<std::uint64_t> announced) {
    if (announced) return "(" + std::to_string(received) + " von " + std::to_string(*announced) + " Bytes)";
    return "(" + std::to_string(received) + " Bytes erhalten)";
}

}  // namespace

Error closedGracefully() { return Error("Connection Closed Gracefully."); }

// Four codes count as one event because each layer reports the end in its own way: the socket with
// eof, the HTTP parser with end_of_stream or partial_message, and TLS with stream_truncated when
// the peer skipped close_notify.
bool isEndOfStream(const error_code& ec) {
    return ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == ssl::error::stream_truncated;
}

Error connectionError(const error_code& ec) {
    if (isEndOfStream(ec)) return closedGracefully();
    // Every resolver error reads the same whatever its value, so a temporary lookup failure also
    // gives "Host not found.".
    if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category())
        return socketError(11001, "Host not found.");
    // The category must match before the value is compared with errno constants, since the same
    // number means something else in another category.
    if (ec.category() == boost::system::system_category()) {
        switch (ec.value()) {
        case ECONNREFUSED: return socketError(10061, "Connection refused.");
        case ETIMEDOUT: return socketError(10060, "Connection timed out.");
        // Writing to a connection the peer has already reset may give EPIPE instead of ECONNRESET,
        // so both share one text.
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
    // Anything not in the table keeps its own number and the system's message; on Linux EACCES
    // gives "Socket Error # 13" followed by "Permission denied".
    return Error("Socket Error # " + std::to_string(ec.value()) + "\r\n" + ec.message());
}

std::string opensslReason(const error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        // The result is null when OpenSSL has no reason text for the code, and building a
        // std::string from null is undefined; such codes fall through to the error's own message.
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        if (reason) return reason;
    }
    return ec.message();
}

Error tlsHandshakeError(SSL* ssl, const std::string& host, const error_code& ec) {
    // Transport failures come first because the verify result says nothing useful about a
    // connection that was refused, reset or closed during the handshake.
    if (ec.category() == boost::system::system_category() || isEndOfStream(ec)) return connectionError(ec);
    const long verify = SSL_get_verify_result(ssl);
    // A wrong name is told apart from the other certificate failures so that the text can name the
    // host that was asked for.
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return Error("TLS-Fehler: Das Zertifikat des Servers gilt nicht für \"" + host + "\" (" +
                     X509_verify_cert_error_string(verify) + ").");
    // X509_V_OK is also the result when the peer presented no certificate, so passing this test
    // only means that verification isn't the reason to report.
    if (verify != X509_V_OK)
        return Error("TLS-Fehler: Das Zertifikat des Servers konnte nicht geprüft werden (" +
                     std::string(X509_verify_cert_error_string(verify)) + ").");
    return Error("TLS-Fehler: Die sichere Verbindung zu \"" + host + "\" kam nicht zustande (" + opensslReason(ec) +
                 ").");
}

std::string secondsText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    // Whole seconds need no fraction, and only exactly 1000 ms takes the singular: 30000 gives "30
    // Sekunden".
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " Sekunde" : " Sekunden");
    std::string fraction = std::to_string(ms % 1000);
    // Padding to three digits keeps the place value: 1050 ms leaves "50", which becomes "050" and
    // then "05", giving "1,05 Sekunden". The loop that strips zeros stops because the remainder
    // isn't 0 here, so some other digit is left.
    fraction.insert(0, 3 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    return std::to_string(ms / 1000) + "," + fraction + " Sekunden";
}

Error connectTimeoutError(const std::string& host, std::chrono::milliseconds limit) {
    return Error("Zeitüberschreitung: Die Verbindung zu " + host + " konnte nicht innerhalb von " + secondsText(limit) +
                 " aufgebaut werden.");
}

Error answerTimeoutError(std::chrono::milliseconds limit) {
    return Error("Zeitüberschreitung: Der Server hat " + secondsText(limit) + " lang nicht geantwortet.");
}

Error bodyTimeoutError(std::chrono::milliseconds limit, std::uint64_t received,
                       std::optional<std::uint64_t> announced) {
    return Error("Zeitüberschreitung: Der Server hat " + secondsText(limit) + " lang keine weiteren Daten gesendet " +
                 amountText(received, announced) + ".");
}

Error headerCutOffError() {
    return Error("Die Verbindung wurde getrennt, bevor der Kopf der Antwort vollständig war.");
}

Error bodyCutOffError(std::uint64_t received, std::optional<std::uint64_t> announced) {
    return Error("Die Verbindung wurde getrennt, bevor der Bericht vollständig war " + amountText(received, announced) +
                 ".");
}

Error invalidAnswerError(const std::string& reason) { return Error("Ungültige Antwort des Servers: " + reason); }

Error protocolError(const error_code& ec, const std::string& statusLine) {
    // Parser errors with a reason of their own are matched first; a code not listed falls to the
    // general text at the end, so a new parser error still gives a readable message.
    if (ec == http::error::header_limit) return invalidAnswerError("Der Kopf der Antwort ist zu lang.");
    if (ec == http::error::bad_chunk) return invalidAnswerError("Ungültige Chunk-Länge.");
    if (ec == http::error::bad_chunk_extension) return invalidAnswerError("Ungültige Chunk-Erweiterung.");
    if (ec == http::error::bad_content_length) return invalidAnswerError("Ungültige Content-Length.");
    if (ec == http::error::bad_transfer_encoding) return invalidAnswerError("Ungültiges Transfer-Encoding.");
    if (ec == http::error::bad_field || ec == http::error::bad_value || ec == http::error::bad_obs_fold)
        return invalidAnswerError("Ungültige Kopfzeile.");
    if (ec == http::error::bad_line_ending) return invalidAnswerError("Ungültiges Zeilenende.");
    // The start line isn't HTTP: the users see what came instead.
    if (ec == http::error::bad_version || ec == http::error::bad_status || ec == http::error::bad_reason)
        return invalidAnswerError(latin1ToUtf8(statusLine));
    return invalidAnswerError("Die Antwort verletzt das HTTP-Protokoll.");
}

}  // namespace zelminor
