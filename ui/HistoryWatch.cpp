// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryWatch.h"

#include "text/Error.h"

namespace zelminor {

namespace {

std::string filesStamp(const std::filesystem::path& file) {
    std::string stamp;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const std::filesystem::path f = file.string() + suffix;
        const auto size = std::filesystem::file_size(f, ec);
        const auto time = std::filesystem::last_write_time(f, ec);
        if (!ec) stamp += std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count()) + ";";
    }
    return stamp;
}

// A history that can't be read now (locked, damaged) is left as it was last seen.
std::optional<std::optional<AnalysisRows::Stamp>> historyStamp(const std::filesystem::path& file) {
    try {
        return AnalysisRows::stampOf(file);
    } catch (const Error&) { return std::nullopt; }
}

}  // namespace

bool HistoryWatch::downloadAdded(const std::filesystem::path& historyFile) {
    std::string files = filesStamp(historyFile);
    if (known_ && files == files_) return false;
    const auto history = historyStamp(historyFile);
    if (!history) return false;
    // Taken again after the reading, which may itself have touched the -wal.
    files_ = filesStamp(historyFile);
    const bool added = known_ && *history != history_;
    history_ = *history;
    known_ = true;
    return added;
}

void HistoryWatch::seen(const std::filesystem::path& historyFile) {
    known_ = false;
    downloadAdded(historyFile);
}

}  // namespace zelminor
