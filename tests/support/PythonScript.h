// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Debian's python3 (with python3-openpyxl) as an independent reader of what
// the program wrote: runs a script, gives its printed lines (stderr too, so
// that a traceback shows in the failure).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zelminor::test {

inline std::vector<std::string> python(const std::string& script) {
    static int counter = 0;
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("zelminor-check-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++counter) + ".py");
    writeBytes(file, script);
    std::vector<std::string> lines;
    FILE* p = ::popen(("/usr/bin/python3 " + file.string() + " 2>&1").c_str(), "r");
    std::string line;
    for (int c; p && (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (p) ::pclose(p);
    std::filesystem::remove(file);
    return lines;
}

}  // namespace zelminor::test
