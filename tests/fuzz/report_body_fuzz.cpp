// storeReportBody on arbitrary body bytes must write what the whole-text
// conversions give: the body's text up to its first NUL, less every "?" when
// asked, in Windows-1252. The first input byte picks the charset (bit 0),
// the "?" option (bit 1) and, when bits 2-4 are all set, a body that
// straddles the writer's slice border (bits 5-7 move it). The border costs a
// megabyte per input, so only one input in eight pays for it.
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

constexpr std::size_t kWriterSlice = std::size_t{1} << 20;  // storeReportBody converts this much at a time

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
    const unsigned mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // Kept between inputs: a fresh megabyte each time costs more in page
    // faults than the code under test spends on it.
    static zelminor::HttpBody body;
    body.bytes.clear();
    body.utf8 = mode & 1;
    zelminor::StoreOptions options;
    options.removeQuestionMarks = mode & 2;
    std::size_t filler = 0;
    if ((mode & 0x1C) == 0x1C) {
        // Filler puts the slice border inside the input, a few bytes either side.
        const std::size_t shift = std::min(input.size() / 2 + (mode >> 5), kWriterSlice);
        filler = kWriterSlice - shift;
        body.bytes.assign(filler, 'a');
    }
    body.bytes += input;

    const auto file = zelminor::fuzz::scratchFolder() / "stats.csv";
    zelminor::storeReportBody(body, file, options);

    // ASCII filler converts to itself and ends no sequence, so only the
    // input needs the reference conversion.
    zelminor::HttpBody inputOnly;
    inputOnly.utf8 = body.utf8;
    inputOnly.bytes = input;
    std::string text = zelminor::bodyText(inputOnly);
    text = text.substr(0, text.find('\0'));
    if (options.removeQuestionMarks) text.erase(std::remove(text.begin(), text.end(), '?'), text.end());
    const std::string stored = readWhole(file);
    // memcmp, not a traced loop: the filler is a megabyte.
    if (stored.size() < filler || std::memcmp(stored.data(), body.bytes.data(), filler) != 0 ||
        std::string_view(stored).substr(filler) != zelminor::utf8ToAnsi(text))
        zelminor::fuzz::fail("stored report differs", input);
    return 0;
}
