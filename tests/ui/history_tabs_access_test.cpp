// SPDX-License-Identifier: GPL-3.0-or-later
// The history's tabs for a screen reader and in a small or large window:
// every focusable part named, every figure shown also read, and nothing cut
// or hidden at the sizes users run the window at.
#include <QAccessible>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTreeWidget>

#include "tests/ui/FormFixture.h"
#include "ui/AnalysisTab.h"
#include "ui/ChangesTab.h"

namespace zelminor::test {
namespace {

// Loads a report through the form and then inspects the tab pages as a screen reader, a keyboard
// user and a window of changing size would meet them. Each test first queues an HTTP answer and
// starts the download, then brings a page to the front with show(), because hidden parts are left
// out of the accessibility walk and have no settled layout. Some tests go through the tree of
// accessible interfaces, others send keys or resize the form and compare widths with size hints.
class HistoryTabsTest : public FormTest {
protected:
    void download() {
        // The answer has to be queued before the last click, which starts the request. The typed
        // dates span 1 to 30 June, which later gives 30 day buckets.
        server.enqueue(httpAnswer(200, "OK", kReport));
        type(form->Edit56, "2013-06-01");
        type(form->Edit57, "2013-06-30");
        click(form->superclixstat);
        click(form->Button49);
        // shown[0] is read only when the check fails, and then the list has at least one entry.
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
    QWidget* page(int tab) { return form->PageControl1->widget(tab); }
    void show(int tab) {
        // Pending show and layout events run here, so that visibility and sizes are up to date
        // when the caller reads them.
        form->PageControl1->setCurrentIndex(tab);
        QApplication::processEvents();
    }
};

// A team database that is never asked: only "Quelle" shows.
const std::string kSomeTeam = "host=127.0.0.1 port=1 dbname=niemand";

// Cells, items, rows and headers can be focusable too, but they are content and may rightly be
// empty. Leaving them out keeps an empty cell from counting as a control without a name.
bool isData(QAccessible::Role role) {
    return role == QAccessible::Cell || role == QAccessible::ListItem || role == QAccessible::TreeItem ||
           role == QAccessible::Row || role == QAccessible::ColumnHeader || role == QAccessible::RowHeader;
}

// Walks the tree depth first and appends to `nameless`, so the caller passes an empty list. An
// invisible part ends the walk for its whole subtree, and so does a depth beyond 14. Names made of
// spaces alone count as missing.
void collectNamelessFocusable(QAccessibleInterface* iface, QStringList& nameless, int depth = 0) {
    if (!iface || depth > 14 || iface->state().invisible) return;
    if (iface->state().focusable && !isData(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        // An accessible interface need not stand for a QObject, so the report falls back to "?"
        // and an empty object name.
        const QObject* o = iface->object();
        nameless << QStringLiteral("%1 %2 (role %3)")
                        .arg(o ? o->metaObject()->className() : "?", o ? o->objectName() : QString())
                        .arg(int(iface->role()));
    }
    for (int i = 0; i < iface->childCount(); ++i) collectNamelessFocusable(iface->child(i), nameless, depth + 1);
}

// The numbers of a text as shown ("16,25", "+3,75", "0–30"): what a reader must get too.
QStringList figuresIn(const QString& text) {
    QStringList found;
    // A match starts with a digit and runs on over digits, dots and commas. "+3,75" gives "3,75"
    // without its sign, and "0–30" gives "0" and "30".
    static const QRegularExpression number(QStringLiteral("\\d[\\d.,]*"));
    for (const QRegularExpressionMatch& m : number.globalMatch(text)) found << m.captured();
    return found;
}

QString shownText(const QLabel& label) {
    // Rich text is turned into plain text first, or digits inside the markup, such as a size in a
    // tag, would count as figures on the screen.
    if (label.textFormat() == Qt::PlainText || !Qt::mightBeRichText(label.text())) return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

TEST_F(HistoryTabsTest, EveryFocusablePartIsNamedAndEveryFigureIsRead) {
    download();
    form->TabSheet4->setTeamConnection(kSomeTeam);  // "Quelle" shows, and is walked too
    for (int tab : {1, 2, 3}) {
        show(tab);
        QStringList nameless;
        collectNamelessFocusable(QAccessible::queryAccessibleInterface(page(tab)), nameless);
        EXPECT_TRUE(nameless.isEmpty()) << "tab " << tab << ": " << nameless.join(", ").toStdString();

        int labels = 0;
        for (QLabel* label : page(tab)->findChildren<QLabel*>()) {
            // A label with a buddy is the caption of another control, so it is no figure to be
            // read by itself.
            if (!label->isVisible() || label->text().isEmpty() || label->buddy()) continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            // The line break keeps the end of the name and the start of the description apart: "1"
            // and "25" joined directly would seem to contain "12".
            const QString read = iface->text(QAccessible::Name) + u'\n' + iface->text(QAccessible::Description);
            for (const QString& figure : figuresIn(shownText(*label)))
                EXPECT_TRUE(read.contains(figure)) << label->accessibleName().toStdString() << ": " << figure.toStdString()
                                                   << " not in: " << read.toStdString();
            ++labels;
        }
        // Without a lower bound the loop would also pass if it found no label to check. Tab 1 is
        // exempt from it.
        if (tab > 1) {
            EXPECT_GE(labels, 2) << "tab " << tab;
        }
    }
    // A row of the key figures reads as one sentence.
    const QString keyFigures =
        QAccessible::queryAccessibleInterface(form->TabSheet4->figures)->text(QAccessible::Description);
    // The change is the period's figure less the one before: 3,75 - 0,00 = +3,75.
    EXPECT_TRUE(keyFigures.contains("freigegeben: 3,75 €, Vorperiode 0,00 €, Änderung +3,75 €"))
        << keyFigures.toStdString();
    // The counts' separators read as a pause.
    const QString counts = QAccessible::queryAccessibleInterface(form->TabSheet3->counts)->text(QAccessible::Description);
    EXPECT_TRUE(counts.startsWith("2 neu (16,25 €), 0 freigegeben")) << counts.toStdString();
}

// The focusable parts as the tree walk meets them.
void collectFocusable(QAccessibleInterface* iface, QObjectList& found, int depth = 0) {
    // Uses the same limits as the walk for nameless parts, but keeps the objects in the order they
    // are met, so that positions in `found` can be compared.
    if (!iface || depth > 14 || iface->state().invisible) return;
    if (iface->state().focusable && !isData(iface->role()) && iface->object()) found << iface->object();
    for (int i = 0; i < iface->childCount(); ++i) collectFocusable(iface->child(i), found, depth + 1);
}

// "Quelle", shown with a team database: read by its name, reached by its
// label's key and in the tab order before the other choices.
TEST_F(HistoryTabsTest, TheSourceIsNamedAndReachedByKeys) {
    download();
    AnalysisTab& tab = *form->TabSheet4;
    show(3);
    QObjectList walked;
    collectFocusable(QAccessible::queryAccessibleInterface(page(3)), walked);
    EXPECT_FALSE(walked.contains(tab.source)) << "no team database: no chooser";

    tab.setTeamConnection(kSomeTeam);
    QApplication::processEvents();
    // The walk appends, so the result from before the team connection has to go first.
    walked.clear();
    collectFocusable(QAccessible::queryAccessibleInterface(page(3)), walked);
    // This check is needed beside the next one: if the source were missing (-1) and the network
    // came first (0), -1 == 0 - 1 would hold and the next check would pass.
    EXPECT_GE(walked.indexOf(tab.source), 0);
    EXPECT_EQ(walked.indexOf(tab.source), walked.indexOf(tab.network) - 1) << "met before the network";
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab.source);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(tab.source->accessibleName(), "Quelle");
    EXPECT_EQ(iface->text(QAccessible::Value), "Dieser Computer");
    QLabel* caption = nullptr;
    for (QLabel* label : page(3)->findChildren<QLabel*>())
        if (label->buddy() == tab.source) caption = label;
    ASSERT_TRUE(caption);
    // The "&" makes Q the label's mnemonic; with the buddy set, Alt+Q moves the focus to the
    // chooser, as tried below.
    EXPECT_EQ(caption->text(), "&Quelle:");
    // On Linux a reader names a box by the label it is labelled by.
    bool labelled = false;
    // One matching relation is enough, hence the |= over all pairs of interface and relation.
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        labelled |= other->object() == caption;
    EXPECT_TRUE(labelled);

    // Focus and mnemonics work only in the active window. The focus then starts on the period, so
    // that Alt+Q really has to move it.
    QApplication::setActiveWindow(form.get());
    tab.period->setFocus();
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::AltModifier);
    EXPECT_TRUE(tab.source->hasFocus()) << "Alt+Q";
    QTest::keyClick(tab.source, Qt::Key_Tab);
    EXPECT_TRUE(tab.network->hasFocus());
    QTest::keyClick(tab.network, Qt::Key_Backtab);
    EXPECT_TRUE(tab.source->hasFocus());
    EXPECT_EQ(tab.source->currentIndex(), 0) << "the keys only moved the focus";
}

TEST_F(HistoryTabsTest, TheChartsFiguresAreATableAKeyAway) {
    download();
    show(3);
    AnalysisTab& tab = *form->TabSheet4;
    EXPECT_FALSE(tab.bucketTable->isVisible());
    QApplication::setActiveWindow(form.get());
    tab.showTable->setFocus();
    QTest::keyClick(tab.showTable, Qt::Key_Space);
    ASSERT_TRUE(tab.bucketTable->isVisible());
    EXPECT_TRUE(tab.bucketTable->hasFocus());
    EXPECT_FALSE(tab.chart->isVisible());

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(tab.bucketTable);
    ASSERT_TRUE(table->tableInterface());
    EXPECT_EQ(table->text(QAccessible::Name), "Provision nach Status und Umsatz");
    EXPECT_EQ(table->tableInterface()->rowCount(), 30) << "a day each of June";
    // Row r stands for June r + 1: row 0 is 1 June, row 1 is 2 June.
    const auto cell = [&](int row, int column) {
        return table->tableInterface()->cellAt(row, column)->text(QAccessible::Name);
    };
    EXPECT_EQ(cell(0, 2), "12,50 €") << "offen on 1 June";
    EXPECT_EQ(cell(1, 1), "3,75 €") << "freigegeben on 2 June";
    EXPECT_EQ(cell(0, 4), "125,00 €") << "Umsatz on 1 June";

    // The focus is in the table by now, so the key is sent to the button itself and not to the
    // focused widget.
    QTest::keyClick(tab.showTable, Qt::Key_Space);
    EXPECT_TRUE(tab.chart->isVisible()) << "the chart again";
}

// The window's default size, a laptop's and a large screen's, and one between.
TEST_F(HistoryTabsTest, NothingIsCutOrHiddenAtTheUsualSizes) {
    download();
    for (const QSize size : {QSize(748, 372), QSize(900, 700), QSize(1280, 720), QSize(1600, 1000)}) {
        form->resize(size);
        for (int tab : {2, 3}) {
            show(tab);
            const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                      ", tab " + std::to_string(tab);
            if (tab == 3) {
                // A day's turned label needs about 18 px across, or it is cut to "…".
                const QChart* drawn = form->TabSheet4->chart->chart();
                // With 30 buckets the plot area must be at least 30 * 18 = 540 px wide.
                const auto buckets = static_cast<qreal>(form->TabSheet4->analysis().buckets.size());
                EXPECT_GE(form->TabSheet4->chart->height(), 300) << where << ": a month's turned labels are cut";
                EXPECT_GE(drawn->plotArea().width() / buckets, 18.0) << where << ": too narrow for its day labels";
            }
            auto* scrolled = qobject_cast<QScrollArea*>(page(tab));
            ASSERT_TRUE(scrolled);
            // A scroll bar whose maximum is 0 has nowhere to go, so the content fits the width.
            EXPECT_EQ(scrolled->horizontalScrollBar()->maximum(), 0) << where << ": the page scrolls sideways";
            for (QAbstractItemView* view : page(tab)->findChildren<QAbstractItemView*>()) {
                if (!view->isVisible() || !view->model()) continue;
                // Table and tree views reach their horizontal header by different methods and
                // share none for it in their base class. Other views give null and are skipped.
                const QHeaderView* header = qobject_cast<QTableView*>(view)
                                                ? static_cast<QTableView*>(view)->horizontalHeader()
                                                : qobject_cast<QTreeView*>(view)
                                                      ? static_cast<QTreeView*>(view)->header()
                                                      : nullptr;
                if (!header) continue;
                const std::string name = where + ", " + view->accessibleName().toStdString();
                EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << name << ": columns hidden";
                // A column must hold the wider of its cells' hint and its header's hint; either
                // alone could leave the other cut.
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    EXPECT_GE(header->sectionSize(c), std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c)))
                        << name << ": column " << c << " cut";
            }
            for (QComboBox* box : page(tab)->findChildren<QComboBox*>()) {
                if (box->isVisible()) {
                    EXPECT_GE(box->width(), box->sizeHint().width()) << where << ", box cut";
                }
            }
            for (QPushButton* button : page(tab)->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    EXPECT_GE(button->width(), button->sizeHint().width()) << where << ", button cut";
                }
            }
        }
    }
    // The loop ends with the form at 1600 by 1000 and tab 3 in front, so this is the chart's width
    // in the largest window.
    EXPECT_GE(form->TabSheet4->chart->width(), 300) << "room for a month of days";
}

