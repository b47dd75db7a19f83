// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building blocks of the conversions, shared by the file reader and the
// report body writer so that they can convert piece by piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelminor::detail {

// Length of the leading run of bytes below 0x80.
std::size_t asciiPrefix(const char* p, std::size_t n);

// Decodes one UTF-8 character from p[0 .. n-1] (n >= 1): its length with cp
// set, or minus the length of the invalid sequence to skip (at least 1).
int decodeUtf8(const unsigned char* p, std::size_t n, std::uint32_t& cp);

void appendUtf8(std::string& out, std::uint32_t cp);
void appendAnsiAsUtf8(std::string& out, std::string_view ansi);
void appendLatin1AsUtf8(std::string& out, std::string_view latin1);
void appendSanitizedUtf8(std::string& out, std::string_view bytes);

// The Windows-1252 byte of a code point, 0 when the code page lacks it
// (U+0000 itself also gives 0).
unsigned char ansiByte(std::uint32_t cp);

}  // namespace zelminor::detail
