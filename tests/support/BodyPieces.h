// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Feeding a body to a BodySink the ways a transport may cut it, and a sink
// that records what reaches it.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "http/BodySink.h"

namespace zelminor::test {

enum class Cut { Whole, Bytewise, Random };

// The body's write() calls only; begin and end are the caller's.
inline void writeInPieces(BodySink& sink, std::string_view body, Cut cut, unsigned seed = 1) {
    if (cut == Cut::Whole) {
        sink.write(body);
        return;
    }
    std::mt19937 random(seed);
    while (!body.empty()) {
        std::size_t take = 1;
        if (cut == Cut::Random) take = std::uniform_int_distribution<std::size_t>(1, 9)(random);
        take = std::min(take, body.size());
        sink.write(body.substr(0, take));
        body.remove_prefix(take);
    }
}

struct RecordingSink final : BodySink {
    void begin(const AnswerHead& h) override {
        head = h;
        ++begins;
    }
    void write(std::string_view piece) override { bytes.append(piece); }
    void end() override { ended = true; }

    AnswerHead head;
    int begins = 0;
    std::string bytes;
    bool ended = false;
};

}  // namespace zelminor::test
