#include "report/ReportBody.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "text/Encoding.h"
#include "text/EncodingDetail.h"
#include "text/TextFile.h"

namespace zelminor {
namespace {

constexpr std::size_t kSlice = 1 << 20;

// ISO-8859-1 byte -> Windows-1252 byte ('?' where the code page has no place
// for the character, that is for most C1 controls).
const std::array<char, 256>& latin1ToAnsiTable() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const unsigned char a = detail::ansiByte(static_cast<std::uint32_t>(b));
            t[static_cast<std::size_t>(b)] = (a || b == 0) ? static_cast<char>(a) : '?';
        }
        return t;
    }();
    return table;
}

void storeLatin1(std::string_view text, bool dropQuestionMarks, AtomicFile& out) {
    const auto& table = latin1ToAnsiTable();
    std::string slice(kSlice, '\0');
    while (!text.empty()) {
        const std::size_t take = std::min(kSlice, text.size());
        const std::string_view part = text.substr(0, take);
        text.remove_prefix(take);
        // Plain ASCII with nothing to drop goes out as it is.
        if (detail::asciiPrefix(part.data(), take) == take &&
            (!dropQuestionMarks || part.find('?') == std::string_view::npos)) {
            out.writeBytes(part);
            continue;
        }
        char* o = slice.data();
        std::size_t k = 0;
        while (k < take) {
            // An ASCII run is copied as it is, less its marks if they go.
            const std::size_t run = detail::asciiPrefix(part.data() + k, take - k);
            std::string_view ascii = part.substr(k, run);
            k += run;
            while (!ascii.empty()) {
                const std::size_t q = dropQuestionMarks ? ascii.find('?') : std::string_view::npos;
                const std::size_t copy = std::min(q, ascii.size());
                std::memcpy(o, ascii.data(), copy);
                o += copy;
                ascii.remove_prefix(std::min(copy + 1, ascii.size()));
            }
            while (k < take && static_cast<unsigned char>(part[k]) >= 0x80)
                *o++ = table[static_cast<unsigned char>(part[k++])];
        }
        out.writeBytes(std::string_view(slice.data(), static_cast<std::size_t>(o - slice.data())));
    }
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where to cut a UTF-8 slice so that no sequence, valid or not, is split:
// before a byte that no earlier lead byte can claim.
std::size_t utf8Cut(std::string_view text, std::size_t want) {
    if (want >= text.size()) return text.size();
    for (std::size_t back = 0; back < 4 && want > back; ++back)
        if (!isContinuation(text[want - back])) return want - back;
    // Four continuation bytes in a row: no lead byte reaches past them.
    return want;
}

void storeUtf8(std::string_view text, bool dropQuestionMarks, AtomicFile& out) {
    std::string slice;
    slice.reserve(kSlice + 16);
    while (!text.empty()) {
        const std::size_t take = utf8Cut(text, kSlice);
        std::string_view part = text.substr(0, take);
        slice.clear();
        if (!dropQuestionMarks) {
            appendUtf8AsAnsi(slice, part);
        } else {
            // The marks go from the decoded text, so each piece between them is
            // decoded on its own (a "?" also ends any broken sequence).
            while (!part.empty()) {
                const std::size_t q = part.find('?');
                appendUtf8AsAnsi(slice, part.substr(0, q));
                if (q == std::string_view::npos) break;
                part.remove_prefix(q + 1);
            }
        }
        out.writeBytes(slice);
        text.remove_prefix(take);
    }
}

}  // namespace

void storeReportBody(const HttpBody& body, const std::filesystem::path& file, StoreOptions options) {
    std::string_view text = body.bytes;
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    AtomicFile out(file, 0644, Durability::Replaceable);
    if (body.utf8) storeUtf8(text, options.removeQuestionMarks, out);
    else storeLatin1(text, options.removeQuestionMarks, out);
    out.commit();
}

}  // namespace zelminor
