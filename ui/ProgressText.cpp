// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgressText.h"

namespace zelminor {

namespace {

const QString kEllipsis = QStringLiteral(" \u2026");

QString ofTotal(QString (*format)(std::uint64_t), const Progress& p) {
    return p.total > 0 ? format(p.done) + QStringLiteral(" von ") + format(p.total) : format(p.done);
}

int permilleOf(const Progress& p) {
    if (p.total == 0) return -1;
    if (p.done >= p.total) return 1000;
    return static_cast<int>(static_cast<long double>(p.done) * 1000 / p.total);
}

}  // namespace

QString sizeText(std::uint64_t bytes);

namespace {
// Both sizes in the unit of the total: "512,0 kB von 900,0 kB", "0,3 MB von 12,3 MB".
QString sizeTextOf(std::uint64_t done, std::uint64_t total) {
    if (total < 1'000'000) return sizeText(done) + QStringLiteral(" von ") + sizeText(total);
    return megabytes(done) + QStringLiteral(" von ") + megabytes(total);
}
}  // namespace

QString groupedNumber(std::uint64_t value) {
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x00A0));
    return digits;
}

QString sizeText(std::uint64_t bytes) {
    // Below a megabyte in kilobytes, so that a small report does not read "0,0 MB".
    if (bytes < 1'000'000) {
        const std::uint64_t tenths = (bytes + 50) / 100;
        return groupedNumber(tenths / 10) + u',' + QString::number(tenths % 10) + QStringLiteral(" kB");
    }
    return megabytes(bytes);
}

QString megabytes(std::uint64_t bytes) {
    // Tenths of a megabyte, rounded half up, in integers: no locale, no float.
    const std::uint64_t tenths = (bytes + 50'000) / 100'000;
    return groupedNumber(tenths / 10) + u',' + QString::number(tenths % 10) + QStringLiteral(" MB");
}

ProgressView describeProgress(const Progress& p, const QString& host) {
    const QString name = QString::fromUtf8(phaseName(p.phase));
    switch (p.phase) {
    case Phase::Connecting: return {name + QStringLiteral(" zu ") + host + kEllipsis, -1};
    case Phase::Waiting: return {name + QStringLiteral(" von ") + host + kEllipsis, -1};
    case Phase::Receiving:
        // The unit follows the report's size (or what has come so far).
        return {name + QStringLiteral(": ") + (p.total > 0 ? sizeTextOf(p.done, p.total) : sizeText(p.done)),
                permilleOf(p)};
    case Phase::Importing:
        return {name + QStringLiteral(": ") + ofTotal(groupedNumber, p) + QStringLiteral(" Zeilen"), permilleOf(p)};
    // The window says what the sums are doing.
    case Phase::Totals: return {name + QStringLiteral(" werden berechnet") + kEllipsis, permilleOf(p)};
    case Phase::Html: return {name + kEllipsis, permilleOf(p)};
    case Phase::Export: return {name + kEllipsis, permilleOf(p)};
    case Phase::Section:
        return {QStringLiteral("Awin: ") + name + QStringLiteral(" ") + QString::number(p.done) +
                    QStringLiteral(" von ") + QString::number(p.total) + kEllipsis,
                -1};
    case Phase::RateLimit: return {name + QStringLiteral(" von Awin") + kEllipsis, permilleOf(p)};
    case Phase::History:
    case Phase::Team:
        return {name + QStringLiteral(": ") + ofTotal(groupedNumber, p) + QStringLiteral(" Zeilen"), permilleOf(p)};
    }
    return {};
}

}  // namespace zelminor
