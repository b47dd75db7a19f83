// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows made in blocks on helper threads and taken one by one, in the order
// of the blocks: the calling thread hands out the blocks' jobs, at most a
// window of them under way, and reuses a taken block's memory for a later
// one. A Block has `rows` and `makeViews()`, which points its rows' texts at
// its own buffer once the block has its final place.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "report/OrderedWork.h"

namespace zelminor {

template <typename Block>
class BlockStream {
public:
    using Row = typename decltype(Block::rows)::value_type;
    // make(i, block) fills the block, as make left it the last time, with
    // the rows of job i of `jobs`. Up to maxHelpers helper threads, one core
    // left to the calling thread; none for a single job, or with maxHelpers 0,
    // when every job runs on the calling thread, a few ahead of its reading.
    BlockStream(unsigned maxHelpers, std::size_t jobs, std::function<void(std::size_t, Block&)> make)
        : make_(std::move(make)),
          jobs_(jobs),
          work_(helpersFor(maxHelpers, jobs), helpersFor(maxHelpers, jobs) + 3, [this](Job& job) {
              make_(job.index, job.block);
              return std::move(job.block);
          }) {}

    // The next row, or nullptr at the end; valid until the next call.
    const Row* next() {
        while (at_ >= current_.rows.size()) {
            fill();
            if (work_.empty()) return nullptr;
            spare_.push_back(std::move(current_));
            current_ = work_.takeNext();
            current_.makeViews();
            at_ = 0;
            fill();
        }
        return &current_.rows[at_++];
    }

private:
    static unsigned helpersFor(unsigned maxHelpers, std::size_t jobs) {
        if (jobs < 2) return 0;  // the cores are not asked for a single job: it reads a file of /sys
        const unsigned cores = availableCores();
        return cores < 2 ? 0 : std::min(maxHelpers, cores - 1);
    }

    struct Job {
        std::size_t index = 0;
        Block block;
    };
    void fill() {
        while (submitted_ < jobs_ && !work_.full()) {
            Job job{submitted_++, {}};
            if (!spare_.empty()) {
                job.block = std::move(spare_.back());
                spare_.pop_back();
            }
            work_.submit(std::move(job));
        }
    }

    std::function<void(std::size_t, Block&)> make_;
    std::size_t jobs_;
    OrderedWork<Job, Block> work_;
    std::size_t submitted_ = 0;
    Block current_;
    std::size_t at_ = 0;
    std::vector<Block> spare_;
};

}  // namespace zelminor
