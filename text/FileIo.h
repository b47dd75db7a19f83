// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole reads and writes on a file descriptor: interrupted and short calls
// are continued, so callers see only the end of the file or a real error.
#include <sys/types.h>

#include <cstddef>

namespace zelminor {

// Reads up to n bytes; fewer only at the end of the file. -1 on an error
// (errno tells which).
ssize_t readFully(int fd, void* buf, std::size_t n);

// Writes all n bytes; false on an error (errno tells which).
bool writeFully(int fd, const void* data, std::size_t n);

}  // namespace zelminor
