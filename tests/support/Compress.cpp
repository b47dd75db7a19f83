// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Compress.h"

#include <zlib.h>

#include <stdexcept>

namespace zelminor::test {

// Compresses the text with a single zlib deflate call into a buffer sized up front, and throws
// std::runtime_error if zlib cannot start or finish.
std::string compressed(std::string_view text, Wrapper wrapper) {
    // 15 is the largest window; adding 16 asks for a gzip wrapper, and the negative value for raw
    // deflate.
    const int windowBits = wrapper == Wrapper::Gzip ? 15 + 16 : wrapper == Wrapper::Zlib ? 15 : -15;
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Comes before the check of rc, so that the throw does not leak zlib's state.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

}  // namespace zelminor::test
