// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AnalysisTab.h"

#include <QAbstractTableModel>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QStandardItemModel>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "history/merge/TransactionFields.h"
#include "team/TeamDatabase.h"
#include "team/TeamRows.h"
#include "ui/ChangesTab.h"
#include "text/Error.h"
#include "ui/AxisTicks.h"
#include "ui/FigureAccessible.h"
#include "ui/FigureText.h"
#include "ui/FlowLayout.h"
#include "ui/RunProgress.h"

namespace zelminor {

namespace {

// Cents of the analysis's currency: "1.234,50 €", "1.234,50 USD".
QString euro(std::int64_t cents, const std::string& currency) {
    return QString::fromStdString(moneyText(cents, currency));
}
QString percent(double share) { return percentText(share); }
// The share of cancelled commission; none without commission (an empty period).
QString cancelRate(const Figures& f) {
    return percentText(f.commission ? std::optional(f.cancelRate()) : std::nullopt);
}

// Formats the difference and, in brackets, its share of the earlier value. From 10000 to 15000
// cents the difference is 5000 and the share 5000 / 10000 = 0.5. The share is taken of the
// absolute earlier value, so its sign follows the difference: from -100 to 50 it is 150 / 100, a
// rise. With an earlier value of 0 there is no share to give, and only the difference is shown.
QString change(std::int64_t now, std::int64_t before, bool money, const std::string& currency = "EUR") {
    const std::int64_t d = now - before;
    QString s = money ? (d > 0 ? QStringLiteral("+") : QString()) + euro(d, currency) : signedCountText(d);
    if (before != 0)
        s += QStringLiteral(" (") + (d > 0 ? QStringLiteral("+") : QString()) +
             percent(static_cast<double>(d) / static_cast<double>(before < 0 ? -before : before)) + QStringLiteral(")");
    return s;
}

constexpr char kContentWidth[] = "contentWidth";  // of a table's columns, sized to their texts

// Sizes each column to its widest text (and heading) and returns their sum. A
// thousand sub-ids measured by the view's own sizing cost as much as the rest
// of a redraw: the widest text is looked for among the 50 longest, and only
// its cell is measured as the view would measure it.
int fitColumns(QTableView& view) {
    // The model seen here is the view's own, for the two group tables the sorting proxy, so row
    // numbers are those on the screen. The texts are read through the display role, as the view
    // paints them. The models must be filled before this is called.
    const QAbstractItemModel& model = *view.model();
    const QFontMetrics metrics = view.fontMetrics();
    QHeaderView& header = *view.horizontalHeader();
    int sum = 0;
    for (int c = 0; c < model.columnCount(); ++c) {
        // The longest texts first by their length, then by their advance.
        std::vector<std::pair<qsizetype, int>> lengths;  // length, row
        lengths.reserve(static_cast<std::size_t>(model.rowCount()));
        for (int r = 0; r < model.rowCount(); ++r) lengths.emplace_back(model.index(r, c).data().toString().size(), r);
        // Pairs compare by length first and row second, so the longest texts come to the front.
        // Length alone does not decide, since "iiii" is narrower than "WWW"; that is why up to 50
        // candidates are measured by their advance.
        std::sort(lengths.begin(), lengths.end(), std::greater<>());
        int widest = -1, widestRow = -1;
        for (std::size_t i = 0; i < lengths.size() && i < 50; ++i) {
            const int advance = metrics.horizontalAdvance(model.index(lengths[i].second, c).data().toString());
            if (advance > widest) widest = advance, widestRow = lengths[i].second;
        }
        int width = header.sectionSizeHint(c);
        // A table without rows leaves widestRow at -1, and the column then takes the width its
        // heading asks for.
        if (widestRow >= 0) {
            QStyleOptionViewItem option;
            option.initFrom(&view);
            option.widget = &view;
            option.font = view.font();
            const QModelIndex index = model.index(widestRow, c);
            width = std::max(
                width, view.itemDelegateForIndex(index)->sizeHint(option, index).width() + (view.showGrid() ? 1 : 0));
        }
        // A space more: texts of as many characters differ by a pixel or two
        // once painted, and the one measured need not be the one that is cut.
        width += metrics.horizontalAdvance(QLatin1Char(' '));
        header.resizeSection(c, width);
        sum += width;
    }
    return sum;
}

std::int32_t dayOf(const QDate& d) { return daysFromCivil(d.year(), d.month(), d.day()); }

// A value axis of euros with its labels at round values ("0 €", "50 €", "1,5 Mio. €").
QCategoryAxis* euroAxis(const QString& name, double largest, const std::string& currency) {
    const bool euros = currency == "EUR";
    const QString code = QString::fromStdString(currency);
    const QString title = name + QStringLiteral(" (") + (euros ? QStringLiteral("€") : code) + u')';
    AxisTicks ticks = euroAxisTicks(largest);
    // The ticks come labelled with the euro sign whatever the currency; for another one the sign
    // is exchanged for its code, so "50 €" turns into "50 USD".
    if (!euros) ticks.labels.replaceInStrings(QStringLiteral("€"), code);
    // Made without a parent: the chart becomes the owner when draw() adds the axis to it.
    auto* axis = new QCategoryAxis;
    axis->setTitleText(title);
    axis->setRange(0, ticks.end());
    axis->setStartValue(0);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (std::size_t i = 0; i < ticks.values.size(); ++i)
        axis->append(ticks.labels[static_cast<qsizetype>(i)], ticks.values[i]);
    return axis;
}

}  // namespace

// A programme's or sub-id's figures as rows of a table, sorted by their numbers.
class GroupModel final : public QAbstractTableModel {
public:
    GroupModel(QString first, QObject* parent) : QAbstractTableModel(parent), first_(std::move(first)) {}
    void set(std::vector<GroupRow> rows, std::string currency) {
        // The reset tells the proxy and the view that all indexes are void. Rows changed outside
        // this bracket would leave the proxy's mapping pointing at old row numbers.
        beginResetModel();
        rows_ = std::move(rows);
        currency_ = std::move(currency);
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 8; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* kHeads[] = {"Name",  "Transaktionen", "Umsatz",      "freigegeben",
                                       "offen", "storniert",     "Stornoquote", "Änderung zur Vorperiode"};
        // Only the displayed text is broken in two. A screen reader asks with AccessibleTextRole
        // and gets the heading in one piece from the table above.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == 7)
            return QStringLiteral("Änderung zur\nVorperiode");  // in two lines: narrower than its figures
        if (o == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
            return section == 0 ? first_ : QString::fromUtf8(kHeads[section]);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const GroupRow& g = rows_[static_cast<std::size_t>(index.row())];
        const Figures& f = g.figures;
        // The proxy of groupTable sorts by this role, so numbers are compared as numbers. Compared
        // as displayed text, "1.234,50 €" would come before "999,00 €" because 1 is less than 9. A
        // new column needs a case here as well as in the display switch below. A group without a
        // name sorts by the empty text, not by the "(ohne)" that is shown for it.
        if (role == Qt::UserRole) {  // the sort key
            switch (index.column()) {
            case 0: return QString::fromStdString(g.name);
            case 1: return QVariant::fromValue<qlonglong>(f.transactions);
            case 2: return QVariant::fromValue<qlonglong>(f.revenue);
            case 3: return QVariant::fromValue<qlonglong>(f.approved);
            case 4: return QVariant::fromValue<qlonglong>(f.open);
            case 5: return QVariant::fromValue<qlonglong>(f.cancelled);
            case 6: return f.cancelRate();
            default: return QVariant::fromValue<qlonglong>(f.commission - g.previous.commission);
            }
        }
        if (role == Qt::TextAlignmentRole && index.column() > 0)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case 0: return g.name.empty() ? QStringLiteral("(ohne)") : QString::fromStdString(g.name);
        case 1: return countText(f.transactions);
        case 2: return euro(f.revenue, currency_);
        case 3: return euro(f.approved, currency_);
        case 4: return euro(f.open, currency_);
        case 5: return euro(f.cancelled, currency_);
        case 6: return cancelRate(f);
        default: return change(f.commission, g.previous.commission, true, currency_);
        }
    }

private:
    QString first_;  // "Programm" or "Sub-ID"
    std::vector<GroupRow> rows_;
    std::string currency_ = "EUR";
};

namespace {

// Builds the chain of model, sorting proxy and view, and hands the source model back through the
// reference so that draw() can fill it. The parent owns all three. Rows of the view are proxy
// rows: an index from the view must be mapped before it is used on the source model.
QTableView* groupTable(QWidget* parent, GroupModel*& model, const QString& name, const QString& first) {
    model = new GroupModel(first, parent);
    auto* proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(model);
    proxy->setSortRole(Qt::UserRole);
    auto* view = new QTableView(parent);
    view->setModel(proxy);
    view->setSortingEnabled(true);
    // Column 3 is "freigegeben"; the largest approved commission comes first until the user clicks
    // another heading.
    view->sortByColumn(3, Qt::DescendingOrder);
    view->setAccessibleName(name);
    // Tab then leaves the table for the next control instead of stepping through each cell, which
    // keeps the tab order set in the constructor usable.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    compactRows(view);
    // Room for the heading and four rows, so that the splitters cannot squeeze the table down to
    // nothing.
    view->setMinimumHeight(view->horizontalHeader()->sizeHint().height() +
                           4 * view->verticalHeader()->defaultSectionSize());
    return view;
}

QComboBox* combo(QWidget* parent, const QString& accessible, QStringList items) {
    auto* c = new QComboBox(parent);
    c->setAccessibleName(accessible);
    c->addItems(items);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // an account's name is shown whole
    return c;
}

}  // namespace

// The wrapping controls make the needed height depend on the width, so the question is passed on
// to the layout.
int AnalysisTab::heightForWidth(int width) const { return layout()->minimumHeightForWidth(width); }

// Builds the widgets first and connects their signals last, so that filling the boxes here starts
// no analysis. No figures are computed in the constructor; they come with refresh(), with the
// first showing of a stale tab or with a choice in one of the boxes.
AnalysisTab::AnalysisTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AnalysisTab"));
    auto* layout = new QVBoxLayout(this);
    // The controls wrap onto a second row when the window is narrow.
    auto* controls = new FlowLayout;
    controls->setSpacing(8);
    source = combo(this, QStringLiteral("Quelle"),
                   {QStringLiteral("Dieser Computer"), QStringLiteral("Team-Datenbank")});
    network = combo(this, QStringLiteral("Netzwerk"),
                    {QStringLiteral("Superclix"), QStringLiteral("Adcell"), QStringLiteral("beide")});
    account = combo(this, QStringLiteral("Konto"), {});
    period = combo(this, QStringLiteral("Zeitraum"),
                   {QStringLiteral("Zeitraum der Datumsfelder"), QStringLiteral("Dieser Monat"),
                    QStringLiteral("Letzter Monat"), QStringLiteral("Letzte 30 Tage"), QStringLiteral("Dieses Jahr"),
                    QStringLiteral("Letztes Jahr"), QStringLiteral("Gesamter Verlauf")});
    granularity = combo(this, QStringLiteral("Einteilung"),
                        {QStringLiteral("Tag"), QStringLiteral("Woche"), QStringLiteral("Monat")});
    currency = combo(this, QStringLiteral("Währung"), {QStringLiteral("EUR")});
    saveChart = new QPushButton(QStringLiteral("Diagramm speichern \u2026"), this);
    saveChart->setAccessibleName(QStringLiteral("Diagramm speichern"));
    showTable = new QPushButton(QStringLiteral("&Tabelle"), this);
    showTable->setAccessibleName(QStringLiteral("Diagramm als Tabelle"));
    showTable->setToolTip(QStringLiteral("Die Zahlen des Diagramms als Tabelle zeigen"));
    showTable->setCheckable(true);
    // Each caption stays with its box when the row wraps.
    const auto group = [this, controls](std::initializer_list<QWidget*> widgets) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : widgets) row->addWidget(w);
        controls->addWidget(box);
        return box;
    };
    auto* sourceLabel = new QLabel(QStringLiteral("&Quelle:"), this);
    sourceLabel->setBuddy(source);
    sourceGroup_ = group({sourceLabel, source});
    sourceGroup_->hide();  // until a team database is set
    for (auto [label, box] : {std::pair{QStringLiteral("&Netzwerk:"), network},
                              {QStringLiteral("&Konto:"), account},
                              {QStringLiteral("&Zeitraum:"), period},
                              {QStringLiteral("&Einteilung:"), granularity}}) {
        auto* l = new QLabel(label, this);
        // The letter marked with & in the caption moves the focus to the buddy, so each caption
        // must be tied to its own box.
        l->setBuddy(box);
        group({l, box});
    }
    auto* currencyLabel = new QLabel(QStringLiteral("&Währung:"), this);
    currencyLabel->setBuddy(currency);
    currencyGroup_ = group({currencyLabel, currency});
    currencyGroup_->hide();  // until the history holds a second currency
    group({showTable, saveChart});
    layout->addLayout(controls);

    figures = new FiguresLabel(this);
    figures->setAccessibleName(QStringLiteral("Kennzahlen"));
    figures->setTextFormat(Qt::RichText);
    figures->setFocusPolicy(Qt::StrongFocus);
    figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One label for two purposes: the hint that there are no data, and the message of a failed
    // analysis. recompute() clears it and draw() decides whether it is shown.
    empty = new FiguresLabel(this);
    empty->setText(QStringLiteral("Noch keine Daten für diesen Zeitraum – laden Sie einen Bericht herunter."));
    empty->setAccessibleName(QStringLiteral("Hinweis"));
    empty->setWordWrap(true);
    layout->addWidget(empty);

    chart = new QChartView(this);
    chart->setAccessibleName(QStringLiteral("Diagramm: Provision nach Status und Umsatz"));
    chart->setAccessibleDescription(QStringLiteral("Die Zahlen zeigt der Knopf „Tabelle“."));
    // The view's inner part takes the focus for it; a reader names what it meets.
    chart->viewport()->setAccessibleName(chart->accessibleName());
    chart->viewport()->setAccessibleDescription(chart->accessibleDescription());
    chart->setRenderHint(QPainter::Antialiasing);
    chart->setMinimumSize(kChartWidth, kChartHeight);  // a month of days keeps its turned labels whole
    // The five columns must keep the order in which showBuckets() fills a row: label, approved,
    // open, cancelled, revenue.
    bucketModel_ = new QStandardItemModel(0, 5, this);
    bucketModel_->setHorizontalHeaderLabels({QStringLiteral("Zeitraum"), QStringLiteral("freigegeben"),
                                             QStringLiteral("offen"), QStringLiteral("storniert"),
                                             QStringLiteral("Umsatz")});
    bucketTable = new QTableView(this);
    bucketTable->setObjectName(QStringLiteral("BucketTable"));
    bucketTable->setAccessibleName(QStringLiteral("Provision nach Status und Umsatz"));
    bucketTable->setModel(bucketModel_);
    bucketTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bucketTable->setTabKeyNavigation(false);
    bucketTable->verticalHeader()->hide();
    compactRows(bucketTable);
    chartStack_ = new QStackedWidget(this);
    chartStack_->addWidget(chart);
    chartStack_->addWidget(bucketTable);

    programs = groupTable(this, programModel_, QStringLiteral("Programme"), QStringLiteral("Programm"));
    subIds = groupTable(this, subIdModel_, QStringLiteral("Sub-IDs"), QStringLiteral("Sub-ID"));

    // Figures beside the chart and the two tables side by side where the
    // width allows, else one below the other (arrange()); the user may move
    // the dividers, never so far that a part vanishes.
    top_ = new QSplitter(Qt::Horizontal, this);
    top_->addWidget(figures);
    top_->addWidget(chartStack_);
    // Additional width goes to the chart; the figures keep what their text needs.
    top_->setStretchFactor(1, 1);
    groups_ = new QSplitter(Qt::Horizontal, this);
    groups_->addWidget(programs);
    groups_->addWidget(subIds);
    body_ = new QSplitter(Qt::Vertical, this);
    body_->addWidget(top_);
    body_->addWidget(groups_);
    body_->setStretchFactor(0, 3);
    body_->setStretchFactor(1, 2);
    for (QSplitter* s : {top_, groups_, body_}) s->setChildrenCollapsible(false);
    layout->addWidget(body_, 1);
    ages = new FiguresLabel(this);
    ages->setAccessibleName(QStringLiteral("Offene Provisionen nach Alter"));
    ages->setFocusPolicy(Qt::StrongFocus);
    ages->setWordWrap(true);
    layout->addWidget(ages);

    connect(showTable, &QPushButton::toggled, this, [this](bool on) {
        // The cast gives both branches a common type, as a table view and a chart view do not
        // convert to each other. The button's checked state alone decides which page is on top;
        // draw() refreshes both, so switching needs no new analysis.
        chartStack_->setCurrentWidget(on ? static_cast<QWidget*>(bucketTable) : chart);
        if (on) bucketTable->setFocus();
    });
    // Each call places the second widget right after the first, so the chain has to be set from
    // front to back. It follows the layout on the screen; a new control needs its link here too.
    setTabOrder(source, network);
    setTabOrder(network, account);
    setTabOrder(account, period);
    setTabOrder(period, granularity);
    setTabOrder(granularity, currency);
    setTabOrder(currency, showTable);
    setTabOrder(showTable, saveChart);
    setTabOrder(saveChart, figures);
    setTabOrder(figures, chart);
    setTabOrder(chart, bucketTable);
    setTabOrder(bucketTable, programs);
    setTabOrder(programs, subIds);
    setTabOrder(subIds, ages);
    // activated comes only from the user, not from setCurrentIndex(), so refresh() may preselect a
    // network without setting networkChosen_. Once set, the flag keeps later downloads from
    // switching the network. The accounts depend on the network and are therefore refilled before
    // the figures are computed.
    connect(network, &QComboBox::activated, this, [this] {
        networkChosen_ = true;
        fillAccounts();
        recompute();
    });
    connect(source, &QComboBox::activated, this, [this](int index) {
        // Chosen again after a failed or cancelled read: the user tries once more.
        if (index == 1 && !teamRows_) teamDue_ = true;
        fillAccounts();
        recompute();
    });
    for (QComboBox* box : {account, period})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            // fillAccounts() clears and refills the account box, and each step may change its
            // index. Without the flag a single refill would run several analyses, some of them on
            // a half-filled list.
            if (!filling_) recompute();
        });
    // Also sent when the user picks the entry that is already current, so confirming the
    // preselected account counts as a choice too, and fillAccounts() keeps it from then on.
    connect(account, &QComboBox::activated, this, [this] { accountChosen_ = true; });
    // recompute() sets this box itself as long as the user has not chosen. Because that sends no
    // activated signal, it neither sets the flag nor calls recompute() again.
    connect(granularity, &QComboBox::activated, this, [this] {
        granularityChosen_ = true;
        recompute();
    });
    connect(currency, &QComboBox::currentIndexChanged, this, [this] {
        // showCurrencies() rebuilds this box at the end of an analysis; the flag stops that from
        // starting the next one.
        if (!filling_) recompute();
    });
    connect(saveChart, &QPushButton::clicked, this, [this] {
        const QString f = chooseChartFile
                              ? chooseChartFile(this)
                              : QFileDialog::getSaveFileName(this, QStringLiteral("Diagramm speichern"),
                                                             QStringLiteral("diagramm.png"),
                                                             QStringLiteral("PNG-Bild (*.png);;SVG-Grafik (*.svg)"));
        // An empty name means that the dialog was cancelled.
        if (!f.isEmpty()) saveChartTo(f);
    });
}

void AnalysisTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Sets least widths and orientations from the room at hand. It needs the column sums that
// showBuckets() stores as a property on each table, and is called after each resize and after each
// redraw, as either may change the outcome.
void AnalysisTab::arrange() {
    // A table as wide as its columns, so that none is cut or hidden.
    const auto widthOf = [](QTableView* view) {
        return view->property(kContentWidth).toInt() + view->verticalScrollBar()->sizeHint().width() +
               2 * view->frameWidth();
    };
    // Never wider than the scroll area shows: a table's least width would widen the page, and
    // so the next one's. Narrower than its columns, a table scrolls them itself.
    const QMargins margins = layout()->contentsMargins();
    const int shown = (parentWidget() ? parentWidget()->width() : width()) - margins.left() - margins.right();
    for (QTableView* view : {programs, subIds, bucketTable}) view->setMinimumWidth(std::min(widthOf(view), shown));
    const int room = contentsRect().width() - 2 * top_->handleWidth() - 24;
    // Beside the figures only with room for every bucket's turned label: a label
    // without it is cut to "…" (shown turned as ":").
    const int buckets = static_cast<int>(analysis_.buckets.size());
    // Each bucket needs the height of a line, since its label stands turned, plus 9 pixels; 190
    // more are added once. With a line height of 17 and 31 days that makes 31 * 26 + 190 = 996
    // pixels, unless kChartWidth is larger.
    const int chartWidth = std::max(kChartWidth, buckets * (chart->fontMetrics().height() + 9) + 190);
    // The same data may flip the layout after a change of period: more buckets ask for a wider
    // chart, and the figures then move above it.
    top_->setOrientation(room >= figures->sizeHint().width() + chartWidth ? Qt::Horizontal : Qt::Vertical);
    groups_->setOrientation(room >= widthOf(programs) + widthOf(subIds) ? Qt::Horizontal : Qt::Vertical);
}