// A programme's name longer than the window is wide: its table scrolls, not the page.
TEST_F(HistoryTabsTest, ATableWiderThanTheWindowScrollsItselfNotThePage) {
    std::string report = kReport;
    // Only the first "Kaffee" is replaced, all 6 letters of it, and it must be in the report, or
    // replace() throws. The new name has 20 + 34 + 60 = 114 characters; its ö is the single byte
    // F6, not UTF-8.
    report.replace(report.find("Kaffee"), 6, std::string(20, 'K') + " Kaffeer\xF6sterei und Versandhandel " +
                                                 std::string(60, 'x'));
    server.enqueue(httpAnswer(200, "OK", report));
    // The steps of download() are repeated here because that helper would queue the unchanged
    // report.
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    click(form->Button49);
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    form->resize(748, 372);
    show(3);
    // Setting the size a widget already has sends no resize event, so the height grows by a pixel
    // each round: 372, 373, 374.
    for (int i = 0; i < 3; ++i) {  // each resize asked for more, once
        form->resize(748, 372 + i);
        QApplication::processEvents();
    }
    auto* scrolled = qobject_cast<QScrollArea*>(page(3));
    EXPECT_EQ(scrolled->horizontalScrollBar()->maximum(), 0);
    // The width that does not fit must show up here: the table's own scroll bar has a range while
    // the page's has none.
    EXPECT_GT(form->TabSheet4->programs->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace zelminor::test
