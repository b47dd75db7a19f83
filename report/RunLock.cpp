#include "report/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "text/Error.h"

namespace zelminor {

RunLock::RunLock(const std::filesystem::path& reportFolder) {
    const std::filesystem::path file = reportFolder / kFileName;
    // Never through a link planted in the file's place; read-only when
    // another user's run made the file.
    constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_ = ::open(file.c_str(), O_RDWR | kFlags, 0644);
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(file.c_str(), O_RDONLY | kFlags, 0644);
    if (fd_ < 0) return;
    // flock belongs to the open file, so two windows of one program exclude
    // each other just as two programs do.
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc == 0) return;
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) throw Error("Ein anderer Download dieses Netzwerks läuft gerade.");
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zelminor
