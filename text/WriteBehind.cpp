// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/WriteBehind.h"

#include <utility>

namespace zelminor {

namespace {

// Queued blocks at most: enough to ride out a slow write, few enough that
// a download's memory does not grow with the report.
constexpr std::size_t kMaxQueued = 2;

}  // namespace

WriteBehind::WriteBehind(AtomicFile& file) : file_(file) {}

WriteBehind::~WriteBehind() {
    // Only the caller's thread starts or joins thread_, so this test needs no lock. A write
    // already under way is completed before join() returns.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::writeLast(std::string&& block) {
    if (thread_.joinable()) {
        submit(std::move(block));
        return;
    }
    file_.writeBytes(block);
}

std::string WriteBehind::submit(std::string&& block) {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || queue_.size() < kMaxQueued; });
    // error_ is never reset, so after one failed write each later submit() and finish() throws it
    // again.
    if (error_) std::rethrow_exception(error_);
    queue_.push_back(std::move(block));
    std::string next;
    if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
    next.clear();
    return next;
}

void WriteBehind::finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: run() takes a block out before writing it, and writing_ covers
    // that time.
    changed_.wait(lock, [&] { return error_ || (queue_.empty() && !writing_); });
    if (error_) std::rethrow_exception(error_);
}

void WriteBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || (!queue_.empty() && !error_); });
        if (stop_) return;
        std::string block = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // The write runs without the lock, so that submit() can queue the next block meanwhile.
        lock.unlock();
        std::exception_ptr error;
        try {
            file_.writeBytes(block);
        } catch (...) { error = std::current_exception(); }
        lock.lock();
        writing_ = false;
        if (error) {
            error_ = error;
            // Blocks after a failed one would leave a gap in the file, so they are dropped, and
            // the thread then waits only for stop_.
            queue_.clear();
        } else if (spare_.size() < kMaxQueued) {
            spare_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

}  // namespace zelminor
