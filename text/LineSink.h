// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Something that receives text lines one by one: the summary pane, a file
// being written (the HTML fragment), or a plain list in tests.
#include <string>
#include <string_view>
#include <vector>

namespace zelminor {

class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void clear() = 0;
    virtual void addLine(std::string_view utf8Line) = 0;
};

class LineList final : public LineSink {
public:
    void clear() override { lines.clear(); }
    void addLine(std::string_view utf8Line) override { lines.emplace_back(utf8Line); }
    std::vector<std::string> lines;
};

}  // namespace zelminor
