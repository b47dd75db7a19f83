// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Encoding.h"

#include <cstdint>
#include <cstring>

#include "text/EncodingDetail.h"

namespace zelminor {
namespace {

// Windows-1252 bytes 0x80 .. 0x9F. The five bytes the code page leaves
// unassigned map to the C1 control of the same code, as Windows does.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Byte for a code point in U+0080 .. U+FFFF, 0 when the code page lacks it.
unsigned char ansiByteFor(std::uint32_t cp) {
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return static_cast<unsigned char>(cp);
    if (cp < 0x100) return 0;  // the other C1 controls have no place
    for (int i = 0; i < 32; ++i)
        if (kHighTable[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

}  // namespace

namespace detail {

std::size_t asciiPrefix(const char* p, std::size_t n) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    std::uint64_t w;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (w & kHigh) break;
    }
    // The tail of a clean run in one (overlapping) load: most lines are ASCII.
    if (i + 8 > n && n >= 8) {
        std::memcpy(&w, p + n - 8, 8);
        if (!(w & kHigh)) return n;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

int decodeUtf8(const unsigned char* p, std::size_t n, std::uint32_t& cp) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    std::uint32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    // An invalid sequence covers the longest prefix that could have started a
    // valid one, so each bad sequence gives one replacement.
    for (int i = 1; i < len; ++i) {
        if (static_cast<std::size_t>(i) >= n) return -i;
        const unsigned char b = p[i];
        if (b < lo || b > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return len;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Single-byte text to UTF-8: ASCII runs are copied whole, every other byte
// goes through the code page's mapping.
template <typename CodePoint>
void appendSingleByteAsUtf8(std::string& out, std::string_view bytes, CodePoint codePointOf) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const std::size_t run = asciiPrefix(p, n);
        out.append(p, run);
        p += run;
        n -= run;
        for (; n > 0 && static_cast<unsigned char>(*p) >= 0x80; ++p, --n)
            appendUtf8(out, codePointOf(static_cast<unsigned char>(*p)));
    }
}

}  // namespace

void appendAnsiAsUtf8(std::string& out, std::string_view ansi) {
    appendSingleByteAsUtf8(out, ansi,
                           [](unsigned char b) -> std::uint32_t { return b < 0xA0 ? kHighTable[b - 0x80] : b; });
}

void appendLatin1AsUtf8(std::string& out, std::string_view latin1) {
    appendSingleByteAsUtf8(out, latin1, [](unsigned char b) -> std::uint32_t { return b; });
}

void appendSanitizedUtf8(std::string& out, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    while (n > 0) {
        const std::size_t run = asciiPrefix(reinterpret_cast<const char*>(p), n);
        out.append(reinterpret_cast<const char*>(p), run);
        p += run;
        n -= run;
        if (n == 0) break;
        std::uint32_t cp;
        const int len = decodeUtf8(p, n, cp);
        if (len > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
            p += len;
            n -= static_cast<std::size_t>(len);
        } else {
            out.append("\xEF\xBF\xBD");
            p += -len;
            n -= static_cast<std::size_t>(-len);
        }
    }
}

unsigned char ansiByte(std::uint32_t cp) { return ansiByteFor(cp); }

}  // namespace detail

void appendUtf8AsAnsi(std::string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size();
    while (n > 0) {
        const std::size_t run = detail::asciiPrefix(reinterpret_cast<const char*>(p), n);
        out.append(reinterpret_cast<const char*>(p), run);
        p += run;
        n -= run;
        if (n == 0) break;
        std::uint32_t cp;
        const int len = detail::decodeUtf8(p, n, cp);
        if (len > 0) {
            const unsigned char b = ansiByteFor(cp);
            out.push_back(b ? static_cast<char>(b) : '?');
            p += len;
            n -= static_cast<std::size_t>(len);
        } else {
            out.push_back('?');
            p += -len;
            n -= static_cast<std::size_t>(-len);
        }
    }
}

namespace {

// A conversion's whole result; the output is rarely longer than the input.
template <void (*Append)(std::string&, std::string_view)>
std::string converted(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    Append(out, in);
    return out;
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) { return converted<appendUtf8AsAnsi>(utf8); }
std::string ansiToUtf8(std::string_view ansi) { return converted<detail::appendAnsiAsUtf8>(ansi); }
std::string latin1ToUtf8(std::string_view latin1) { return converted<detail::appendLatin1AsUtf8>(latin1); }
std::string sanitizeUtf8(std::string_view bytes) { return converted<detail::appendSanitizedUtf8>(bytes); }

}  // namespace zelminor
