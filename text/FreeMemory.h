// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Giving memory that the program has freed back to the system, so that the
// process shrinks again after a large report instead of keeping its peak.

namespace zelminor {

// Returns the free pages of every heap to the system (glibc's malloc_trim);
// does nothing where the C library has no such call.
void releaseFreeMemory();

// Calls releaseFreeMemory() when it goes out of scope, also on an exception.
struct ReleaseFreeMemoryOnExit {
    ReleaseFreeMemoryOnExit() = default;
    ReleaseFreeMemoryOnExit(const ReleaseFreeMemoryOnExit&) = delete;
    ReleaseFreeMemoryOnExit& operator=(const ReleaseFreeMemoryOnExit&) = delete;
    ~ReleaseFreeMemoryOnExit() { releaseFreeMemory(); }
};

}  // namespace zelminor
