// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which character set a body's Content-Type names, as far as the reports
// care: the services send ISO-8859-1 unless they say otherwise.
#include <string_view>

namespace zelminor {

enum class BodyCharset {
    Latin1,       // unlabelled or any other label: each byte is the character of its code
    Utf8,         // "utf-8", "utf8"
    Windows1252,  // "windows-1252", "cp1252", "x-cp1252"
};

// The charset parameter of a Content-Type value (the first "charset=", any
// case, optionally quoted).
BodyCharset bodyCharset(std::string_view contentType);

}  // namespace zelminor
