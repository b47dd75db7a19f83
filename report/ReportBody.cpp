// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ReportBody.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "text/EncodingDetail.h"

namespace zelminor {
namespace {

// Input is converted this much at a time.
std::size_t kSlice = 64 * 1024;
// Converted bytes go to the writing thread once there are this many. The
// conversion never makes text longer, so a slice on top of that (and a
// carried sequence) is all the buffer ever holds. (Smaller only in the fuzz
// targets.)
std::size_t kHandOver = std::size_t{1} << 20;
std::size_t bufferRoom() { return kHandOver + kSlice + 4; }

using ByteTable = std::array<char, 256>;

// ISO-8859-1 byte -> Windows-1252 byte ('?' where the code page has no place
// for the character, that is for most C1 controls).
const ByteTable& latin1ToAnsiTable() {
    static const ByteTable table = [] {
        ByteTable t{};
        for (int b = 0; b < 256; ++b) {
            const unsigned char a = detail::ansiByte(static_cast<std::uint32_t>(b));
            t[static_cast<std::size_t>(b)] = (a || b == 0) ? static_cast<char>(a) : '?';
        }
        return t;
    }();
    return table;
}

// Windows-1252 stays as it is. The five bytes the code page leaves
// unassigned too: the program reads them back as the C1 controls of the
// same codes, which it writes as those bytes again.
const ByteTable& ansiToAnsiTable() {
    static const ByteTable table = [] {
        ByteTable t{};
        for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = static_cast<char>(b);
        return t;
    }();
    return table;
}

// Bytes a UTF-8 sequence with this lead byte has; 1 for a byte that leads none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// decodeUtf8's result ran out of bytes in a sequence that was valid so far:
// the next piece decides it.
bool needsMore(int length, const unsigned char* p, std::size_t n) {
    return length < 0 && static_cast<std::size_t>(-length) == n && n < sequenceLength(p[0]);
}

}  // namespace

ReportFileSink::ReportFileSink(std::filesystem::path file, StoreOptions options)
    : file_(std::move(file)), options_(options) {}

ReportFileSink::~ReportFileSink() = default;

void ReportFileSink::begin(const AnswerHead& head) {
    writer_.reset();
    out_.reset();
    charset_ = bodyCharset(head.contentType);
    carryLength_ = 0;
    textEnded_ = false;
    complete_ = false;
    received_ = 0;
    lineEnds_ = 0;
    pendingCr_ = openLine_ = false;
    buffer_.clear();
    buffer_.reserve(bufferRoom());
    out_.emplace(file_, 0644, Durability::Streamed);
    writer_.emplace(*out_);
}

Error reportTooLargeError(std::uint64_t maxBytes) {
    const std::uint64_t gib = maxBytes >> 30;
    const std::string limit = gib > 0 && (gib << 30) == maxBytes ? std::to_string(gib) + " GiB"
                                                                 : std::to_string(maxBytes) + " Bytes";
    return Error("Der Bericht ist größer als " + limit +
                 " und wird nicht gespeichert; der bisherige Bericht bleibt, wie er war.");
}

void ReportFileSink::write(std::string_view bytes) {
    if (!out_) throw std::logic_error("ReportFileSink::write before begin");
    // Counted before the NUL cut: a body of zeros costs as much to receive.
    received_ += bytes.size();
    if (received_ > options_.maxBytes) throw reportTooLargeError(options_.maxBytes);
    if (textEnded_) return;
    if (const void* nul = std::memchr(bytes.data(), 0, bytes.size())) {
        bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
        textEnded_ = true;
    }
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, kSlice);
        bytes.remove_prefix(part.size());
        if (charset_ == BodyCharset::Utf8) writeUtf8(part);
        else writeSingleByte(part);
    }
    if (textEnded_) finishText();
}

void ReportFileSink::end() {
    if (!out_) throw std::logic_error("ReportFileSink::end before begin");
    finishText();
    writer_->finish();
    complete_ = true;
}

void ReportFileSink::commit() {
    if (!complete_) throw std::logic_error("ReportFileSink::commit before end");
    out_->commit();
}

void ReportFileSink::writeSingleByte(std::string_view part) {
    const bool dropMarks = options_.removeQuestionMarks;
    const ByteTable& table = charset_ == BodyCharset::Windows1252 ? ansiToAnsiTable() : latin1ToAnsiTable();
    if (!dropMarks) {
        // Windows-1252 goes out as it is; otherwise byte for byte through
        // the table, which beats finding the ASCII runs in text that has a
        // few umlauts on every line.
        if (charset_ == BodyCharset::Windows1252) {
            buffer_.append(part);
            flush();
            return;
        }
        const std::size_t at = buffer_.size();
        buffer_.resize(at + part.size());
        char* out = buffer_.data() + at;
        const char* in = part.data();
        const std::size_t n = part.size();
        std::size_t i = 0;
        // Only the bytes 0x80 to 0x9F can change: words without one are copied.
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, in + i, 8);
            if (w & ~(w << 1) & ~(w << 2) & kHigh) {
                for (std::size_t k = i; k < i + 8; ++k) out[k] = table[static_cast<unsigned char>(in[k])];
            } else {
                std::memcpy(out + i, &w, 8);
            }
        }
        for (; i < n; ++i) out[i] = table[static_cast<unsigned char>(in[i])];
        flush();
        return;
    }
    // Plain ASCII with no mark to drop goes out as it is.
    if (detail::asciiPrefix(part.data(), part.size()) == part.size() && part.find('?') == std::string_view::npos) {
        buffer_.append(part);
        flush();
        return;
    }
    std::size_t k = 0;
    while (k < part.size()) {
        // An ASCII run is copied as it is, less its marks if they go.
        const std::size_t run = detail::asciiPrefix(part.data() + k, part.size() - k);
        std::string_view ascii = part.substr(k, run);
        k += run;
        while (!ascii.empty()) {
            const std::size_t q = ascii.find('?');
            const std::size_t copy = std::min(q, ascii.size());
            buffer_.append(ascii.data(), copy);
            ascii.remove_prefix(std::min(copy + 1, ascii.size()));
        }
        while (k < part.size() && static_cast<unsigned char>(part[k]) >= 0x80)
            buffer_.push_back(table[static_cast<unsigned char>(part[k++])]);
    }
    flush();
}

