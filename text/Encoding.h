// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between the engine's UTF-8 text and the byte encodings of files
// and HTTP bodies. Windows-1252 stands for the system's ANSI code page.
#include <string>
#include <string_view>

namespace zelminor {

// UTF-8 to Windows-1252; every character the code page can't hold (and every
// invalid UTF-8 sequence) becomes one "?".
std::string utf8ToAnsi(std::string_view utf8);
// Appends the Windows-1252 form of utf8 to out (same rules); for streaming writers.
void appendUtf8AsAnsi(std::string& out, std::string_view utf8);

// Windows-1252 bytes to UTF-8 (the five unassigned bytes map to U+0081 etc.).
std::string ansiToUtf8(std::string_view ansi);
// ISO-8859-1 bytes to UTF-8: each byte is the character of the same code.
std::string latin1ToUtf8(std::string_view latin1);
// Validates UTF-8; invalid sequences become U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace zelminor
