#pragma once
// Pixel widths of texts in the grid's font. The window supplies the real
// one; tests and the benchmark use simple ones of their own.
#include <cstddef>
#include <string_view>

namespace zelminor {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int textWidth(std::string_view utf8) const = 0;
};

// Every character (not byte) the same width; for tests and the benchmark.
class FixedWidthMeasurer final : public TextMeasurer {
public:
    explicit FixedWidthMeasurer(int pixelsPerCharacter = 6) : perChar_(pixelsPerCharacter) {}
    int textWidth(std::string_view utf8) const override;
private:
    int perChar_;
};

}  // namespace zelminor
