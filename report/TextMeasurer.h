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
    // Whether textWidth may be called from several threads at once, so that
    // the column sizing can measure blocks of rows in parallel.
    virtual bool threadSafe() const { return false; }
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
    bool threadSafe() const override { return true; }
private:
    int perChar_;
};

}  // namespace zelminor
