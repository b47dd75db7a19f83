// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the run's progress dialog says about a step, in German, and how full
// its bar is.
#include <QString>

#include <cstdint>

#include "text/Progress.h"

namespace zelminor {

struct ProgressView {
    QString text;       // "Bericht wird geladen: 12,3 MB von 131,4 MB"
    int permille = -1;  // 0 .. 1000; -1: busy bar, the amount is not known
};

// host names the service while connecting and waiting.
ProgressView describeProgress(const Progress& progress, const QString& host);

// 1000000 as "1 000 000": groups of three digits parted by a no-break space.
QString groupedNumber(std::uint64_t value);

// Bytes as megabytes (10^6) with one decimal and a comma: "12,3 MB".
QString megabytes(std::uint64_t bytes);

}  // namespace zelminor
