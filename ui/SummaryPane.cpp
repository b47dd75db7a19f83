// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SummaryPane.h"

#include <QPlainTextEdit>

namespace zelminor {

// Passes the reports' summary lines on to a text widget, decoding each from UTF-8 and appending it
// as a paragraph.
void SummaryPane::clear() { memo_.clear(); }

void SummaryPane::addLine(std::string_view utf8Line) {
    memo_.appendPlainText(QString::fromUtf8(utf8Line.data(), static_cast<qsizetype>(utf8Line.size())));
}

}  // namespace zelminor
