// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocks written into an AtomicFile by a thread of its own, so that what
// produces them (a download) does not wait while the page cache takes them.
// The thread starts with the first block handed over; from then until
// finish() or destruction only it touches the file. A body that fits in one
// block (most reports) is written by the caller, with no thread at all.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "text/TextFile.h"

namespace zelminor {

class WriteBehind {
public:
    explicit WriteBehind(AtomicFile& file);
    // Stops the thread; blocks not yet written are dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands a block over and returns an empty buffer to fill next. Waits
    // while a few blocks are still queued, so memory stays bounded; throws
    // the error of an earlier write.
    std::string submit(std::string&& block);
    // The last block: written at once on the calling thread when none went
    // before it, else handed over as submit() does.
    void writeLast(std::string&& block);
    // Waits until every block is written; throws a write's error.
    void finish();

private:
    void run();

    AtomicFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;  // written blocks, for their room
    std::exception_ptr error_;
    bool writing_ = false;
    bool stop_ = false;
    std::thread thread_;  // started by the first submit()
};

}  // namespace zelminor
