// SPDX-License-Identifier: GPL-3.0-or-later
// AtomicFile: a file written whole under a temporary name (or none), flushed,
// and put in place of the old one only when it is complete.
#include "text/TextFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include "text/Encoding.h"
#include "text/Error.h"
#include "text/FileIo.h"
#include "text/TextFileDetail.h"

namespace zelminor {
namespace {

constexpr std::size_t kWriteBlock = 1 << 20;
bool unnamedTemporaries = true;

// The buffer grows with what is written, doubling up to a block and a
// quarter (a block and the part that crossed its end): a small file costs
// no megabyte it never fills, a large one settles at that size at once.
void makeRoom(std::string& buffer, std::size_t bytes) {
    const std::size_t need = buffer.size() + bytes;
    if (need <= buffer.capacity()) return;
    buffer.reserve(std::max(need, std::min(2 * buffer.capacity(), kWriteBlock + kWriteBlock / 4)));
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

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

// Makes a rename in target's folder durable; the file is in place either way.
void syncFolderOf(const std::filesystem::path& target) {
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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
    makeRoom(buffer_, bytes.size());
    buffer_.append(bytes);
    if (buffer_.size() >= kWriteBlock) flushBuffer();
}

void AtomicFile::writeText(std::string_view utf8) {
    makeRoom(buffer_, utf8.size());  // Windows-1252 takes no more bytes than UTF-8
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
    makeRoom(buffer_, utf8.size() + 2);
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
    syncFolderOf(target_);
}

NamedTemporaryFile::NamedTemporaryFile(std::filesystem::path target, unsigned mode) : target_(std::move(target)) {
    const mode_t fileMode = static_cast<mode_t>(mode & 07777) & ~currentUmask();
    removeStaleTemporaries(target_);
    fd_ = createNamedTemporary(target_, temp_);
    if (fd_ < 0) throw fileCreateError(target_.string(), createReason(errno));
    if (::fchmod(fd_, fileMode) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        throw fileCreateError(target_.string(), systemErrorText(err));
    }
}

NamedTemporaryFile::~NamedTemporaryFile() {
    if (!committed_) ::unlink(temp_.c_str());
    if (fd_ >= 0) ::close(fd_);  // the lock goes last: nobody takes a file still being removed
}

void NamedTemporaryFile::commit() {
    if (committed_) return;
    // The writer wrote through a descriptor of its own; this one flushes the same file.
    if (::fsync(fd_) != 0 && errno != EINVAL) throw fileCreateError(target_.string(), systemErrorText(errno));
    if (replaceFile(temp_.c_str(), target_.c_str()) != 0)
        throw fileCreateError(target_.string(), systemErrorText(errno));
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    syncFolderOf(target_);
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
