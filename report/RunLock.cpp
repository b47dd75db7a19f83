// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/Error.h"

namespace zelminor {

namespace {

// A lock file that is not the user's own plain file would let two runs mix
// their files without either noticing: the run does not start.
Error refusedLock(const std::filesystem::path& file, const char* what, const char* remedy) {
    return Error("Die Sperrdatei „" + file.string() + "“ " + what +
                 "; der Download wird nicht gestartet, damit sich keine zwei Downloads mischen. " + remedy);
}

// The file system offers no locks at all: the only case a run goes on unlocked.
bool noLocksHere(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

}  // namespace

RunLock::RunLock(const std::filesystem::path& reportFolder) {
    const std::filesystem::path file = reportFolder / kFileName;
    // Never through a link planted in the file's place.
    constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_ = ::open(file.c_str(), O_RDWR | kFlags, 0644);
    // Read-only for a file someone else made, and without O_CREAT for a folder
    // (which O_CREAT can't open): both are then looked at and refused.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(file.c_str(), O_RDONLY | kFlags, 0644);
    if (fd_ < 0 && errno == EISDIR) fd_ = ::open(file.c_str(), O_RDONLY | (kFlags & ~O_CREAT));
    if (fd_ < 0) {
        const int err = errno;
        if (err == ELOOP) throw refusedLock(file, "ist ein symbolischer Verweis", "Bitte den Verweis löschen.");
        // A folder that is missing or can't be written: the run's own steps
        // report it when they write there.
        return;
    }
    struct stat st {};
    const auto refuse = [&](const char* what, const char* remedy) {
        ::close(fd_);
        fd_ = -1;
        throw refusedLock(file, what, remedy);
    };
    if (::fstat(fd_, &st) != 0) refuse("kann nicht geprüft werden", "Bitte die Datei löschen.");
    if (S_ISDIR(st.st_mode)) refuse("ist ein Ordner", "Bitte den Ordner entfernen.");
    if (!S_ISREG(st.st_mode)) refuse("ist keine gewöhnliche Datei", "Bitte die Datei löschen.");
    if (st.st_uid != ::geteuid())
        refuse("gehört einem anderen Benutzer",
               "Bitte die Datei löschen oder mit chown dem eigenen Benutzer übergeben.");
    // flock belongs to the open file, so two windows of one program exclude
    // each other just as two programs do.
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc == 0) return;
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) throw RunLockBusy();
    if (!noLocksHere(err))
        throw refusedLock(file, "kann nicht gesperrt werden", ("(" + systemErrorText(err) + ")").c_str());
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zelminor
