// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace zelminor::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted, so that a stray temporary file shows.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

// Whole-file helpers for fixtures and checks (raw bytes, no conversion).
std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace zelminor::test
