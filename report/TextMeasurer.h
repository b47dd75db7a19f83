// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixel widths of texts in the grid's font. The window supplies the real
// one; tests and the benchmark use simple ones of their own.
#include <cstddef>
#include <limits>
#include <string_view>

namespace zelminor {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int textWidth(std::string_view utf8) const = 0;
    // A width that no text of that many UTF-8 bytes exceeds, so that the
    // column sizing can pass over texts too short to be the widest. The
    // default knows no such bound.
    virtual int widthLimit(std::size_t utf8Bytes) const {
        (void)utf8Bytes;
        return std::numeric_limits<int>::max();
    }
    // The width of the text where it can be had on any thread, several at
    // once (widthLimit too may be called so), so that the column sizing can
    // measure blocks of rows in parallel; false where only textWidth, on the
    // thread that uses the measurer, can tell. A measurer that can't measure
    // the empty text so is used on that thread alone.
    virtual bool widthOnAnyThread(std::string_view utf8, int& width) const {
        (void)utf8;
        (void)width;
        return false;
    }
};

// Every character (not byte) the same width; for tests and the benchmark.
class FixedWidthMeasurer final : public TextMeasurer {
public:
    explicit FixedWidthMeasurer(int pixelsPerCharacter = 6) : perChar_(pixelsPerCharacter) {}
    int textWidth(std::string_view utf8) const override;
    // No more characters than bytes.
    int widthLimit(std::size_t utf8Bytes) const override {
        return utf8Bytes > static_cast<std::size_t>(std::numeric_limits<int>::max() / perChar_)
                   ? std::numeric_limits<int>::max()
                   : static_cast<int>(utf8Bytes) * perChar_;
    }
    bool widthOnAnyThread(std::string_view utf8, int& width) const override {
        width = textWidth(utf8);
        return true;
    }

private:
    int perChar_;
};

}  // namespace zelminor
