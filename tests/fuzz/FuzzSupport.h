// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the fuzz targets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/ResultTable.h"

namespace zelminor::fuzz {

// Stops the run with a readable reason; libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// One folder per fuzzing process, made on first use and removed at exit.
inline const std::filesystem::path& scratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            // In memory where there is /dev/shm: the targets' files then cost
            // no disk, and the flushes a commit makes return at once.
            std::error_code ec;
            const std::filesystem::path shm = "/dev/shm";
            const std::filesystem::path base =
                std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
                    ? shm
                    : std::filesystem::temp_directory_path();
            path = base / ("zelminor-fuzz-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the scratch file", file.string());
}

// A table of the given columns from text: a line per row (the first one the
// header), ";" between cells, "\\" taking the next byte as it is (so cells
// can hold ";", CR and LF too). Like the import, a row keeps one field past
// the shown columns.
inline ResultTable tableFromText(std::string_view text, int columns) {
    ResultTable table;
    table.setColumnCount(columns);
    std::vector<std::string> cells(1);
    int row = 0;
    const auto endRow = [&] {
        if (cells.size() > static_cast<std::size_t>(columns) + 1) cells.resize(static_cast<std::size_t>(columns) + 1);
        const std::vector<std::string_view> views(cells.begin(), cells.end());
        table.setRowCells(row++, views);
        cells.assign(1, std::string());
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) cells.back() += text[++i];
        else if (c == ';') cells.emplace_back();
        else if (c == '\n') endRow();
        else cells.back() += c;
    }
    if (cells.size() > 1 || !cells.back().empty()) endRow();
    table.setRowCount(row);
    return table;
}

}  // namespace zelminor::fuzz
