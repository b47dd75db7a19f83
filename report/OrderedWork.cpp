// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OrderedWork.h"

#include <sched.h>

#include <algorithm>

namespace zelminor {

unsigned availableCores() {
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the mask can't be read, the hardware count stands.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::min(cores, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
    return cores;
}

}  // namespace zelminor
