// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace zelminor {

ssize_t readFully(int fd, void* buf, std::size_t n) {
    char* to = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            // The bytes read before the error are not reported, although they are in buf and the
            // file position has moved past them.
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // With n = 10, reads of 4 and 6 give 10; 4 and then the end give 4.
    return static_cast<ssize_t>(got);
}

bool writeFully(int fd, const void* data, std::size_t n) {
    const char* from = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, from, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would be tried for ever.
        if (w == 0) {
            // A write that returns 0 reports no error of its own, so errno is set here for the
            // caller.
            errno = EIO;
            return false;
        }
        from += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace zelminor
