// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Undoes a Content-Encoding the server used although the request asked for
// "identity" (gzip, deflate), before the bytes reach the real sink.
#include <functional>
#include <memory>

#include "http/BodySink.h"

namespace zelminor {

class ContentDecodingSink final : public BodySink {
public:
    // `heartbeat`, if any, is called after each piece the inflater puts out,
    // so that a small input that inflates to much can still be watched and
    // stopped (it may throw).
    explicit ContentDecodingSink(BodySink& target, std::function<void()> heartbeat = {});
    ~ContentDecodingSink() override;

    // Refuses any coding but gzip and deflate with a German Error naming it,
    // before anything reaches the target.
    void begin(const AnswerHead& head) override;
    void write(std::string_view bytes) override;
    void end() override;

private:
    struct Inflater;
    BodySink& target_;
    std::function<void()> heartbeat_;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace zelminor
