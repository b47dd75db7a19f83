// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocks of one phase's work done on helper threads and handed back in the
// order they were given: the calling thread submits jobs and takes the
// results one by one, oldest first, while the helpers work ahead on the
// next ones (and it does queued jobs itself instead of waiting). At most
// `window` jobs are under way, which bounds the memory. The helpers are
// joined when the object goes, also when the calling thread leaves with an
// exception (a failure, a cancel).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelminor {

// The cores this process may run on (the affinity mask, e.g. of taskset),
// at most std::thread::hardware_concurrency().
unsigned availableCores();

template <typename Job, typename Result>
class OrderedWork {
public:
    // threads 0: every job runs at once inside submit(), on the calling thread.
    OrderedWork(unsigned threads, std::size_t window, std::function<Result(Job&)> work)
        : work_(std::move(work)), slots_(window < 1 ? 1 : window) {
        for (unsigned i = 0; i < threads; ++i) helpers_.emplace_back([this] { helperLoop(); });
    }
    ~OrderedWork() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : helpers_) t.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    bool full() const { return inFlight_ == slots_.size(); }
    bool empty() const { return inFlight_ == 0; }

    // Call only when !full().
    void submit(Job job) {
        Slot& slot = slots_[(head_ + inFlight_) % slots_.size()];
        slot.job = std::move(job);
        slot.result.reset();
        slot.error = nullptr;
        ++inFlight_;
        if (helpers_.empty()) {
            run(slot);
            slot.ready = true;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            slot.ready = false;
            queue_.push_back(&slot);
        }
        wake_.notify_one();
    }

    // The oldest job's result; rethrows what its work threw. Rather than
    // wait for it, the calling thread does the jobs no helper has started
    // yet, oldest first. Call only when !empty().
    Result takeNext() {
        Slot& slot = slots_[head_];
        if (!helpers_.empty()) {
            std::unique_lock lock(mutex_);
            // Only this thread queues jobs, so the queue can't grow meanwhile.
            while (!slot.ready && !queue_.empty()) {
                Slot* job = queue_.front();
                queue_.pop_front();
                lock.unlock();
                run(*job);
                lock.lock();
                job->ready = true;
            }
            done_.wait(lock, [&] { return slot.ready; });
        }
        head_ = (head_ + 1) % slots_.size();
        --inFlight_;
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        Job job{};
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;  // guarded by mutex_ while helpers run
    };

    void run(Slot& slot) {
        try {
            slot.result.emplace(work_(slot.job));
        } catch (...) { slot.error = std::current_exception(); }
    }

    void helperLoop() {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                slot = queue_.front();
                queue_.pop_front();
            }
            run(*slot);
            {
                std::lock_guard lock(mutex_);
                slot->ready = true;
            }
            done_.notify_one();
        }
    }

    std::function<Result(Job&)> work_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0;      // the oldest job under way
    std::size_t inFlight_ = 0;  // jobs submitted and not yet taken
    std::mutex mutex_;
    std::condition_variable wake_;  // helpers: a job is queued, or stop
    std::condition_variable done_;  // the calling thread: a job is ready
    std::deque<Slot*> queue_;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace zelminor
