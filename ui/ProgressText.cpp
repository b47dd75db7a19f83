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

QString groupedNumber(std::uint64_t value) {
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x00A0));
    return digits;
}

QString megabytes(std::uint64_t bytes) {
    // Tenths of a megabyte, rounded half up, in integers: no locale, no float.
    const std::uint64_t tenths = (bytes + 50'000) / 100'000;
    return groupedNumber(tenths / 10) + u',' + QString::number(tenths % 10) + QStringLiteral(" MB");
}

ProgressView describeProgress(const Progress& p, const QString& host) {
    switch (p.phase) {
    case Phase::Connecting: return {QStringLiteral("Verbindung zu ") + host + kEllipsis, -1};
    case Phase::Waiting: return {QStringLiteral("Warten auf Antwort von ") + host + kEllipsis, -1};
    case Phase::Receiving: return {QStringLiteral("Bericht wird geladen: ") + ofTotal(megabytes, p), permilleOf(p)};
    case Phase::Importing:
        return {QStringLiteral("Bericht wird eingelesen: ") + ofTotal(groupedNumber, p) + QStringLiteral(" Zeilen"),
                permilleOf(p)};
    case Phase::Totals: return {QStringLiteral("Summen werden berechnet") + kEllipsis, permilleOf(p)};
    case Phase::Html: return {QStringLiteral("HTML wird geschrieben") + kEllipsis, permilleOf(p)};
    case Phase::Export: return {QStringLiteral("Export wird geschrieben") + kEllipsis, permilleOf(p)};
    case Phase::History:
        return {QStringLiteral("Verlauf wird gespeichert: ") + ofTotal(groupedNumber, p) + QStringLiteral(" Zeilen"),
                permilleOf(p)};
    }
    return {};
}

}  // namespace zelminor