// Last step of draw(): fills the table behind the chart, measures the three tables and arranges
// the page. It works on the chart just installed and on models already filled, so it must come
// after both.
void AnalysisTab::showBuckets() {
    if (QChart* drawn = chart->chart()) {
        // Narrow margins leave the room to the buckets and their labels.
        drawn->setMargins(QMargins(4, 4, 4, 4));
        drawn->layout()->setContentsMargins(0, 0, 0, 0);
        drawn->setBackgroundRoundness(0);
    }
    // Removing the rows keeps the headings set in the constructor; clear() on the model would take
    // them away as well.
    bucketModel_->removeRows(0, bucketModel_->rowCount());
    for (const Bucket& b : analysis_.buckets) {
        QList<QStandardItem*> row{new QStandardItem(QString::fromStdString(b.label))};
        for (std::int64_t cents : {b.figures.approved, b.figures.open, b.figures.cancelled, b.figures.revenue}) {
            auto* cell = new QStandardItem(euro(cents, analysis_.currency));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << cell;
        }
        bucketModel_->appendRow(row);
    }
    for (QTableView* view : {bucketTable, programs, subIds}) {
        // Each column as wide as its widest text; the last one may then stretch.
        view->setProperty(kContentWidth, fitColumns(*view));
    }
    arrange();
}

void AnalysisTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a tab marked by recompute() while it was hidden, or not yet computed, has work to do.
    // Showing it again with current figures costs nothing.
    if (!stale_) return;
    // The server's rows are read with the progress dialog, which should not
    // come up from within the tab's showing.
    if (fromTeam() && teamDue_) return QTimer::singleShot(0, this, [this] { recompute(); });
    recompute();
}

// To be called when the history has changed. Without a choice by the user the network follows the
// key given, where each key other than "adcell" selects the first entry; an empty key leaves the
// box alone. A hidden tab only notes that it is stale, so the call is cheap then.
void AnalysisTab::refresh(const std::filesystem::path& historyFile, const std::string& networkKey) {
    file_ = historyFile;
    teamDue_ = true;  // a download has gone to the server too
    if (!networkChosen_ && !networkKey.empty()) {
        filling_ = true;
        network->setCurrentIndex(networkKey == "adcell" ? 1 : 0);
        filling_ = false;
    }
    fillAccounts();
    recompute();
}

void AnalysisTab::setTeamConnection(std::optional<std::string> conninfo) {
    // The same connection again keeps the rows already read, so that saving unchanged settings
    // causes no new read from the server.
    if (conninfo == team_) return;
    // Asked before team_ changes, since fromTeam() depends on it. Afterwards a removed connection
    // would look as if the local source had been shown all along, and the team's figures would
    // stay on the screen.
    const bool wasTeam = fromTeam();
    team_ = std::move(conninfo);
    teamRows_.reset();
    teamError_.clear();
    teamDue_ = true;
    sourceGroup_->setVisible(team_.has_value());
    // With no connection the source box is hidden, so it must not stay on the team's entry. This
    // sends no activated signal; the redraw follows below.
    if (!team_) source->setCurrentIndex(0);
    if (wasTeam) {
        fillAccounts();
        recompute();
    }
}

