// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a 2xx answer's body goes as it arrives, piece by piece, so that a
// report of any size needs only a fixed buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelminor {

// What the header of an accepted answer said, before the first body byte.
struct AnswerHead {
    int status = 200;
    std::string contentType;      // as sent; empty when absent
    std::string contentEncoding;  // as sent; empty when absent or "identity"
    std::optional<std::uint64_t> contentLength;
};

class BodySink {
public:
    virtual ~BodySink() = default;
    // Once, before any byte. May throw Error to refuse the answer.
    virtual void begin(const AnswerHead& head) = 0;
    // The next piece of the body, in order; pieces can be as small as a byte.
    virtual void write(std::string_view bytes) = 0;
    // The body arrived complete. Not called when the answer failed.
    virtual void end() = 0;
};

}  // namespace zelminor
