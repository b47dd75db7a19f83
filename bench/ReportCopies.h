// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies of a stored report as later downloads bring it, written outside
// the benchmarks' timings.
#include <filesystem>
#include <fstream>
#include <string>

namespace zelminor::bench {

// The report's first `lines` lines.
inline void writeHead(const std::filesystem::path& from, const std::filesystem::path& to, long lines) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    for (long i = 0; i < lines && std::getline(in, line); ++i) out << line << '\n';
}

// Every hundredth data line with its status (the second field) moved on.
inline void writeWithStatusesChanged(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    for (long n = 0; std::getline(in, line); ++n) {
        if (n > 0 && n % 100 == 0) {
            const auto a = line.find(';'), b = line.find(';', a + 1);
            if (a != std::string::npos && b != std::string::npos) {
                const std::string status = line.substr(a + 1, b - a - 1);
                line.replace(a + 1, b - a - 1, status == "offen" ? "freigegeben" : "offen");
            }
        }
        out << line << '\n';
    }
}

}  // namespace zelminor::bench
