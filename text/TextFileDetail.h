// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Switches of the file layer for tests and fuzzing, so that paths the real
// sizes and file systems reach only rarely can be exercised with small inputs.
#include <cstddef>

namespace zelminor::detail {

// How much readTextLines reads at a time (1 MiB; at least 4 bytes so that a
// byte-order mark is always in the first read).
void setReadChunkForTesting(std::size_t bytes);
// Whether AtomicFile may write through an unnamed temporary file; false
// behaves as a file system without O_TMPFILE.
void setUnnamedTemporariesForTesting(bool allowed);

}  // namespace zelminor::detail
