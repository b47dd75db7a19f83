// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PageTabAccessible.h"

#include <QAccessibleWidget>
#include <QTabBar>

#include <map>

namespace zelminor {
namespace {

// One page tab: no widget of its own, so it is known by its bar and index.
class PageTab final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PageTab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Nothing but the press action is offered beyond the basic interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Without a QObject Qt can't find this interface by its object, which is why PageTabList
    // registers each one itself and keeps the id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return isValid() ? parent()->window() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    // The index is a position, not an identity: after a tab is removed, this describes whichever
    // tab has moved to that place, and it turns invalid when the bar has become too short.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = index_ == bar_->currentIndex();
        state.focusable = bar_->focusPolicy() != Qt::NoFocus;
        state.focused = current && bar_->hasFocus();
        state.selectable = true;
        state.selected = current;
        state.disabled = !bar_->isTabEnabled(index_);
        state.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect tab = bar_->tabRect(index_);
        // tabRect() is in the bar's own coordinates, while a screen reader expects screen
        // coordinates.
        return {bar_->mapToGlobal(tab.topLeft()), tab.size()};
    }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString accessible = bar_->accessibleTabName(index_);
            // A name set for accessibility is taken as it is; only the visible label has its
            // mnemonic marks removed.
            return accessible.isEmpty() ? withoutMnemonic(bar_->tabText(index_)) : accessible;
        }
        case QAccessible::Description: return bar_->tabToolTip(index_);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int index() const { return index_; }

private:
    static QString withoutMnemonic(QString text) {
        // The search goes on behind the removed character, so the second "&" of a pair is passed
        // over: "A&&B" becomes "A&B", and "&Datei" becomes "Datei".
        for (qsizetype i = text.indexOf(u'&'); i >= 0 && i < text.size(); i = text.indexOf(u'&', i + 1))
            text.remove(i, 1);  // "&&" keeps one "&"
        return text;
    }

    // Becomes null when the bar is destroyed, so a reader that still holds this interface finds it
    // invalid instead of reaching a dead widget.
    QPointer<QTabBar> bar_;
    int index_;
};

// The bar: its page tabs first, then its scroll buttons as Qt lists them.
class PageTabList final : public QAccessibleWidget {
public:
    explicit PageTabList(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~PageTabList() override {
        // Registered interfaces belong to Qt's cache, which can't tie them to the bar since they
        // have no object. Without this they would outlive it.
        for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        // With three tabs, child 3 is the first child that QAccessibleWidget lists, its index 0.
        // indexOfChild() adds the same offset back.
        if (index >= bar()->count()) return QAccessibleWidget::child(index - bar()->count());
        // Each tab's interface is made at the first request and then reused, so a reader gets the
        // same one for the same index. Entries stay when tabs are removed and serve again once the
        // index is filled.
        auto found = tabs_.find(index);
        if (found == tabs_.end())
            found = tabs_.emplace(index, QAccessible::registerAccessibleInterface(new PageTab(bar(), index))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Another class may also report the PageTab role, so the cast decides whether index() can
        // be asked.
        if (child && child->role() == QAccessible::PageTab)
            if (const auto* tab = dynamic_cast<const PageTab*>(child)) return tab->index();
        const int widget = QAccessibleWidget::indexOfChild(child);
        return widget < 0 ? -1 : bar()->count() + widget;
    }
    QAccessibleInterface* focusChild() const override {
        // Follows the same rule as the focused state of PageTab: no tab is reported while the
        // focus is elsewhere.
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        // A bar without a name of its own goes by its current tab; with no current tab (index -1)
        // the base class answers.
        if (kind == QAccessible::Name && bar()->accessibleName().isEmpty() && bar()->currentIndex() >= 0)
            return bar()->tabText(bar()->currentIndex());
        return QAccessibleWidget::text(kind);
    }

private:
    // The cast holds because the constructor takes nothing but a QTabBar.
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // Mutable because child() is const in Qt's interface, yet fills this map on demand.
    mutable std::map<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* tabBarFactory(const QString&, QObject* object) {
    auto* bar = qobject_cast<QTabBar*>(object);
    return bar ? new PageTabList(bar) : nullptr;
}

}  // namespace

void describeTabBarsForScreenReaders() {
    static const bool installed = [] {
        // Installing twice would put the same factory in Qt's list twice; the static initializer
        // runs once however often the function is called.
        QAccessible::installFactory(tabBarFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace zelminor
