// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's memory from /proc/self/status, for the benchmarks.
#include <cstdlib>
#include <fstream>
#include <string>

namespace zelminor::bench {

inline double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
    return 0;
}
inline double peakMiB() { return statusMiB("VmHWM:"); }
inline double currentMiB() { return statusMiB("VmRSS:"); }
// Lets the next peak start from the memory in use now.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace zelminor::bench
