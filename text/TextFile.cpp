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

constexpr std::size_t kWriteBlock = 1 << 20;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

std::size_t readChunk = 1 << 20;
bool unnamedTemporaries = true;

enum class SourceEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Cuts a stream of bytes into lines by the program's line rules. The bytes
// are either Windows-1252 (converted per line) or UTF-8 (sanitised per
// line); CR, LF and NUL are single bytes in both, so splitting the raw bytes
// is safe. Lines that lie whole inside a chunk and need no conversion are
// handed out without a copy.
class LineSplitter {
public:
    LineSplitter(bool ansi, const std::function<void(std::string_view)>& onLine, std::size_t maxLines = kNoLimit,
                 std::size_t maxLineBytes = kNoLimit)
        : ansi_(ansi), onLine_(onLine), linesLeft_(maxLines), maxLineBytes_(maxLineBytes) {}

    // False once a NUL or the line limit ended the text.
    bool feed(const char* p, std::size_t n) {
        if (ended_) return false;
        std::size_t i = 0;
        if (afterCr_ && n > 0) {
            afterCr_ = false;
            if (p[0] == '\n') i = 1;
        }
        std::size_t start = i;
        std::uint64_t high = 0;  // OR of the line's bytes so far, for the ASCII test
        while (i < n) {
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
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
}

void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine) {
    readTextLines(file, onLine, kNoLimit, kNoLimit);
}

void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine,
                   std::size_t maxLines, std::size_t maxLineBytes) {
    if (maxLines == 0) return;
    const std::size_t chunkSize = readChunk;  // read once: a test may change it
    const auto fail = [&](int err) { return fileOpenError(file.string(), systemErrorText(err)); };
    FdCloser in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) throw fail(errno);
    struct stat st {};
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

