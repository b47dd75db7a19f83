// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal HTTP server for the benchmark: answers every GET on 127.0.0.1
// with one stored report file (as ISO-8859-1 text, with Content-Length and
// sent with sendfile, or chunked). It runs in a process of its own, so that the client's
// memory and time are measured alone.
#include <sys/types.h>

#include <string>

namespace zelminor::bench {

// Serves file until the process is killed; writes the port, as a decimal
// line, to portFd once it listens. Returns only on a setup error (non-zero).
// chunked: in chunks of 64 KiB with Transfer-Encoding: chunked.
int serveReportFile(const std::string& file, int portFd, bool chunked);

// Starts `self --serve file` as a child process and waits until it listens.
class ReportServerProcess {
public:
    ReportServerProcess(const std::string& self, const std::string& file, bool chunked);
    ~ReportServerProcess();  // stops the child
    ReportServerProcess(const ReportServerProcess&) = delete;
    ReportServerProcess& operator=(const ReportServerProcess&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace zelminor::bench
