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
    ByteBlock head;
    try {
        readMore(head, 3);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(head.data.get());
    std::size_t skip = 0;
    if (head.size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        ansi_ = false;
        skip = 3;
    } else if (head.size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        utf16_ = true;
    }
    carry_.assign(head.data.get() + skip, head.size - skip);
}

LineBlockReader::~LineBlockReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Appends up to `want` bytes of the file to block; a NUL or a short read
// ends the text.
void LineBlockReader::readMore(ByteBlock& block, std::size_t want) {
    if (eof_) return;
    block.reserve(block.size + want, block.size);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t r = ::read(fd_, block.data.get() + block.size + got, want - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw fileOpenError(file_.string(), systemErrorText(errno));
        }
        if (r == 0) {
            eof_ = true;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    char* fresh = block.data.get() + block.size;
    if (const void* nul = std::memchr(fresh, 0, got)) {
        got = static_cast<std::size_t>(static_cast<const char*>(nul) - fresh);
        eof_ = true;
    }
    block.size += got;
}

bool LineBlockReader::next(ByteBlock& block) {
    block.size = 0;
    block.reserve(std::max(blockSize_, carry_.size()) + 8);
    std::memcpy(block.data.get(), carry_.data(), carry_.size());
    block.size = carry_.size();
    carry_.clear();
    std::size_t searched = 0;  // bytes known to hold no usable line end
    for (;;) {
        if (block.size < blockSize_) readMore(block, blockSize_ - block.size);
        if (eof_) return block.size > 0;
        // The last line end, where the block can be cut: after an LF, or
        // after a CR that is not the last byte (an LF may follow it).
        const char* p = block.data.get();
        std::size_t cut = 0;
        for (std::size_t i = block.size; i > searched; --i) {
            const char c = p[i - 1];
            if (c == '\n' || (c == '\r' && i < block.size)) {
                cut = i;
                break;
            }
        }
        if (cut > 0) {
            carry_.assign(p + cut, block.size - cut);
            block.size = cut;
            return true;
        }
        // One line longer than the block: read on.
        searched = block.size > 0 ? block.size - 1 : 0;
        readMore(block, std::max(blockSize_, block.size));
        if (eof_) return block.size > 0;
    }
}

}  // namespace zelminor