namespace {

// The process's umask without changing it (umask() can only be read by setting it).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// Puts the finished (and flushed) temporary file in place of target. An
// existing regular file is swapped with it and then unlinked, so the target
// names a whole file at every moment. Without a target, or where the
// exchange is not supported, a plain rename.
int replaceFile(const char* temp, const char* target) {
    struct stat st {};
    if (::lstat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            ::unlink(temp);  // the old file, now under the temporary name
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return -1;
    }
    return ::rename(temp, target);
}

// Creating a file in a folder that isn't there is a missing path, not a missing file.
std::string createReason(int err) { return systemErrorText(err == ENOENT ? ENOTDIR : err); }

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // as mkstemp's XXXXXX
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::filesystem::path folderOf(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A fresh name "<target>.tmp-XXXXXX", as mkstemp makes them.
std::string tempName(const std::filesystem::path& target) {
    unsigned char random[kTempSuffix] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No entropy source: the pid and the clock still rarely collide, and
        // a collision only makes the caller try again.
        const auto seed = static_cast<unsigned long long>(::getpid()) * 1000003u ^
                          static_cast<unsigned long long>(::time(nullptr)) ^ reinterpret_cast<std::uintptr_t>(&random);
        for (std::size_t i = 0; i < kTempSuffix; ++i) random[i] = static_cast<unsigned char>(seed >> (8 * i));
    }
    std::string name = target.string();
    name += kTempMark;
    for (unsigned char r : random) name += kTempAlphabet[r % kTempAlphabet.size()];
    return name;
}

bool isTempNameOf(std::string_view entry, std::string_view targetName) {
    if (entry.size() != targetName.size() + kTempMark.size() + kTempSuffix) return false;
    if (entry.substr(0, targetName.size()) != targetName) return false;
    if (entry.substr(targetName.size(), kTempMark.size()) != kTempMark) return false;
    return entry.substr(targetName.size() + kTempMark.size()).find_first_not_of(kTempAlphabet) ==
           std::string_view::npos;
}

// Removes the temporary files of target that a crashed or killed writer
// left. A writer holds an exclusive lock on its temporary file for as long as
// it lives, so a file this process can lock belongs to nobody any more.
// Someone else's files are left alone, and every failure just leaves a file.
void removeStaleTemporaries(const std::filesystem::path& target) {
    const std::string targetName = target.filename().string();
    DIR* dir = ::opendir(folderOf(target).c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTempNameOf(entry->d_name, targetName)) continue;
        FdCloser file{::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        if (file.fd < 0) continue;
        struct stat st {};
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::flock(file.fd, LOCK_SH | LOCK_NB) != 0) continue;  // still being written, or no locks here
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Marks fd as a live writer's file for removeStaleTemporaries. Where the file
// system has no locks the mark is missing, and a leftover stays.
void holdAsLive(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

// A named temporary file for target, locked; -1 with errno on failure.
int createNamedTemporary(const std::filesystem::path& target, std::filesystem::path& name) {
    for (;;) {
        std::string pattern = target.string() + ".tmp-XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        holdAsLive(fd);
        // Another writer's clean-up may have taken the file between its
        // creation and the lock; it is gone then, so make another.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        name = pattern;
        return fd;
    }
}

// Gives the unnamed file fd a fresh temporary name beside target. Through
// /proc as any user may; without /proc by the descriptor itself, which needs
// a newer kernel or the right to do so.
int linkUnnamed(int fd, const std::filesystem::path& target, std::filesystem::path& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = tempName(target);
        int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            name = candidate;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

namespace detail {
void setReadChunkForTesting(std::size_t bytes) { readChunk = std::max<std::size_t>(bytes, 4); }
void setUnnamedTemporariesForTesting(bool allowed) { unnamedTemporaries = allowed; }
}  // namespace detail

AtomicFile::AtomicFile(std::filesystem::path target, unsigned mode, Durability durability)
    : target_(std::move(target)), durability_(durability) {
    const mode_t fileMode = static_cast<mode_t>(mode & 07777) & ~currentUmask();
    removeStaleTemporaries(target_);
    fd_ = -1;
    int err = EOPNOTSUPP;
    if (unnamedTemporaries) {
        fd_ = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode);
        err = errno;
    }
    if (fd_ >= 0) {
        holdAsLive(fd_);
    } else {
        // These mean the file system (or the kernel) has no unnamed files.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            throw fileCreateError(target_.string(), createReason(err));
        fd_ = createNamedTemporary(target_, temp_);
        if (fd_ < 0) throw fileCreateError(target_.string(), createReason(errno));
    }
    // mkstemp made the file 0600; set the final mode before any byte is in it,
    // as open() would have: within the user's umask.
    if (::fchmod(fd_, fileMode) != 0) {
        const int fchmodErr = errno;
        ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        throw fileCreateError(target_.string(), systemErrorText(fchmodErr));
    }
    buffer_.reserve(kWriteBlock + kWriteBlock / 4);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::writeBytes(std::string_view bytes) {
    if (bytes.size() >= kWriteBlock) {
        flushBuffer();
        writeAll(bytes);
        return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kWriteBlock) flushBuffer();
}

void AtomicFile::writeText(std::string_view utf8) {
    appendUtf8AsAnsi(buffer_, utf8);
    if (buffer_.size() >= kWriteBlock) flushBuffer();
}

void AtomicFile::writeAll(std::string_view bytes) {
    if (fd_ < 0) throw fileCreateError(target_.string(), systemErrorText(EBADF));
    if (!writeFully(fd_, bytes.data(), bytes.size())) {
        const int err = errno;
        buffer_.clear();
        throw fileCreateError(target_.string(), systemErrorText(err));
    }
    written_ += bytes.size();
    // Start the write-back of what is there (it does not wait), so that the
    // flush at commit has little left to write.
    constexpr std::uint64_t kWriteBackStep = 8u << 20;
    if (durability_ == Durability::Streamed && written_ - writtenBack_ >= kWriteBackStep) {
        (void)::sync_file_range(fd_, static_cast<off64_t>(writtenBack_), static_cast<off64_t>(written_ - writtenBack_),
                                SYNC_FILE_RANGE_WRITE);
        writtenBack_ = written_;
    }
}

void AtomicFile::writeLine(std::string_view utf8) {
    appendUtf8AsAnsi(buffer_, utf8);
    buffer_.append("\r\n", 2);
    if (buffer_.size() >= kWriteBlock) flushBuffer();
}

void AtomicFile::discard() {
    buffer_.clear();
    if (fd_ < 0) return;
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        throw fileCreateError(target_.string(), systemErrorText(errno));
}

void AtomicFile::flushBuffer() {
    writeAll(buffer_);
    buffer_.clear();
}

void AtomicFile::commit() {
    if (committed_) return;
    flushBuffer();
    const auto fail = [&](int err) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
        return fileCreateError(target_.string(), systemErrorText(err));
    };
    // The file's bytes on the disk before its name replaces the old one's: a
    // power cut then leaves the old file or the new one, never an empty one.
    const int flushed = durability_ == Durability::Streamed ? ::fdatasync(fd_) : ::fsync(fd_);
    if (flushed != 0 && errno != EINVAL) throw fail(errno);
    // An unnamed file gets its name only now, the moment before the rename.
    if (temp_.empty())
        if (const int err = linkUnnamed(fd_, target_, temp_); err != 0) throw fail(err);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw fail(errno);
    if (replaceFile(temp_.c_str(), target_.c_str()) != 0) throw fail(errno);
    committed_ = true;
    // Make the rename itself durable; the file is in place either way.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void writeTextFile(const std::filesystem::path& file, std::string_view utf8Text, unsigned mode) {
    AtomicFile out(file, mode);
    // Convert in slices so a large text never needs a second full copy.
    constexpr std::size_t kSlice = 1 << 20;
    while (!utf8Text.empty()) {
        std::size_t take = std::min(kSlice, utf8Text.size());
        // Don't cut a UTF-8 sequence in two.
        while (take < utf8Text.size() && (static_cast<unsigned char>(utf8Text[take]) & 0xC0) == 0x80) ++take;
        out.writeText(utf8Text.substr(0, take));
        utf8Text.remove_prefix(take);
    }
    out.commit();
}

void FileLineSink::addLine(std::string_view utf8Line) { file_.writeLine(utf8Line); }

}  // namespace zelminor