bool AnalysisTab::fromTeam() const { return team_ && source->currentIndex() == 1; }

// Null while the local source is chosen or no rows have been read. The pointer leads into
// teamRows_, so it is void after the next readTeam() or setTeamConnection().
const AnalysisRows* AnalysisTab::teamRows() const { return fromTeam() && teamRows_ ? &*teamRows_ : nullptr; }

void AnalysisTab::readTeam() {
    // Cleared before the attempt, not after success: a failed or cancelled read is then not
    // repeated with each change of a box, but only after a refresh, a new connection or a renewed
    // choice of the source.
    teamDue_ = false;
    teamRows_.reset();  // the old rows go before the new ones come
    teamError_.clear();
    // While this is set, recompute() returns at once, so a change of a box during the read starts
    // neither a second read nor an analysis without rows. The recompute() that called this one
    // goes on afterwards and draws the result.
    readingTeam_ = true;
    const QString hint = QStringLiteral("\nDie Zahlen dieses Computers zeigt die Quelle „Dieser Computer“.");
    try {
        QWidget& w = *window();
        RunProgress progress(w, progressCaption.isEmpty() ? w.windowTitle() : progressCaption);
        progress.setHost(QString::fromStdString(teamServerName(*team_)));
        if (reading) reading(&progress);
        // Takes the progress object back from the observer on every way out of the block, also
        // when the read throws. Declared after progress, it is destroyed before it, so the
        // observer is not left with a pointer to a dead object.
        const struct Ended {
            const AnalysisTab& tab;
            ~Ended() {
                if (tab.reading) tab.reading(nullptr);
            }
        } ended{*this};
        teamRows_ = readTeamRows(*team_, progress.observer());
    } catch (const Cancelled&) {
        teamError_ = QStringLiteral("Das Lesen der Team-Datenbank wurde abgebrochen. „Team-Datenbank“ erneut wählen "
                                    "liest sie noch einmal.") +
                     hint;
    } catch (const std::exception& e) {
        // The team's messages say what failed ("Die Team-Datenbank ist nicht erreichbar: …").
        QString reason = QString::fromUtf8(e.what());
        // A message that already names the team database is shown as it is; any other gets that
        // context put in front. teamRows_ stays empty in both cases, and recompute() turns
        // teamError_ into the text on the page.
        if (!reason.contains(QStringLiteral("Team-Datenbank")))
            reason = QStringLiteral("Die Team-Datenbank ist nicht erreichbar: ") + reason;
        teamError_ = reason + hint;
    }
    readingTeam_ = false;
}

