// SPDX-License-Identifier: GPL-3.0-or-later
// splitFields on arbitrary lines, against a character-by-character reading
// of the line rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/Fields.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Walks the line once: a quote opens a quoted field only as a field's first
// character; an unclosed quoted field runs to the end of the line.
std::vector<std::string> referenceFields(std::string_view line) {
    std::vector<std::string> out;
    if (line.empty()) return out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        std::string field;
        if (i < n && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            out.push_back(field);
            if (!closed || i == n) return out;
            if (line[i] == ';') ++i;  // else: what follows the quote is a field of its own
            continue;
        }
        while (i < n && line[i] != ';') field += line[i++];
        out.push_back(field);
        if (i == n) return out;
        ++i;  // the ";"; one at the very end leaves an empty last field
    }
}

void check(std::string_view line, std::vector<std::string_view>& fields, std::string& scratch) {
    zelminor::splitFields(line, fields, scratch);
    const std::vector<std::string> expected = referenceFields(line);
    if (fields.size() != expected.size()) zelminor::fuzz::fail("field count differs", line);
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (fields[k] != expected[k]) zelminor::fuzz::fail("field text differs", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    // The buffers are reused from one line to the next, as the import does.
    std::vector<std::string_view> fields;
    std::string scratch;
    check(line, fields, scratch);
    check(std::string_view(line).substr(size / 2), fields, scratch);
    check(line, fields, scratch);
    return 0;
}
