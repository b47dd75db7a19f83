// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One report run at a time per network folder: an exclusive lock on a file
// in the network's report folder, held while the run lasts. A second window
// or program start on the same folder stops at once instead of mixing its
// files with the running one's.
#include <filesystem>

#include "text/Error.h"

namespace zelminor {

// Another run of the network holds the lock (the command line's exit code 3).
class RunLockBusy : public Error {
public:
    RunLockBusy() : Error("Ein anderer Download dieses Netzwerks läuft gerade.") {}
};

class RunLock {
public:
    // Takes the lock on reportFolder/.lock, creating the file if needed.
    // Throws Error "Ein anderer Download dieses Netzwerks läuft gerade." when
    // another run holds it, and an Error naming the file when it is a link,
    // a folder, not a plain file or another user's. Only where the file system
    // has no locks at all does the run go ahead unlocked; a missing or
    // unwritable folder is left to the run's own steps to report.
    explicit RunLock(const std::filesystem::path& reportFolder);
    ~RunLock();  // releases the lock; the file stays for the next run
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    static constexpr const char* kFileName = ".lock";

private:
    int fd_ = -1;
};

}  // namespace zelminor
