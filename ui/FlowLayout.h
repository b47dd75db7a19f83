// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of controls that wraps onto further rows when the space is too
// narrow for it: each item keeps its own width, nothing is squeezed or cut.
#include <QLayout>
#include <QList>

namespace zelminor {

class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool move) const;  // the height used

    QList<QLayoutItem*> items_;
};

}  // namespace zelminor
