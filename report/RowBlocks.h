// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A table written out in blocks of rows: helpers format the blocks ahead
// of this thread, which writes them in order and tells the progress after
// each. Used by every export that writes the table's rows as text.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "report/OrderedWork.h"

namespace zelminor {

// Rows 0 .. rows-1, rowsPerBlock at a time: format(firstRow, endRow, buffer)
// fills a buffer (on any thread), write(buffer, endRow) takes it (on this
// thread, in row order). Buffers are handed back for reuse.
template <typename Buffer, typename Format, typename Write>
void writeRowsInBlocks(int rows, int rowsPerBlock, Format&& format, Write&& write) {
    struct Job {
        int firstRow = 0, endRow = 0;
        Buffer bytes;
    };
    const unsigned cores = rows <= rowsPerBlock ? 1 : availableCores();  // asking reads a file of /sys
    const unsigned helpers = cores < 2 ? 0 : cores - 1;
    // Blocks under way are memory on top of the table: a few more than the
    // helpers keep the writer busy, and no more than eight.
    OrderedWork<Job, Job> work(helpers, std::min<std::size_t>(std::size_t{helpers} + 2, 8), [&](Job& job) {
        format(job.firstRow, job.endRow, job.bytes);
        return std::move(job);
    });
    std::vector<Buffer> spare;
    int next = 0;
    for (;;) {
        while (next < rows && !work.full()) {
            Job job{next, std::min(rows, next + rowsPerBlock), {}};
            if (!spare.empty()) {
                job.bytes = std::move(spare.back());
                spare.pop_back();
            }
            next = job.endRow;
            work.submit(std::move(job));
        }
        if (work.empty()) break;
        Job done = work.takeNext();
        write(done.bytes, done.endRow);
        spare.push_back(std::move(done.bytes));
    }
}

}  // namespace zelminor
