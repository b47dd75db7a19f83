// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/BodyCharset.h"

#include "http/HttpText.h"

#include <string>

namespace zelminor {

// Searches a lower-cased copy of the value for "charset" and maps the label after its "=" to one
// of the three charsets; a missing or unrecognised label gives Latin1.
BodyCharset bodyCharset(std::string_view contentType) {
    const std::string lowered = asciiLowered(contentType);
    std::size_t pos = 0;
    while ((pos = lowered.find("charset", pos)) != std::string::npos) {
        pos += 7;
        std::string_view rest = trim(std::string_view(lowered).substr(pos));
        // A "charset" with no "=" after it is passed over, and the search goes on behind it.
        if (rest.empty() || rest.front() != '=') continue;
        rest = trim(rest.substr(1));
        if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        const std::string_view label = rest.substr(0, rest.find_first_of("\"; \t,"));
        if (label == "utf-8" || label == "utf8") return BodyCharset::Utf8;
        if (label == "windows-1252" || label == "cp1252" || label == "x-cp1252") return BodyCharset::Windows1252;
        return BodyCharset::Latin1;
    }
    return BodyCharset::Latin1;
}

}  // namespace zelminor
