// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The summary pane Memo2 as the reports see it: a place to append lines.
#include "text/LineSink.h"

class QPlainTextEdit;

namespace zelminor {

class SummaryPane final : public LineSink {
public:
    explicit SummaryPane(QPlainTextEdit& memo) : memo_(memo) {}
    void clear() override;
    void addLine(std::string_view utf8Line) override;

private:
    QPlainTextEdit& memo_;
};

}  // namespace zelminor
