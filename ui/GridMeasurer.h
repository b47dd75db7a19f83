// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixel widths of cell texts in the grid's font, for AutoSizeColumns.
//
// A report of a million lines means about twelve million measurements, and
// QFontMetrics::horizontalAdvance costs microseconds each. With kerning off
// the width of a Latin text is exactly its characters' fractional advances
// summed and rounded, so those advances are looked up once and summed;
// texts with characters that may combine or be shaped (combining marks,
// scripts beyond Latin, control characters, invalid UTF-8) are measured
// whole by Qt, since no sum of advances gives their width.
//
// The grid must paint with font() so that what is measured is what is shown.
#include <QFont>
#include <QFontMetrics>

#include <array>
#include <string_view>

#include "report/TextMeasurer.h"

namespace zelminor {

class GridMeasurer final : public TextMeasurer {
public:
    explicit GridMeasurer(const QFont& gridFont);

    const QFont& font() const { return font_; }
    int textWidth(std::string_view utf8) const override;
    // Texts of characters that stand alone, from the advances looked up when
    // the measurer was made; a text Qt must measure whole is the window
    // thread's.
    bool widthOnAnyThread(std::string_view utf8, int& width) const override;

    // The width as Qt measures the whole text; the reference the fast path equals.
    int measuredWhole(std::string_view utf8) const;

private:
    int advance(char32_t codePoint) const;  // in 1/64 pixel, of a character that stands alone

    QFont font_;
    QFontMetrics metrics_;
    // Every character that stands alone, looked up once: below U+0300, the
    // punctuation and currency block U+2000 .. U+20CF, and U+2122.
    std::array<int, 0x300> low_{};
    std::array<int, 0xD0> punctuation_{};
    int tradeMark_ = 0;
};

}  // namespace zelminor
