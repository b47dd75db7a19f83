// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How transport failures read: the socket messages users of this program have
// always seen (Winsock numbers with their English texts), and German texts for
// time limits, cut-off answers and answers that break the protocol.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/system/error_code.hpp>

#include "text/Error.h"

typedef struct ssl_st SSL;

namespace zelminor {

// "Socket Error # 10061\r\nConnection refused." and its kin; an end of the
// connection gives "Connection Closed Gracefully.".
Error connectionError(const boost::system::error_code& ec);
Error closedGracefully();

// The connection ended (also over TLS without close_notify).
bool isEndOfStream(const boost::system::error_code& ec);

// A failed TLS handshake: the certificate check names its own reason.
Error tlsHandshakeError(SSL* ssl, const std::string& host, const boost::system::error_code& ec);
// OpenSSL's reason for an error, else the error's own message.
std::string opensslReason(const boost::system::error_code& ec);

// "30 Sekunden", "1 Sekunde", "0,3 Sekunden".
std::string secondsText(std::chrono::milliseconds limit);

Error connectTimeoutError(const std::string& host, std::chrono::milliseconds limit);
Error answerTimeoutError(std::chrono::milliseconds limit);
Error bodyTimeoutError(std::chrono::milliseconds limit, std::uint64_t received, std::optional<std::uint64_t> announced);

// The connection ended inside the header block or the body.
Error headerCutOffError();
Error bodyCutOffError(std::uint64_t received, std::optional<std::uint64_t> announced);

// "Ungültige Antwort des Servers: " with a German reason for a parser error;
// `statusLine` for a start line that isn't HTTP.
Error invalidAnswerError(const std::string& reason);
Error protocolError(const boost::system::error_code& ec, const std::string& statusLine);

}  // namespace zelminor
