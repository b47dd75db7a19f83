// SPDX-License-Identifier: GPL-3.0-or-later
// The report body writer on arbitrary body bytes must write what the
// whole-text conversions give: the body's text up to its first NUL, less
// every "?" when asked, in Windows-1252, however the body is cut into pieces.
// The first input byte picks the charset, the "?" option, whether the body
// straddles the writer's slice border and whether it comes in small pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/Encoding.h"
#include "http/HttpClient.h"
#include "report/ReportBody.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The writer converts this much at a time here (64 KiB in the program), so
// that the slice border lies inside small inputs.
constexpr std::size_t kWriterSlice = 64;

// The file in one read: a byte-wise stream would cost more than the code under test.
std::string readWhole(const std::filesystem::path& file) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) zelminor::fuzz::fail("cannot read back");
    std::fclose(in);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const bool small = (zelminor::detail::setStoreSlicesForTesting(kWriterSlice, 4 * kWriterSlice), true);
    (void)small;
    const unsigned mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const bool utf8 = mode & 1;
    const bool cp1252 = !utf8 && (mode & 0x40);
    zelminor::StoreOptions options;
    options.removeQuestionMarks = mode & 2;
    std::string body;
    if (mode & 4) {
        // Filler puts the slice border inside the input, a few bytes either side.
        const std::size_t shift = std::min(input.size() / 2 + ((mode >> 3) & 7), kWriterSlice);
        body.assign(kWriterSlice - shift, 'a');
    }
    body += input;

    const auto file = zelminor::fuzz::scratchFolder() / "stats.csv";
    {
        zelminor::ReportFileSink sink(file, options);
        zelminor::AnswerHead head;
        head.contentType = utf8 ? "text/csv; charset=utf-8" : cp1252 ? "text/csv; charset=cp1252" : "text/csv";
        sink.begin(head);
        std::string_view rest = body;
        // Small pieces of sizes 1 to 4, taken from the input itself.
        for (std::size_t i = 0; (mode & 0x80) && rest.size() > 1; ++i) {
            const std::size_t take = std::min<std::size_t>(1 + (static_cast<unsigned char>(body[i % body.size()]) & 3),
                                                           rest.size());
            sink.write(rest.substr(0, take));
            rest.remove_prefix(take);
        }
        sink.write(rest);
        sink.end();
        sink.commit();
    }

    std::string text = utf8 ? zelminor::sanitizeUtf8(body) : cp1252 ? zelminor::ansiToUtf8(body) : zelminor::latin1ToUtf8(body);
    text = text.substr(0, text.find('\0'));
    if (options.removeQuestionMarks) text.erase(std::remove(text.begin(), text.end(), '?'), text.end());
    if (readWhole(file) != zelminor::utf8ToAnsi(text)) zelminor::fuzz::fail("stored report differs", input);
    return 0;
}
