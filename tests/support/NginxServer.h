// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real nginx on 127.0.0.1 for the interop tests: its config, logs, temp
// paths and served files live in a temporary folder, it runs in the
// foreground as the current user and is stopped by its pid.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zelminor::test {

// One request as nginx logged it; nginx writes "-" for an empty value.
struct AccessLogEntry {
    std::string port;              // $server_port
    std::string connection;        // $connection: the connection's serial number
    std::string connectionRequest; // $connection_requests: 1 for its first request
    std::string cookie;            // $http_cookie
    std::string acceptEncoding;    // $http_accept_encoding
    std::string tlsProtocol;       // $ssl_protocol
    std::string status;            // $status
    std::string contentLength;     // $sent_http_content_length
    std::string transferEncoding;  // $sent_http_transfer_encoding
    std::string request;           // $request: the request line
};

class NginxServer {
public:
    // What goes inside the config's http block, given the reserved ports
    // (listen on 127.0.0.1 only) and the folder whose www/ is the root.
    using HttpBlock = std::function<std::string(const std::vector<unsigned short>& ports,
                                                const std::filesystem::path& folder)>;

    // Reserves `portCount` free ports, writes the config and starts nginx;
    // returns once every port accepts connections. Throws std::runtime_error
    // with nginx's own output when it can't.
    NginxServer(std::size_t portCount, const HttpBlock& httpBlock);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    unsigned short port(std::size_t i) const { return ports_.at(i); }
    // The document root; files written here are served at once.
    std::filesystem::path www() const { return dir_ / "www"; }

    // The access log's entries for `port` (0: all), waiting up to a few
    // seconds until there are at least `atLeast` (nginx logs a request just
    // after answering it).
    std::vector<AccessLogEntry> accessLog(std::size_t atLeast = 0, unsigned short port = 0) const;

private:
    std::string output() const;  // error log and stderr, for failure messages
    void stop();

    TempDir dir_;
    std::vector<unsigned short> ports_;
    pid_t pid_ = -1;
};

}  // namespace zelminor::test
