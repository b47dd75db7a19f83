// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Storing a downloaded report body as the program's report file, piece by
// piece as it arrives.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "http/BodyCharset.h"
#include "http/BodySink.h"
#include "http/HttpClient.h"
#include "text/TextFile.h"
#include "text/WriteBehind.h"

namespace zelminor {

// What a body may become at most (decoded, before the NUL that may end its
// text): far above the largest report the table can hold, and small enough
// that a compressed body can't fill the disk.
inline constexpr std::uint64_t kMaxReportBytes = std::uint64_t{2} << 30;  // 2 GiB

struct StoreOptions {
    bool removeQuestionMarks = false;  // the Adcell report drops every "?"
    std::uint64_t maxBytes = kMaxReportBytes;
};

// "Der Bericht ist größer als 2 GiB …": the download stops at the limit.
Error reportTooLargeError(std::uint64_t maxBytes);

// Writes the body's text, up to its first NUL, as a Windows-1252 file without
// byte-order mark, into a temporary file beside the report. The charset
// named by the Content-Type decides how the bytes are read: UTF-8 (characters
// the code page lacks, and broken sequences, become "?"), Windows-1252 (kept
// as they are), otherwise ISO-8859-1 (C1 controls the code page lacks become
// "?"). The "?" removal applies to the decoded text, so a "?" written for a
// missing character stays. Memory stays fixed whatever the body's size, and
// the result is the same however the body is cut into pieces. A thread of
// the sink's own writes the file while the next pieces arrive; it ends with
// end() or the sink.
//
// Only commit() replaces the report; a sink destroyed before (a failed or
// cancelled download) removes its temporary file and leaves the previous
// report as it was.
class ReportFileSink final : public BodySink {
public:
    explicit ReportFileSink(std::filesystem::path file, StoreOptions options = {});
    ~ReportFileSink() override;
    ReportFileSink(const ReportFileSink&) = delete;
    ReportFileSink& operator=(const ReportFileSink&) = delete;

    // Creates the temporary file (fileCreateError when it can't). A second
    // begin() starts over.
    void begin(const AnswerHead& head) override;
    void write(std::string_view bytes) override;
    void end() override;
    // Puts the complete report in place; only after end().
    void commit();
    // The lines of the stored text, by the import's rules (CR LF, CR and LF
    // each end one; a last line without an end counts too); after end().
    std::uint64_t lines() const { return lineEnds_ + (openLine_ ? 1 : 0); }
    // A NUL ended the text before the body did: the report is cut short.
    bool endedAtNul() const { return textEnded_; }

private:
    void writeSingleByte(std::string_view part);
    void writeUtf8(std::string_view part);
    void putUtf8Result(int length, std::uint32_t cp);
    void finishText();
    // Hands the converted bytes to the writer once there are enough, or all.
    void flush(bool all = false);

    std::filesystem::path file_;
    StoreOptions options_;
    BodyCharset charset_ = BodyCharset::Latin1;
    std::optional<AtomicFile> out_;
    std::optional<WriteBehind> writer_;  // after out_: stops before the file goes
    std::string buffer_;                 // converted bytes on their way into the file
    unsigned char carry_[4] = {};        // UTF-8: the start of a sequence the next piece completes
    std::size_t carryLength_ = 0;
    bool textEnded_ = false;      // a NUL came: the rest of the body is not text
    std::uint64_t received_ = 0;  // decoded bytes of the body so far
    std::uint64_t lineEnds_ = 0;  // in the stored text so far
    bool pendingCr_ = false;      // the text so far ends in CR (an LF may follow)
    bool openLine_ = false;       // the text so far ends inside a line
    void countLines(std::string_view stored);
    bool complete_ = false;
};

// Convenience for a body held whole: the same file as ReportFileSink writes.
void storeReportBody(const HttpBody& body, const std::filesystem::path& file, StoreOptions options = {});

namespace detail {
// Fuzzing: convert `slice` bytes at a time and hand `handOver` bytes to the
// writer, instead of 64 KiB and 1 MiB, so that small inputs cross the borders.
void setStoreSlicesForTesting(std::size_t slice, std::size_t handOver);
}  // namespace detail

}  // namespace zelminor
