// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GridMeasurer.h"

#include <QFontMetricsF>
#include <QString>

#include <cmath>
#include <cstdint>

namespace zelminor {

namespace {

QFont withoutKerning(QFont font) {
    font.setKerning(false);
    // Shaping would still join "ffi" and the like into ligatures, which a
    // sum of single advances can't know about.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Characters whose advance does not depend on their neighbours in the
// grid's font: printable Latin, Latin-1, Latin Extended, spacing modifiers
// and the general punctuation and currency signs of Windows-1252.
bool standsAlone(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;
    if (c < 0x300) return true;
    if (c >= 0x2000 && c < 0x20D0) return c > 0x200F && (c < 0x2028 || c > 0x202E) && (c < 0x2060 || c > 0x206F);
    return c == 0x2122;
}

// Decodes one UTF-8 sequence at text[i]; 0xFFFFFFFF for an invalid one.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 >= 0xC2 && b0 < 0xE0) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        length = 3;
        c = b0 & 0x0F;
    } else return 0xFFFFFFFF;  // stray continuation, overlong lead or beyond the BMP
    if (i + length > text.size()) return 0xFFFFFFFF;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (b & 0x3F);
    }
    if (length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) return 0xFFFFFFFF;
    i += length;
    return c;
}

}  // namespace

// Advances are fractional pixels in the font engine's 26.6 fixed point; Qt
// sums them exactly and rounds the total half up. So does this class.
GridMeasurer::GridMeasurer(const QFont& gridFont) : font_(withoutKerning(gridFont)), metrics_(font_) {
    const QFontMetricsF metrics(font_);
    const auto fixedAdvance = [&](char32_t c) {
        return static_cast<int>(std::lround(metrics.horizontalAdvance(QChar(static_cast<char16_t>(c))) * 64));
    };
    for (char32_t c = 0; c < low_.size(); ++c)
        if (standsAlone(c)) low_[c] = fixedAdvance(c);
    for (char32_t c = 0; c < punctuation_.size(); ++c)
        if (standsAlone(0x2000 + c)) punctuation_[c] = fixedAdvance(0x2000 + c);
    tradeMark_ = fixedAdvance(0x2122);
}

int GridMeasurer::advance(char32_t c) const {
    if (c < 0x300) return low_[c];
    if (c >= 0x2000 && c < 0x20D0) return punctuation_[c - 0x2000];
    return tradeMark_;  // the one other character that stands alone
}

bool GridMeasurer::widthOnAnyThread(std::string_view utf8, int& width) const {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x20 && b < 0x7F) {
            sum += low_[b];
            ++i;
            continue;
        }
        const char32_t c = decode(utf8, i);
        if (c == 0xFFFFFFFF || !standsAlone(c)) return false;
        sum += advance(c);
    }
    width = static_cast<int>((sum + 32) >> 6);
    return true;
}

int GridMeasurer::textWidth(std::string_view utf8) const {
    int width = 0;
    return widthOnAnyThread(utf8, width) ? width : measuredWhole(utf8);
}

int GridMeasurer::measuredWhole(std::string_view utf8) const {
    return metrics_.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace zelminor
