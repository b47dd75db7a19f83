// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Fields.h"

#include <cstring>

namespace zelminor {

void splitFields(std::string_view line, std::vector<std::string_view>& fields, std::string& scratch) {
    fields.clear();
    scratch.clear();
    if (line.empty()) return;
    // The unquoted texts together are never longer than the line, so views
    // into scratch stay valid while it fills.
    if (scratch.capacity() < line.size()) scratch.reserve(line.size());

    const char* p = line.data();
    const char* const end = p + line.size();
    for (;;) {
        if (p < end && *p == '"') {
            // Quoted field: runs to the next single quote; "" stands for one.
            const char* q = p + 1;
            const char* closing = nullptr;
            bool doubled = false;
            for (const char* s = q; s < end; ++s) {
                if (*s != '"') continue;
                if (s + 1 < end && s[1] == '"') {
                    doubled = true;
                    ++s;
                    continue;
                }
                closing = s;
                break;
            }
            const char* textEnd = closing ? closing : end;  // no closing quote: to the end of the line
            if (!doubled) {
                fields.emplace_back(q, static_cast<std::size_t>(textEnd - q));
            } else {
                const std::size_t start = scratch.size();
                for (const char* s = q; s < textEnd; ++s) {
                    scratch.push_back(*s);
                    if (*s == '"') ++s;  // the second quote of a pair
                }
                fields.emplace_back(scratch.data() + start, scratch.size() - start);
            }
            if (!closing || closing + 1 == end) return;
            if (closing[1] == ';') {
                p = closing + 2;
            } else {
                p = closing + 1;  // the rest up to the next ";" is a field of its own
            }
            continue;
        }
        const void* semi = std::memchr(p, ';', static_cast<std::size_t>(end - p));
        if (!semi) {
            fields.emplace_back(p, static_cast<std::size_t>(end - p));
            return;
        }
        const char* s = static_cast<const char*>(semi);
        fields.emplace_back(p, static_cast<std::size_t>(s - p));
        p = s + 1;
    }
}

}  // namespace zelminor