// Rebuilds the account list for the chosen source and network. Entry 0 is "alle Konten" and must
// stay there, because recompute() takes index 0 for no restriction. The caller computes the
// figures afterwards; signals of the box are muted by filling_ meanwhile.
void AnalysisTab::fillAccounts() {
    filling_ = true;
    // Read before clear() empties the box, so that the same account can be found again by its
    // name; its index may differ in the new list.
    const QString keep = account->currentText();
    account->clear();
    account->addItem(QStringLiteral("alle Konten"));
    const int n = network->currentIndex();
    // For "beide" the key stays empty and the accounts of both networks are asked for.
    const std::optional<std::string> key = n == 0   ? std::optional<std::string>("superclix")
                                           : n == 1 ? std::optional<std::string>("adcell")
                                                    : std::nullopt;
    const bool team = fromTeam();
    try {
        const std::vector<std::string> names = team ? teamRows_ ? rowAccounts(*teamRows_, key)
                                                                : std::vector<std::string>{}
                                                    : historyAccounts(file_, key);
        for (const std::string& a : names) account->addItem(QString::fromStdString(a));
    } catch (const Error&) {}
    // The account the user chose stays ("alle Konten" too); until then the
    // last one, so that after a download the tab shows that download's
    // account; the team's figures are all its accounts'.
    const int again = accountChosen_ ? account->findText(keep) : -1;
    // A chosen account that the new list lacks gives -1 and falls back to the default: entry 1 for
    // this computer when there is one, entry 0 for the team. With the entries "alle Konten", A and
    // B and B chosen before, findText() gives 2 and B stays.
    account->setCurrentIndex(again >= 0 ? again : account->count() > 1 && !team ? 1 : 0);
    filling_ = false;
}

// First and last day, both included. The case numbers follow the order of the entries in the
// period box. Nothing is returned for date fields that are missing, unreadable or in the wrong
// order, and also for the whole history; recompute() tells these apart by the index.
std::optional<std::pair<std::int32_t, std::int32_t>> AnalysisTab::chosenPeriod() const {
    const QDate today = QDate::currentDate();
    switch (period->currentIndex()) {
    case 0: {
        if (!dateFields) return std::nullopt;
        const auto [a, b] = dateFields();
        const auto from = parseDay(a.toStdString()), to = parseDay(b.toStdString());
        if (!from || !to || *from > *to) return std::nullopt;
        return std::pair{*from, *to};
    }
    case 1: return std::pair{dayOf(QDate(today.year(), today.month(), 1)), dayOf(today)};
    case 2: {
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        // The day before the first of the following month, so that the length of the month needs
        // no table: on 15 March 2024 first is 1 February, and the end becomes 29 February.
        return std::pair{dayOf(first), dayOf(first.addMonths(1).addDays(-1))};
    }
    // 29 days back and today itself make 30 days: on 15 March 2024 the period starts on 15
    // February.
    case 3: return std::pair{dayOf(today.addDays(-29)), dayOf(today)};
    case 4: return std::pair{dayOf(QDate(today.year(), 1, 1)), dayOf(today)};
    case 5: return std::pair{dayOf(QDate(today.year() - 1, 1, 1)), dayOf(QDate(today.year() - 1, 12, 31))};
    default: return std::nullopt;  // the whole history: asked of it
    }
}

// The one way from the controls to the screen: collects the query, runs the analysis on the
// history file or on the team's rows, and draws. Whatever changes a choice ends here. A hidden tab
// is only marked stale, and showEvent() catches up later.
void AnalysisTab::recompute() {
    if (readingTeam_) return;  // the figures follow the read
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    empty->clear();  // an earlier failure's message goes
    const bool team = fromTeam();
    // The read comes before the query is put together, because the accounts of the team are known
    // only from its rows, and the refill may change the account that the query takes from its box.
    if (team && teamDue_) {
        readTeam();
        fillAccounts();
    }
    AnalysisQuery q;
    const int n = network->currentIndex();
    if (n == 0) q.network = "superclix";
    if (n == 1) q.network = "adcell";
    if (account->currentIndex() > 0) q.account = account->currentText().toStdString();
    q.currency = currency->currentText().isEmpty() ? "EUR" : currency->currentText().toStdString();
    std::optional<std::pair<std::int32_t, std::int32_t>> span = chosenPeriod();
    try {
        // Brings a failed read into the same path as a failed analysis: the catch below empties
        // the figures and shows the stored text.
        if (team && !teamRows_) throw Error(teamError_.toStdString());
        // Only the last entry of the period box asks the data for their first and last day;
        // invalid date fields leave span empty and end in an empty analysis.
        if (!span && period->currentIndex() == 6) span = team ? datedSpan(*teamRows_, q) : datedSpan(file_, q);
        if (!span) {
            analysis_ = {};
        } else {
            q.fromDay = span->first;
            q.toDay = span->second;
            // Until the user has chosen, the division follows the length of the period. Here and
            // in the next line the box's index and the enum are cast into each other, so the
            // entries Tag, Woche, Monat must keep the order of Granularity.
            if (!granularityChosen_) granularity->setCurrentIndex(static_cast<int>(granularityFor(q.fromDay, q.toDay)));
            q.granularity = static_cast<Granularity>(granularity->currentIndex());
            // A table of hundreds of thousands of sub-ids helps no one and
            // costs the window memory and time: the tab shows those with the
            // most commission (the export has them all).
            q.subIdLimit = kShownGroups;
            analysis_ = team ? analyse(*teamRows_, q) : cache_.analyse(file_, q);
            hiddenSubIds_ = analysis_.subIdsLeftOut;
        }
    } catch (const Error& e) {
        // An empty analysis has no transactions, so draw() shows the label. As its text is set
        // here, the hint about missing data does not replace the message.
        analysis_ = {};
        hiddenSubIds_ = 0;
        empty->setText(QString::fromUtf8(e.what()));
    }
    analysis_.currency = q.currency;  // also where there are no figures: the choice stays
    showCurrencies();
    draw();
}