// One decoded character, or (length < 0) one broken sequence.
void ReportFileSink::putUtf8Result(int length, std::uint32_t cp) {
    if (length < 0) {
        buffer_.push_back('?');
    } else if (cp != '?' || !options_.removeQuestionMarks) {
        const unsigned char b = detail::ansiByte(cp);
        buffer_.push_back(b ? static_cast<char>(b) : '?');
    }
}

void ReportFileSink::writeUtf8(std::string_view part) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    std::size_t n = part.size();
    // First the sequence the last piece began, a byte at a time: a broken
    // one can leave bytes that start over.
    while (carryLength_ > 0) {
        std::uint32_t cp = 0;
        const int length = detail::decodeUtf8(carry_, carryLength_, cp);
        if (needsMore(length, carry_, carryLength_)) {
            if (n == 0) return;
            carry_[carryLength_++] = *p++;
            --n;
            continue;
        }
        putUtf8Result(length, cp);
        const std::size_t used = static_cast<std::size_t>(length < 0 ? -length : length);
        std::memmove(carry_, carry_ + used, carryLength_ - used);
        carryLength_ -= used;
    }
    const bool dropMarks = options_.removeQuestionMarks;
    while (n > 0) {
        const std::size_t run = detail::asciiPrefix(reinterpret_cast<const char*>(p), n);
        std::string_view ascii(reinterpret_cast<const char*>(p), run);
        p += run;
        n -= run;
        while (!ascii.empty()) {
            const std::size_t q = dropMarks ? ascii.find('?') : std::string_view::npos;
            const std::size_t copy = std::min(q, ascii.size());
            buffer_.append(ascii.data(), copy);
            ascii.remove_prefix(std::min(copy + 1, ascii.size()));
        }
        if (n == 0) break;
        std::uint32_t cp = 0;
        const int length = detail::decodeUtf8(p, n, cp);
        if (needsMore(length, p, n)) {
            std::memcpy(carry_, p, n);
            carryLength_ = n;
            break;
        }
        putUtf8Result(length, cp);
        const std::size_t used = static_cast<std::size_t>(length < 0 ? -length : length);
        p += used;
        n -= used;
    }
    flush();
}

// The text is over (body end or NUL): a sequence still open is broken.
void ReportFileSink::finishText() {
    while (carryLength_ > 0) {
        std::uint32_t cp = 0;
        const int length = detail::decodeUtf8(carry_, carryLength_, cp);
        putUtf8Result(length, cp);
        const std::size_t used = static_cast<std::size_t>(length < 0 ? -length : length);
        std::memmove(carry_, carry_ + used, carryLength_ - used);
        carryLength_ -= used;
    }
    flush(true);
}

void ReportFileSink::countLines(std::string_view t) {
    for (const char c : t) {
        if (c == '\n') {
            if (!pendingCr_) ++lineEnds_;  // CR LF is one end, counted at the CR
            pendingCr_ = false;
            openLine_ = false;
        } else if (c == '\r') {
            ++lineEnds_;
            pendingCr_ = true;
            openLine_ = false;
        } else {
            pendingCr_ = false;
            openLine_ = true;
        }
    }
}

void ReportFileSink::flush(bool all) {
    if (buffer_.size() < kHandOver && !(all && !buffer_.empty())) return;
    countLines(buffer_);
    if (buffer_.size() < kHandOver) {
        // The text's end: a small report is written here, with no thread.
        writer_->writeLast(std::move(buffer_));
        buffer_.clear();
        return;
    }
    buffer_ = writer_->submit(std::move(buffer_));
    buffer_.reserve(bufferRoom());
}

void storeReportBody(const HttpBody& body, const std::filesystem::path& file, StoreOptions options) {
    ReportFileSink sink(file, options);
    AnswerHead head;
    if (body.utf8) head.contentType = "text/plain; charset=utf-8";
    sink.begin(head);
    sink.write(body.bytes);
    sink.end();
    sink.commit();
}

namespace detail {
void setStoreSlicesForTesting(std::size_t slice, std::size_t handOver) {
    kSlice = std::max<std::size_t>(slice, 8);
    kHandOver = std::max<std::size_t>(handOver, kSlice);
}
}  // namespace detail

}  // namespace zelminor
