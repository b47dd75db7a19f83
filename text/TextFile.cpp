// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "text/Encoding.h"
#include "text/EncodingDetail.h"
#include "text/Error.h"
#include "text/FileIo.h"
#include "text/LineScan.h"
#include "text/TextFileDetail.h"

namespace zelminor {
namespace {

// Turns the bytes of a file, or a text in memory, into UTF-8 lines and hands each one to a
// callback. readTextLines reads chunk after chunk, picks the encoding from the first bytes and
// feeds a LineSplitter; UTF-16 passes through a Utf16Decoder first, so the splitter sees only
// Windows-1252 or UTF-8. Both helpers carry state from one chunk to the next, so chunks must come
// in order and finish() after the last. splitLines runs the same splitter with a single feed.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

std::size_t readChunk = 1 << 20;

enum class SourceEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Cuts a stream of bytes into lines by the program's line rules. The bytes
// are either Windows-1252 (converted per line) or UTF-8 (sanitised per
// line); CR, LF and NUL are single bytes in both, so splitting the raw bytes
// is safe. Lines that lie whole inside a chunk and need no conversion are
// handed out without a copy.
class LineSplitter {
public:
    // Only a reference to onLine is kept, so the function object must outlive the splitter;
    // splitLines therefore gives its lambda a name instead of passing a temporary. maxLines must
    // be at least 1, because emit() counts down before it compares with 0.
    LineSplitter(bool ansi, const std::function<void(std::string_view)>& onLine, std::size_t maxLines = kNoLimit,
                 std::size_t maxLineBytes = kNoLimit)
        : ansi_(ansi), onLine_(onLine), linesLeft_(maxLines), maxLineBytes_(maxLineBytes) {}

    // False once a NUL or the line limit ended the text.
    bool feed(const char* p, std::size_t n) {
        if (ended_) return false;
        std::size_t i = 0;
        // A CR LF pair cut by the chunk border: "ab\r" has already emitted "ab", so the "\n" that
        // opens the next chunk is skipped, or it would count as an empty line.
        if (afterCr_ && n > 0) {
            afterCr_ = false;
            if (p[0] == '\n') i = 1;
        }
        std::size_t start = i;
        std::uint64_t high = 0;  // OR of the line's bytes so far, for the ASCII test
        while (i < n) {
            // Stops at a word holding a byte below 0x0E, which may be a mere tab. The loop below
            // then looks at up to eight bytes singly and, when none ends the line, returns to
            // whole words.
            i = detail::skipPlainWords(p, i, n, high);
            const std::size_t limit = std::min(n, i + 8);
            unsigned char c = 0;
            for (; i < limit; ++i) {
                c = static_cast<unsigned char>(p[i]);
                if (c == '\r' || c == '\n' || c == 0) break;
                high |= c;
            }
            if (i == limit) continue;
            const bool ascii = detail::allAscii(high);
            high = 0;
            if (c == 0) {
                // The text ends here; a line only when something precedes the NUL.
                if (i > start || hasPending_) emit(p + start, i - start, ascii);
                ended_ = true;
                return false;
            }
            emit(p + start, i - start, ascii);
            if (ended_) return false;
            ++i;
            if (c == '\r') {
                if (i == n) {
                    afterCr_ = true;
                } else if (p[i] == '\n') {
                    ++i;
                }
            }
            start = i;
        }
        if (start < n) {
            // With a limit of 10 and 7 bytes pending, 4 more exceed 10 - 7 and throw. Checking
            // here, before any line end is seen, keeps an endless line from filling memory;
            // std::min keeps the subtraction from wrapping below zero.
            if (n - start > maxLineBytes_ - std::min(pending_.size(), maxLineBytes_)) throw LineTooLong();
            pending_.append(p + start, n - start);
            hasPending_ = true;
        }
        return true;
    }

    void finish() {
        if (ended_) return;
        // A final line end has already emitted its line; only unterminated
        // text remains.
        if (hasPending_ && !pending_.empty()) emit(pending_.data() + pending_.size(), 0, false);
        ended_ = true;
    }

private:
    // ascii: the bytes p[0 .. n-1] are known to be ASCII (not counting pending_).
    void emit(const char* p, std::size_t n, bool ascii) {
        std::string_view raw(p, n);
        if (hasPending_) {
            if (n > maxLineBytes_ - std::min(pending_.size(), maxLineBytes_)) throw LineTooLong();
            pending_.append(p, n);
            raw = pending_;
            // The caller's flag covers the new bytes only, so the joined line is tested afresh.
            ascii = detail::asciiPrefix(raw.data(), raw.size()) == raw.size();
        }
        if (raw.size() > maxLineBytes_) throw LineTooLong();
        if (ascii) {
            onLine_(raw);
        } else {
            converted_.clear();
            if (ansi_) detail::appendAnsiAsUtf8(converted_, raw);
            else detail::appendSanitizedUtf8(converted_, raw);
            onLine_(converted_);
        }
        pending_.clear();
        hasPending_ = false;
        // Counted after the callback has had the line; feed() sees ended_ and stops its caller
        // from reading on.
        if (--linesLeft_ == 0) ended_ = true;
    }