// Rebuilds the currency box after an analysis and hides it while there is nothing to choose. For
// example, with USD chosen and a period that holds only EUR, the box gets EUR from the list and
// USD added, and stays visible; once EUR is chosen, the next rebuild leaves a single entry and
// hides it.
void AnalysisTab::showCurrencies() {
    // The history's currencies, the chosen one kept; no figure adds two.
    const std::vector<std::string>& all = analysis_.currencies;
    if (all.size() <= 1 && currency->count() <= 1) return currencyGroup_->setVisible(false);
    const QString chosen = QString::fromStdString(analysis_.currency);
    filling_ = true;
    // The index changes several times from here to the final choice; filling_ keeps each of these
    // signals from starting a new analysis.
    currency->clear();
    for (const std::string& code : all) currency->addItem(QString::fromStdString(code));
    if (currency->findText(chosen) < 0) currency->addItem(chosen);  // a period without it
    currency->setCurrentIndex(currency->findText(chosen));
    filling_ = false;
    currencyGroup_->setVisible(currency->count() > 1);
}

// Shows analysis_ in every part of the tab: figures, ages, group tables, chart and bucket table.
// It reads only what recompute() has stored and asks no source, so all parts show the same state.
// The chart is built anew each time rather than changed.
void AnalysisTab::draw() {
    const Analysis& a = analysis_;
    const Figures& c = a.current;
    const Figures& p = a.previous;
    // Transactions without a date belong to no period, yet they count as data here: the hint stays
    // away when they are all there is, and the table lists them in a row of their own.
    const bool none = c.transactions == 0 && a.undated.transactions == 0;
    empty->setVisible(none);
    if (none && empty->text().isEmpty())
        empty->setText(QStringLiteral("Noch keine Daten für diesen Zeitraum – laden Sie einen Bericht herunter."));
    QString t = QStringLiteral("<table cellspacing=\"6\"><tr><th></th><th align=\"right\">Zeitraum</th>"
                               "<th align=\"right\">Vorperiode</th><th align=\"right\">Änderung</th></tr>");
    const auto row = [&](const QString& name, const QString& now, const QString& before, const QString& d) {
        t +=
            QStringLiteral(
                "<tr><td>%1</td><td align=\"right\">%2</td><td align=\"right\">%3</td><td align=\"right\">%4</td></tr>")
                .arg(name.toHtmlEscaped(), now.toHtmlEscaped(), before.toHtmlEscaped(), d.toHtmlEscaped());
    };
    const std::string& currency = a.currency;
    // The pointer to a member picks the same figure from both periods, so that a row cannot
    // compare two different ones by mistake.
    const auto money = [&](const QString& name, std::int64_t Figures::*figure) {
        row(name, euro(c.*figure, currency), euro(p.*figure, currency), change(c.*figure, p.*figure, true, currency));
    };
    money(QStringLiteral("Provision gesamt"), &Figures::commission);
    money(QStringLiteral("freigegeben"), &Figures::approved);
    // Only where the network says what it has paid.
    if (a.paymentReported) money(QStringLiteral("freigegeben, noch nicht bezahlt"), &Figures::approvedUnpaid);
    money(QStringLiteral("offen"), &Figures::open);
    money(QStringLiteral("storniert"), &Figures::cancelled);
    money(QStringLiteral("Umsatz"), &Figures::revenue);
    row(QStringLiteral("Transaktionen"), countText(c.transactions), countText(p.transactions),
        change(c.transactions, p.transactions, false));
    row(QStringLiteral("Stornoquote"), cancelRate(c), cancelRate(p), QString());
    if (a.undated.transactions)
        row(QStringLiteral("ohne Datum"),
            countText(a.undated.transactions) + QStringLiteral(" (") + euro(a.undated.commission, currency) +
                QStringLiteral(")"),
            QString(), QString());
    t += QStringLiteral("</table>");
    figures->setText(t);

    // The ages count every transaction still open that is dated up to the
    // period's end, also those from before the period.
    QString ageText = QStringLiteral(
        "Offene Provisionen nach Alter am Ende des Zeitraums (alle bis dahin datierten, auch von vor dem Zeitraum):");
    for (const AgeBucket& b : a.ages)
        ageText += QStringLiteral("  ") + QString::fromUtf8(b.label) + QStringLiteral(": ") + countText(b.count) +
                   QStringLiteral(" (") + euro(b.cents, currency) + QStringLiteral(")");
    if (hiddenSubIds_)
        ageText +=
            QStringLiteral(
                "\nDie Tabelle der Sub-IDs zeigt die %1 mit der höchsten Provision; %2 weitere stehen im Export.")
                .arg(countText(kShownGroups), countText(static_cast<std::int64_t>(hiddenSubIds_)));
    ages->setText(ageText);
    // The model takes its own copy of the rows, while analysis_ keeps the originals.
    programModel_->set(a.programs, currency);
    subIdModel_->set(a.subIds, currency);

    auto* ch = new QChart;
    ch->setLocalizeNumbers(true);
    ch->setLocale(QLocale(QLocale::German, QLocale::Germany));
    auto* bars = new QStackedBarSeries;
    // Colours that stay apart for colour-blind readers (Okabe and Ito).
    const std::pair<const char*, QColor> sets[] = {{"freigegeben", QColor(0x00, 0x9E, 0x73)},
                                                   {"offen", QColor(0xE6, 0x9F, 0x00)},
                                                   {"storniert", QColor(0xD5, 0x5E, 0x00)}};
    QList<QBarSet*> barSets;
    // The sets are made in the order approved, open, cancelled, and the values in v below follow
    // the same order; the index s ties them together.
    for (const auto& [name, colour] : sets) {
        auto* set = new QBarSet(QString::fromUtf8(name));
        set->setColor(colour);
        barSets.push_back(set);
    }
    auto* revenue = new QLineSeries;
    revenue->setName(QStringLiteral("Umsatz"));
    revenue->setColor(QColor(0x00, 0x72, 0xB2));
    QStringList labels;
    double maxBar = 0, maxRevenue = 0;
    for (std::size_t i = 0; i < a.buckets.size(); ++i) {
        const Figures& f = a.buckets[i].figures;
        const double v[] = {f.approved / 100.0, f.open / 100.0, f.cancelled / 100.0};
        for (int s = 0; s < 3; ++s) barSets[s]->append(v[s]);
        // The bars are stacked, so the left axis must reach their sum: 120, 30 and 5 euros need
        // 155, not 120.
        maxBar = std::max(maxBar, v[0] + v[1] + v[2]);
        // The x value is the bucket's index, which is where the category axis places that bucket's
        // label, so each point of the line sits over its bar.
        revenue->append(static_cast<double>(i), f.revenue / 100.0);
        maxRevenue = std::max(maxRevenue, f.revenue / 100.0);
        labels << QString::fromStdString(a.buckets[i].label);
    }
    bars->append(barSets);
    // A series can be attached to an axis only when both belong to the chart, so the series and
    // the axes are added first and attached further down.
    ch->addSeries(bars);
    ch->addSeries(revenue);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    // A month of days or a half year of weeks: upright labels would be cut
    // to "0…"; turned, each stays whole.
    if (labels.size() > 12) x->setLabelsAngle(-90);
    ch->addAxis(x, Qt::AlignBottom);
    auto* left = euroAxis(QStringLiteral("Provision"), maxBar, a.currency);
    // Revenue has a scale of its own on the right; on a common axis the larger of the two would
    // press the other flat.
    auto* right = euroAxis(QStringLiteral("Umsatz"), maxRevenue, a.currency);
    ch->addAxis(left, Qt::AlignLeft);
    ch->addAxis(right, Qt::AlignRight);
    bars->attachAxis(x);
    bars->attachAxis(left);
    revenue->attachAxis(x);
    revenue->attachAxis(right);
    ch->legend()->setAlignment(Qt::AlignBottom);
    ch->setTitle(QStringLiteral("Provision nach Status und Umsatz"));
    connect(bars, &QStackedBarSeries::hovered, this, [this](bool on, int index, QBarSet*) {
        // Looks the bucket up in analysis_ at the time of the hover, and the check keeps an index
        // beyond the current buckets from reading past the end. Leaving a bar arrives here as well
        // and hides the tip.
        if (!on || index < 0 || static_cast<std::size_t>(index) >= analysis_.buckets.size())
            return QToolTip::hideText();
        const Bucket& b = analysis_.buckets[static_cast<std::size_t>(index)];
        QToolTip::showText(QCursor::pos(),
                           QString::fromStdString(b.label) + QStringLiteral("\nfreigegeben: ") +
                               euro(b.figures.approved, analysis_.currency) + QStringLiteral("\noffen: ") +
                               euro(b.figures.open, analysis_.currency) + QStringLiteral("\nstorniert: ") +
                               euro(b.figures.cancelled, analysis_.currency) + QStringLiteral("\nUmsatz: ") +
                               euro(b.figures.revenue, analysis_.currency));
    });
    QChart* old = chart->chart();
    chart->setChart(ch);
    // setChart() gives the former chart up to the caller, so it is deleted here, after the view
    // has let go of it. Its series, axes and the hover connection go with it.
    delete old;
    showBuckets();
}

// The ending of the name picks the format: ".svg" in either case gives a vector graphic, anything
// else a PNG, even a name with another ending or with none. The chart is saved in its present size
// on the screen. A file that can't be written throws.
void AnalysisTab::saveChartTo(const QString& file) {
    if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(file);
        svg.setSize(chart->size());
        svg.setViewBox(QRect(QPoint(0, 0), chart->size()));
        // At the view's own resolution: the text is then as large as the
        // layout measured it, and the size in millimetres matches the view box.
        svg.setResolution(chart->logicalDpiX());
        svg.setTitle(QStringLiteral("Provision nach Status und Umsatz"));
        QPainter painter(&svg);
        chart->render(&painter);
        // The drawing is complete only when the painter has ended, so it is ended by hand here to
        // learn the result; left to the destructor, a failure would go unnoticed.
        if (!painter.end()) throw fileCreateError(file.toStdString(), "SVG");
        return;
    }
    if (!chart->grab().save(file, "PNG")) throw fileCreateError(file.toStdString(), "PNG");
}

}  // namespace zelminor
