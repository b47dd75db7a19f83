#pragma once
// One report run at a time per network folder: an exclusive lock on a file
// in the network's report folder, held while the run lasts. A second window
// or program start on the same folder stops at once instead of mixing its
// files with the running one's.
#include <filesystem>

namespace zelminor {

class RunLock {
public:
    // Takes the lock on reportFolder/.lock, creating the file if needed.
    // Throws Error "Ein anderer Download dieses Netzwerks läuft gerade." when
    // another run holds it. Where no lock can be had (the folder is missing or
    // unwritable, the file system has no locks) the run goes ahead unlocked,
    // and its own steps report the folder.
    explicit RunLock(const std::filesystem::path& reportFolder);
    ~RunLock();  // releases the lock; the file stays for the next run
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    static constexpr const char* kFileName = ".lock";

private:
    int fd_ = -1;
};

}  // namespace zelminor
