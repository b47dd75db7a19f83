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
#include <unordered_map>

#include "report/TextMeasurer.h"

namespace zelminor {

class GridMeasurer final : public TextMeasurer {
public:
    explicit GridMeasurer(const QFont& gridFont);

    const QFont& font() const { return font_; }
    int textWidth(std::string_view utf8) const override;

    // The width as Qt measures the whole text; the reference the fast path equals.
    int measuredWhole(std::string_view utf8) const;

private:
    int fixedAdvance(char32_t codePoint) const;  // in 1/64 pixel
    int advance(char32_t codePoint) const;       // cached fixedAdvance

    QFont font_;
    QFontMetrics metrics_;
    std::array<int, 128> ascii_{};
    // Filled on first use; the window's one thread is the only caller.
    mutable std::unordered_map<char32_t, int> others_;
};

}  // namespace zelminor
