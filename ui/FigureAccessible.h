// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a screen reader learns of a label that holds figures. Qt reads a
// label with a name of its own by that name alone, so "Kennzahlen" would be
// all a reader hears of the figures below it.
#include <QLabel>
#include <QString>

namespace zelminor {

// A label that keeps its name, and whose figures are its description and its
// text for a screen reader: a table row by row, "freigegeben: 3,75 €,
// Vorperiode 0,00 €, Änderung +3,75 €", a plain text as it stands.
class FiguresLabel final : public QLabel {
    Q_OBJECT
public:
    explicit FiguresLabel(QWidget* parent = nullptr);
};

// The label's figures as a screen reader gets them.
QString figuresOf(const QLabel& label);

}  // namespace zelminor
