// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The value axis of a chart of euros at round values: from 0 in steps of 1,
// 2, 2,5 or 5 times a power of ten to the first step at or above the
// largest value, labelled "0 €", "50 €", "1.500 €", "0,25 €", "1,5 Mio. €".
#include <QStringList>

#include <vector>

namespace zelminor {

struct AxisTicks {
    double step = 1;
    std::vector<double> values;  // 0, step, 2 step, … up to the axis' end
    QStringList labels;          // one for each value
    double end() const { return values.empty() ? 0 : values.back(); }
};

// About `wanted` steps (at least one) from 0 to the first tick at or above
// `largest`, in steps of at least a cent; nothing above 0 to show gives
// the axis of 1 €.
AxisTicks euroAxisTicks(double largest, int wanted = 4);

}  // namespace zelminor
