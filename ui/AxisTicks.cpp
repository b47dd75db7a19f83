// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AxisTicks.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zelminor {

namespace {

// The round step nearest above `rough`: 1, 2, 2,5 or 5 times a power of ten.
double roundStep(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 2.5, 5.0})
        if (rough <= m * power * (1 + 1e-9)) return m * power;
    return 10 * power;
}

// Digits after the comma that a multiple of `step` needs.
int decimalsOf(double step) {
    int decimals = 0;
    for (double s = step; decimals < 6 && std::abs(s - std::round(s)) > 1e-9 * std::max(1.0, s); s *= 10) ++decimals;
    return decimals;
}

}  // namespace

AxisTicks euroAxisTicks(double largest, int wanted) {
    if (!(largest > 0) || !std::isfinite(largest)) largest = 1;
    wanted = std::max(1, wanted);
    AxisTicks ticks;
    ticks.step = std::max(0.01, roundStep(largest / wanted));  // no step below a cent
    const auto steps = static_cast<long long>(std::ceil(largest / ticks.step - 1e-9));
    const QLocale german(QLocale::German, QLocale::Germany);
    const bool millions = ticks.step * static_cast<double>(steps) >= 1e6;
    // Euros with cents where a step has them; millions as few digits as they need.
    const int decimals = millions ? decimalsOf(ticks.step / 1e6) : decimalsOf(ticks.step) > 0 ? 2 : 0;
    for (long long i = 0; i <= steps; ++i) {
        const double value = ticks.step * static_cast<double>(i);
        ticks.values.push_back(value);
        if (i == 0) ticks.labels << QStringLiteral("0 €");
        else if (millions) ticks.labels << german.toString(value / 1e6, 'f', decimals) + QStringLiteral(" Mio. €");
        else ticks.labels << german.toString(value, 'f', decimals) + QStringLiteral(" €");
    }
    return ticks;
}

}  // namespace zelminor
