// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Compressed fixtures for answers with a Content-Encoding, made with zlib.
#include <string>
#include <string_view>

namespace zelminor::test {

enum class Wrapper {
    Gzip,  // Content-Encoding: gzip
    Zlib,  // deflate as the standard says: a zlib stream
    Raw,   // deflate as some servers send it: no wrapper
};

std::string compressed(std::string_view text, Wrapper wrapper);

}  // namespace zelminor::test
