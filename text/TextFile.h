// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file text I/O by the program's rules: files are written in
// Windows-1252 without byte-order mark, atomically; they are read back as
// lines, a byte-order mark selecting UTF-8 or UTF-16 instead.
//
// Layer text/, the lowest: the one error type (Error.h) with its German
// message, progress and cancel, encodings, text files, atomic writes and the
// write-behind, freeing memory back to the system. It uses the standard
// library and the system only; every other layer uses it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Error.h"
#include "text/LineSink.h"

namespace zelminor {

// Creates the folder if it is missing. Reports nothing: a failure shows when
// a file inside it is written.
void ensureFolder(const std::filesystem::path& folder);

// Calls onLine for each line of the file, in order, as UTF-8 text. Line ends:
// CR LF, CR, LF (LF CR is two); no empty line after a final line end; a NUL
// ends the text. Streams the file, so memory stays small for large reports.
// Throws fileOpenError when the file can't be opened or read.
void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine);

// Thrown by the bounded readTextLines for a line beyond its limit; the
// caller names the file in its own message.
class LineTooLong : public Error {
public:
    LineTooLong() : Error("Eine Zeile ist zu lang.") {}
};

// The same, for a file that must stay small whatever it holds: stops after
// maxLines lines and throws LineTooLong for a line of more than maxLineBytes
// bytes (counted as read, UTF-16 as UTF-8), so that memory and the bytes read
// stay bounded.
void readTextLines(const std::filesystem::path& file, const std::function<void(std::string_view line)>& onLine,
                   std::size_t maxLines, std::size_t maxLineBytes);

// The same line rules applied to a text in memory.
std::vector<std::string> splitLines(std::string_view utf8Text);

// How a file reaches the disk before it replaces the old one; every committed
// file survives a power cut, the new one whole or the old one. Synced: a small
// file, flushed at commit. Streamed: a large one (a report, its HTML), whose
// write-back starts while it is written, so that the flush at commit finds
// little left to do.
enum class Durability { Synced, Streamed };

// Writes a file whole: an unnamed temporary file in the same folder, named
// and renamed over the target only on commit, so neither a failure nor a
// crash leaves half a file or a temporary file behind. Where the file system
// has no unnamed files, a named temporary "<name>.tmp-XXXXXX" instead; such
// leftovers of earlier crashes are removed before the target is written
// again (never one that a running writer still holds). Throws
// fileCreateError.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, unsigned mode = 0644, Durability durability = Durability::Synced);
    ~AtomicFile();  // discards the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void writeBytes(std::string_view bytes);  // already encoded
    void writeText(std::string_view utf8);    // converted to Windows-1252
    void writeLine(std::string_view utf8);    // the same, then CR LF
    void discard();                           // drops everything written so far
    void commit();                            // flush, fsync, rename, fsync of the folder

private:
    void flushBuffer();
    void writeAll(std::string_view bytes);
    std::filesystem::path target_;
    std::filesystem::path temp_;  // empty while the file has no name
    int fd_ = -1;
    std::string buffer_;
    bool committed_ = false;
    Durability durability_;
    std::uint64_t written_ = 0;      // bytes in the file so far
    std::uint64_t writtenBack_ = 0;  // of those, handed to write-back (Streamed)
};

// For a writer that opens its file by name itself (a library): a named
// temporary file "<name>.tmp-XXXXXX" beside the target, made and held as
// AtomicFile makes and holds its own, so that a killed writer's leftover is
// removed the next time the target is written, never one that a running
// writer still holds. The writer writes path(); commit() flushes the file and
// puts it in place of the target. Throws fileCreateError.
class NamedTemporaryFile {
public:
    explicit NamedTemporaryFile(std::filesystem::path target, unsigned mode = 0644);
    ~NamedTemporaryFile();  // removes the file unless committed
    NamedTemporaryFile(const NamedTemporaryFile&) = delete;
    NamedTemporaryFile& operator=(const NamedTemporaryFile&) = delete;

    const std::filesystem::path& path() const { return temp_; }
    void commit();  // fsync, rename, fsync of the folder

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;  // held open: its lock marks the file as being written
    bool committed_ = false;
};

// Convenience: the whole UTF-8 text as one Windows-1252 file.
void writeTextFile(const std::filesystem::path& file, std::string_view utf8Text, unsigned mode = 0644);

// A line sink that writes each line followed by CR LF into a file,
// atomically, when commit() is called.
class FileLineSink final : public LineSink {
public:
    explicit FileLineSink(std::filesystem::path file, Durability durability = Durability::Synced)
        : file_(std::move(file), 0644, durability) {}
    void clear() override { file_.discard(); }
    void addLine(std::string_view utf8Line) override;
    void commit() { file_.commit(); }

private:
    AtomicFile file_;
};

}  // namespace zelminor
