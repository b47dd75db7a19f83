// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FigureAccessible.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace zelminor {
namespace {

// Turns a label's figures into plain text and hands them to Qt's accessibility layer. figuresOf()
// parses rich text into a QTextDocument, reads the tables directly under its root frame row by
// row, and falls back to the whole document's plain text when it finds none. FigureLabel calls it
// afresh for every query, so it holds no copy that could go stale when the label changes. The
// factory that makes FigureLabel is installed by the first FiguresLabel constructed.
QString cellText(QTextTable& table, int row, int column) {
    const QTextTableCell cell = table.cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    // selectedText() marks a paragraph break with U+2029 rather than a newline, so a cell of
    // several paragraphs does not break the one line per row.
    return cursor.selectedText().trimmed();
}

// A table with a heading row: each further row as "name: first, heading value, …".
QString tableText(QTextTable& table) {
    QStringList lines;
    for (int r = 1; r < table.rows(); ++r) {
        QString line = cellText(table, r, 0);
        QStringList values;
        for (int c = 1; c < table.columns(); ++c) {
            const QString value = cellText(table, r, c);
            if (value.isEmpty()) continue;
            const QString heading = cellText(table, 0, c);
            // The first value stands bare, later ones follow their heading: the row "freigegeben",
            // "3,75 €", "0,00 €" under a third heading "Vorperiode" gives "freigegeben: 3,75 €,
            // Vorperiode 0,00 €".
            values << (c == 1 || heading.isEmpty() ? value : heading + QLatin1Char(' ') + value);
        }
        if (!values.isEmpty()) line += QStringLiteral(": ") + values.join(QStringLiteral(", "));
        lines << line;
    }
    return lines.join(u'\n');
}

class FigureLabel final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit FigureLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The text interface is a second base class with its own address inside the object, so the
        // cast must come before the pointer turns into void*.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description) {
            const QString own = widget()->accessibleDescription();
            return own.isEmpty() ? figures() : own;
        }
        // A name set on the label wins and the figures are then its description; only a label
        // without one is named by its figures.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return figures();
        return QAccessibleWidget::text(kind);
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // end is exclusive: start 2 and end 5 give three characters.
    QString text(int start, int end) const override { return figures().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(figures().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

private:
    QString figures() const { return figuresOf(*static_cast<const QLabel*>(object())); }
};

QAccessibleInterface* figureLabelFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<FiguresLabel*>(object);
    // Qt offers objects of other classes here too; nullptr leaves them to the other factories.
    return label ? new FigureLabel(label) : nullptr;
}

}  // namespace

QString figuresOf(const QLabel& label) {
    const QString text = label.text();
    if (label.textFormat() == Qt::PlainText || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return QString(text).replace(QStringLiteral(" · "), QStringLiteral(", "));  // a pause, not "Punkt"
    QTextDocument document;
    document.setHtml(text);
    QStringList parts;
    // Only frames directly under the root are visited. Once one of them is a table, text outside
    // the tables is left out of the result.
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) parts << tableText(*table);
    return parts.isEmpty() ? document.toPlainText() : parts.join(u'\n');
}

FiguresLabel::FiguresLabel(QWidget* parent) : QLabel(parent) {
    // Before Qt describes it: its description is made once and kept.
    static const bool installed = [] {
        QAccessible::installFactory(figureLabelFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace zelminor
