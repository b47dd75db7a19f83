// SPDX-License-Identifier: GPL-3.0-or-later
// readTextLines on arbitrary file bytes must give the lines splitLines finds
// in the same text decoded beforehand. The first input byte picks a
// byte-order mark (bits 0-1) and how much the reader reads at a time (bits
// 2-7: 4 to 67 bytes), so that small inputs cross many chunk borders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/Encoding.h"
#include "text/TextFile.h"
#include "text/TextFileDetail.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Writes the code point at out, returns the end; raw pointers so the loop
// stays free of instrumented library calls.
char* putUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Whole-text UTF-16 decoding; every unpaired surrogate and an odd last byte
// become U+FFFD.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [&](std::size_t i) -> std::uint32_t {
        return bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : (p[2 * i + 1] << 8) | p[2 * i];
    };
    std::string out(3 * units + 3, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
            o = putUtf8(o, 0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            o = putUtf8(o, 0xFFFD);
        } else {
            o = putUtf8(o, u);
        }
    }
    if (bytes.size() % 2) o = putUtf8(o, 0xFFFD);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

// The file's text as UTF-8, chosen by its byte-order mark.
std::string decodeFile(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));  // splitLines cleans it
    if (bytes.substr(0, 2) == "\xFF\xFE") return decodeUtf16(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return decodeUtf16(bytes.substr(2), true);
    return zelminor::ansiToUtf8(bytes);
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "[" + l + "]\n";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    static const char* const kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    const std::string bytes = kMarks[mode & 3] + std::string(body);
    zelminor::detail::setReadChunkForTesting(4 + (mode >> 2));

    const std::filesystem::path file = zelminor::fuzz::scratchFolder() / "lines.txt";
    zelminor::fuzz::writeFile(file, bytes);
    std::vector<std::string> read;
    zelminor::readTextLines(file, [&](std::string_view line) { read.emplace_back(line); });

    const std::vector<std::string> split = zelminor::splitLines(decodeFile(bytes));
    if (read != split) zelminor::fuzz::fail("readTextLines and splitLines differ", join(read) + "--\n" + join(split));
    return 0;
}
