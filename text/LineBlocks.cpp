// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/LineBlocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/Error.h"

namespace zelminor {

void ByteBlock::reserve(std::size_t n, std::size_t keep) {
    if (n <= capacity) return;
    std::unique_ptr<char[]> bigger(new char[n]);
    if (keep > 0) std::memcpy(bigger.get(), data.get(), std::min(keep, size));
    data = std::move(bigger);
    capacity = n;
}

namespace {

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

// Reads up to n bytes at offset; fewer only at the end of the file.
std::size_t readAt(int fd, char* to, std::size_t n, std::uint64_t offset, const std::filesystem::path& file) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw fileOpenError(file.string(), systemErrorText(errno));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace

LineBlockReader::LineBlockReader(const std::filesystem::path& file, std::size_t blockSize)
    : file_(file), blockSize_(std::max<std::size_t>(blockSize, 16)) {
    const auto fail = [&](int err) { return fileOpenError(file_.string(), systemErrorText(err)); };
    fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw fail(EISDIR);
    }
    // The byte-order mark, if any, from the first bytes.
    unsigned char u[3] = {};
    std::size_t head = 0;
    try {
        head = readAt(fd_, reinterpret_cast<char*>(u), 3, 0, file_);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    if (head >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        ansi_ = false;
        textStart_ = 3;
    } else if (head >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        utf16_ = true;
    }
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // A file that says it is empty may still have bytes (e.g. under /proc): one block reads on.
    blocks_ = size > textStart_   ? static_cast<std::size_t>((size - textStart_ + blockSize_ - 1) / blockSize_)
              : head > textStart_ ? 1
                                  : 0;
}

LineBlockReader::~LineBlockReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineBlockReader::readBlock(std::size_t index, ByteBlock& block) const {
    const bool last = index + 1 >= blocks_;
    const std::uint64_t begin = textStart_ + std::uint64_t{index} * blockSize_;  // lines that start here ..
    const std::uint64_t limit = last ? kUnknown : begin + blockSize_;            // .. and before here are ours
    // The buffer holds the file from `from` on, the byte before the block
    // included: it tells whether a line starts at the block's first byte.
    const std::uint64_t from = begin > textStart_ ? begin - 1 : begin;
    std::uint64_t end = kUnknown;  // where the text ends, once read that far
    block.offset = 0;
    block.size = 0;
    const auto fill = [&](std::size_t want) {
        block.reserve(block.size + want + 8, block.size);
        char* fresh = block.data.get() + block.size;
        const std::size_t got = readAt(fd_, fresh, want, from + block.size, file_);
        block.size += got;
        if (const void* nul = std::memchr(fresh, 0, got)) {
            end = from + static_cast<std::uint64_t>(static_cast<const char*>(nul) - block.data.get());
        } else if (got < want) {
            end = from + block.size;
        }
    };
    // The first line start at or after x, kUnknown when more bytes must be
    // read to tell, cap when there is none before cap. A line starts after
    // an LF, and after a CR that no LF follows; at the text's end starts none.
    const auto lineStart = [&](std::uint64_t x, std::uint64_t cap) -> std::uint64_t {
        if (x <= textStart_) return std::min(textStart_, end);
        for (std::uint64_t p = x;; ++p) {
            if (p >= end) return end;
            if (p >= cap) return cap;
            if (p - from > block.size) return kUnknown;
            const char c = block.data[p - 1 - from];
            if (c == '\n') return p;
            if (c == '\r') {
                if (p - from >= block.size) return kUnknown;
                if (block.data[p - from] != '\n') return p;
            }
        }
    };
    // The last block reads on to the end; another one only as far as its
    // last line goes on, in growing steps.
    const auto more = [&] {
        const std::size_t past = last || block.size < limit - from
                                     ? block.size
                                     : block.size - static_cast<std::size_t>(limit - from);
        fill(std::max<std::size_t>(last ? blockSize_ : 4096, past));
    };
    fill(last ? blockSize_ : static_cast<std::size_t>(limit - from) + 256);
    std::uint64_t first;
    while ((first = lineStart(begin, limit)) == kUnknown) more();
    if (first >= limit) {
        // Inside a line that started before: nothing of ours, and no need
        // to read on to where that line ends.
        block.size = 0;
        return first == end;
    }
    std::uint64_t after;
    while ((after = lineStart(limit, kUnknown)) == kUnknown) more();
    block.offset = static_cast<std::size_t>(first - from);
    block.size = static_cast<std::size_t>(after - first);
    return after == end;
}

bool LineBlockReader::next(ByteBlock& block) {
    block.size = 0;
    while (!ended_ && nextBlock_ < blocks_) {
        ended_ = readBlock(nextBlock_++, block);
        if (block.size > 0) return true;
    }
    return false;
}

}  // namespace zelminor