    bool ansi_;
    const std::function<void(std::string_view)>& onLine_;
    std::string pending_;  // the unfinished line from earlier chunks
    bool hasPending_ = false;
    std::string converted_;
    bool afterCr_ = false;  // the previous chunk ended with CR
    bool ended_ = false;
    std::size_t linesLeft_;
    std::size_t maxLineBytes_;
};

// UTF-16 to UTF-8 across chunk boundaries; bad sequences become U+FFFD.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    void feed(const char* p, std::size_t n, std::string& out) {
        std::size_t i = 0;
        // A unit cut by the chunk border is completed with the first byte of this chunk, and the
        // pairs then start at index 1.
        if (haveOdd_ && n > 0) {
            unit(pair(oddByte_, static_cast<unsigned char>(p[0])), out);
            haveOdd_ = false;
            i = 1;
        }
        for (; i + 1 < n; i += 2)
            unit(pair(static_cast<unsigned char>(p[i]), static_cast<unsigned char>(p[i + 1])), out);
        if (i < n) {
            oddByte_ = static_cast<unsigned char>(p[i]);
            haveOdd_ = true;
        }
    }

    // A high surrogate without its partner and a single left-over byte each give one U+FFFD, so a
    // text cut off there yields two.
    void finish(std::string& out) {
        if (highSurrogate_) out.append("\xEF\xBF\xBD");
        if (haveOdd_) out.append("\xEF\xBF\xBD");
        highSurrogate_ = 0;
        haveOdd_ = false;
    }

private:
    std::uint16_t pair(unsigned char a, unsigned char b) const {
        return bigEndian_ ? static_cast<std::uint16_t>((a << 8) | b) : static_cast<std::uint16_t>((b << 8) | a);
    }
    void unit(std::uint16_t u, std::string& out) {
        if (highSurrogate_) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // Ten bits come from each half: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                detail::appendUtf8(out, 0x10000 + ((std::uint32_t{highSurrogate_} - 0xD800) << 10) + (u - 0xDC00));
                highSurrogate_ = 0;
                return;
            }
            out.append("\xEF\xBF\xBD");
            highSurrogate_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) highSurrogate_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) out.append("\xEF\xBF\xBD");
        else detail::appendUtf8(out, u);
    }

    bool bigEndian_;
    std::uint16_t highSurrogate_ = 0;
    unsigned char oddByte_ = 0;
    bool haveOdd_ = false;
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void ensureFolder(const std::filesystem::path& folder) {
    // Creates the last folder of the path only, so its parent must exist. With ec passed, a
    // failure does not throw.
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
}

void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine) {
    readTextLines(file, onLine, kNoLimit, kNoLimit);
}

void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine,
                   std::size_t maxLines, std::size_t maxLineBytes) {
    // Returns before the file is opened, so a missing file goes unreported here. A limit of 0
    // would also wrap round in the splitter's countdown.
    if (maxLines == 0) return;
    const std::size_t chunkSize = readChunk;  // read once: a test may change it
    const auto fail = [&](int err) { return fileOpenError(file.string(), systemErrorText(err)); };
    FdCloser in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) throw fail(errno);
    struct stat st {};
    // A folder can be opened for reading on Linux, so it is turned away here with a fitting error
    // instead of failing at the first read.
    if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) throw fail(EISDIR);

    std::unique_ptr<char[]> buf(new char[chunkSize]);
    ssize_t got = readFully(in.fd, buf.get(), chunkSize);
    if (got < 0) throw fail(errno);
    std::size_t n = static_cast<std::size_t>(got);

    const auto* u = reinterpret_cast<const unsigned char*>(buf.get());
    SourceEncoding enc = SourceEncoding::Ansi;
    std::size_t skip = 0;
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        enc = SourceEncoding::Utf8;
        skip = 3;
    } else if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        enc = SourceEncoding::Utf16LE;
        skip = 2;
    } else if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        enc = SourceEncoding::Utf16BE;
        skip = 2;
    }

    LineSplitter splitter(enc == SourceEncoding::Ansi, onLine, maxLines, maxLineBytes);
    const bool utf16 = enc == SourceEncoding::Utf16LE || enc == SourceEncoding::Utf16BE;
    Utf16Decoder decoder(enc == SourceEncoding::Utf16BE);
    std::string decoded;

    const char* chunk = buf.get() + skip;
    std::size_t len = n - skip;
    for (;;) {
        bool more;
        if (utf16) {
            decoded.clear();
            decoder.feed(chunk, len, decoded);
            // Before the splitter is fed, so that a replacement character for a cut-off unit still
            // lands in the last line. A file whose size is an exact multiple of the chunk gets
            // here with an empty last read.
            if (n < chunkSize) decoder.finish(decoded);
            more = splitter.feed(decoded.data(), decoded.size());
        } else {
            more = splitter.feed(chunk, len);
        }
        // A short read means the end of the file.
        if (!more || n < chunkSize) break;
        got = readFully(in.fd, buf.get(), chunkSize);
        if (got < 0) throw fail(errno);
        n = static_cast<std::size_t>(got);
        chunk = buf.get();
        len = n;
    }
    splitter.finish();
}

std::vector<std::string> splitLines(std::string_view utf8Text) {
    std::vector<std::string> lines;
    const std::function<void(std::string_view)> add = [&](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter(false, add);
    splitter.feed(utf8Text.data(), utf8Text.size());
    splitter.finish();
    return lines;
}

// ---------------------------------------------------------------------------

namespace detail {
void setReadChunkForTesting(std::size_t bytes) { readChunk = std::max<std::size_t>(bytes, 4); }
}  // namespace detail

}  // namespace zelminor
