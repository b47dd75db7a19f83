// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text file read in large blocks of whole lines, so that the lines of
// different blocks can be split and converted on several threads. The line
// rules are those of readTextLines: CR LF, CR and LF end a line (LF CR is
// two), no empty line after a final line end, a NUL ends the text.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "text/EncodingDetail.h"
#include "text/LineScan.h"

namespace zelminor {

// A reusable buffer of bytes.
struct ByteBlock {
    std::unique_ptr<char[]> data;
    std::size_t offset = 0;  // where the bytes in use begin
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::string_view view() const { return {data.get() + offset, size}; }
    // Room for at least n bytes, keeping the first `keep` ones (with offset 0).
    void reserve(std::size_t n, std::size_t keep = 0);
};

class LineBlockReader {
public:
    // Throws fileOpenError when the file can't be opened or read.
    explicit LineBlockReader(const std::filesystem::path& file, std::size_t blockSize = std::size_t{1} << 19);
    ~LineBlockReader();
    LineBlockReader(const LineBlockReader&) = delete;
    LineBlockReader& operator=(const LineBlockReader&) = delete;

    // A byte-order mark chose UTF-16: read such a file with readTextLines.
    bool utf16() const { return utf16_; }
    // Windows-1252 (no byte-order mark); otherwise UTF-8.
    bool ansi() const { return ansi_; }

    // The file cut into blocks of about blockSize bytes, from its size when
    // opened; the last one reads on to the end, however long the file is by then.
    std::size_t blockCount() const { return blocks_; }
    // Fills block with the whole lines that start in block `index`: a line
    // that goes on past the block's end is read to its end, one that
    // started before the block belongs to the one before. True when the
    // text ends with these lines (end of file, or a NUL), so that later
    // blocks hold nothing of it. The last line may end without a line end.
    // May be called from several threads at once; throws fileOpenError.
    bool readBlock(std::size_t index, ByteBlock& block) const;

    // The blocks one after another, skipping those without lines. False,
    // with block empty, when the text has ended.
    bool next(ByteBlock& block);

private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::size_t blockSize_;
    std::uint64_t textStart_ = 0;  // after a UTF-8 byte-order mark
    std::size_t blocks_ = 0;
    std::size_t nextBlock_ = 0;  // for next()
    bool ended_ = false;         // for next()
    bool utf16_ = false;
    bool ansi_ = true;
};

namespace detail {

// Calls onLine(raw, ascii) for each line of a block from LineBlockReader:
// raw is the line's bytes without its line end, ascii tells that none of
// them is above 0x7F.
template <typename F>
void forEachRawLine(std::string_view block, F&& onLine) {
    const char* p = block.data();
    const std::size_t n = block.size();
    std::size_t i = 0, start = 0;
    std::uint64_t high = 0;
    while (i < n) {
        i = skipPlainWords(p, i, n, high);
        const std::size_t limit = i + 8 < n ? i + 8 : n;
        unsigned char c = 0;
        for (; i < limit; ++i) {
            c = static_cast<unsigned char>(p[i]);
            if (c == '\r' || c == '\n') break;
            high |= c;
        }
        if (i == limit) continue;
        onLine(std::string_view(p + start, i - start), allAscii(high));
        high = 0;
        ++i;
        if (c == '\r' && i < n && p[i] == '\n') ++i;
        start = i;
    }
    if (start < n) onLine(std::string_view(p + start, n - start), allAscii(high));
}

}  // namespace detail

// Calls onLine(utf8) for each line of a block from LineBlockReader, converted
// as readTextLines converts it; converted is the scratch space for that.
template <typename F>
void forEachLine(std::string_view block, bool ansi, std::string& converted, F&& onLine) {
    detail::forEachRawLine(block, [&](std::string_view raw, bool ascii) {
        if (ascii) {
            onLine(raw);
            return;
        }
        converted.clear();
        if (ansi) detail::appendAnsiAsUtf8(converted, raw);
        else detail::appendSanitizedUtf8(converted, raw);
        onLine(std::string_view(converted));
    });
}

}  // namespace zelminor
