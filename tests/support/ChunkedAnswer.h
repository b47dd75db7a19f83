// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 200 answer whose body goes out in chunks of a fixed size, framed by hand,
// so that the client hands it on in pieces that small.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/LocalHttpServer.h"

namespace zelminor::test {

inline ScriptedAnswer chunkedAnswer(std::string_view body, std::size_t chunkSize,
                                    const std::vector<std::string>& extraHeaders = {}) {
    ScriptedAnswer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    for (const auto& h : extraHeaders) answer.bytes += h + "\r\n";
    answer.bytes += "Connection: close\r\n\r\n";
    while (!body.empty()) {
        const std::size_t take = std::min(chunkSize, body.size());
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", take);
        answer.bytes += size;
        answer.bytes.append(body.substr(0, take));
        answer.bytes += "\r\n";
        body.remove_prefix(take);
    }
    answer.bytes += "0\r\n\r\n";
    return answer;
}

}  // namespace zelminor::test
