// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChangesTab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/store/ChangeQueries.h"
#include "history/store/HistoryStore.h"
#include "history/merge/TransactionFields.h"
#include "ui/FigureAccessible.h"
#include "ui/FigureText.h"
#include "value/ChangeKind.h"

namespace zelminor {

namespace {

// Shows what a chosen download changed against the ones before it, with a line of counts, a note,
// a table and a list of the network's downloads. refresh() reads the list into list_ and makes one
// entry current; that signal, like a click on another entry, leads to showDownload(), which reads
// the rows and fills the model. The table sees the model through a proxy that sorts and filters,
// so filling and filtering stay independent. filling_ keeps the list's signals quiet while it is
// rebuilt. cancelled_ carries the notice of a cancelled run from one shown download to the next
// until refresh() clears it.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A missing amount becomes a dash, so it stays distinct from an amount of 0 cents.
QString euro(const std::optional<std::int64_t>& cents) { return cents ? q(euroText(*cents)) : QStringLiteral("–"); }

QString kindText(const std::string& kind) { return QString::fromUtf8(changeKindLabel(kind)); }

QString arrow(const QString& before, const QString& now) { return before + QStringLiteral(" → ") + now; }

const QString kCancelledNote = QStringLiteral("Der letzte Download wurde abgebrochen und steht nicht im Verlauf.");

// Holds the value a cell is sorted by, apart from the text it shows.
constexpr int kSortRole = Qt::UserRole + 1;
// Holds the download's id in column 0 of its list entry; showDownload() is called with it.
constexpr int kIdRole = Qt::UserRole + 2;

// The key's type decides the order: numbers compare as numbers, strings as text. The caller must
// hand the item to a model, which then owns it.
QStandardItem* item(const QString& text, const QVariant& sortKey) {
    auto* i = new QStandardItem(text);
    i->setData(sortKey, kSortRole);
    i->setEditable(false);
    return i;
}

}  // namespace

// The height follows the view's font: one 16 pixels high gives rows of 22.
void compactRows(QTableView* view) {
    // A line of text and a little air, as in the result grid, not the style's roomy rows.
    const int height = view->fontMetrics().height() + 6;
    // Lowered before the default size, because the header holds its sections to at least the
    // minimum and a style's larger one would keep the rows tall.
    view->verticalHeader()->setMinimumSectionSize(height);
    view->verticalHeader()->setDefaultSectionSize(height);
}

// The labels wrap, so a narrower page needs more height; the layout works that out from its parts'
// minimum sizes.
int ChangesTab::heightForWidth(int width) const { return layout()->minimumHeightForWidth(width); }

ChangesTab::ChangesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChangesTab"));
    auto* layout = new QVBoxLayout(this);
    counts = new FiguresLabel(this);
    counts->setObjectName(QStringLiteral("ChangeCounts"));
    counts->setAccessibleName(QStringLiteral("Änderungen in Zahlen"));
    counts->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Set after the interaction flags, since QLabel picks a focus policy of its own when they
    // change. Tab has to reach this line for its text to be selected by keyboard.
    counts->setFocusPolicy(Qt::StrongFocus);
    counts->setWordWrap(true);  // a long line must not widen the window
    note = new FiguresLabel(this);
    note->setObjectName(QStringLiteral("ChangeNote"));
    note->setAccessibleName(QStringLiteral("Hinweis"));
    note->setWordWrap(true);
    layout->addWidget(counts);
    layout->addWidget(note);

    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Art der Änderung:"), this);
    kindFilter = new QComboBox(this);
    kindFilter->setObjectName(QStringLiteral("ChangeKindFilter"));
    kindFilter->setAccessibleName(QStringLiteral("Art der Änderung"));
    kindFilter->addItem(QStringLiteral("Alle"));
    // These labels double as the filter's search text, so they must match what kindText() writes
    // into the table.
    for (const ChangeKindInfo& k : kChangeKinds) kindFilter->addItem(QString::fromUtf8(k.label));
    filterLabel->setBuddy(kindFilter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(kindFilter);
    filterRow->addStretch();
    layout->addLayout(filterRow);

    model_ = new QStandardItemModel(0, 6, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Nummer"), QStringLiteral("Datum"), QStringLiteral("Programm"),
                                       QStringLiteral("Änderung"), QStringLiteral("Status vorher → jetzt"),
                                       QStringLiteral("Provision vorher → jetzt")});
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(kSortRole);
    // Column 3 is "Änderung"; moving the columns means changing this number and the order in
    // showDownload() too.
    proxy_->setFilterKeyColumn(3);
    changes = new QTableView(this);
    changes->setObjectName(QStringLiteral("ChangeTable"));
    changes->setAccessibleName(QStringLiteral("Änderungen des Downloads"));
    changes->setModel(proxy_);
    changes->setSortingEnabled(true);
    changes->setSelectionBehavior(QAbstractItemView::SelectRows);
    changes->setTabKeyNavigation(false);  // Tab leaves the table, arrows move inside
    changes->horizontalHeader()->setStretchLastSection(true);
    changes->verticalHeader()->hide();
    // Has to run before the table's least height is worked out below, which counts three rows of
    // the size set here.
    compactRows(changes);

    auto* listLabel = new QLabel(QStringLiteral("&Frühere Downloads:"), this);
    downloads = new QTreeWidget(this);
    downloads->setObjectName(QStringLiteral("DownloadList"));
    downloads->setAccessibleName(QStringLiteral("Downloads dieses Netzwerks"));
    downloads->setRootIsDecorated(false);
    downloads->setHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Konto"), QStringLiteral("Zeitraum"),
                                QStringLiteral("Zeilen"), QStringLiteral("Änderungen")});
    listLabel->setBuddy(downloads);
    downloads->setUniformRowHeights(true);
    // The changes above the earlier downloads, the divider movable; neither
    // shrinks below a few rows, so both stay in sight in a small window.
    changes->setMinimumHeight(changes->horizontalHeader()->sizeHint().height() +
                              3 * changes->verticalHeader()->defaultSectionSize() + 2 * changes->frameWidth());
    // Three header heights leave room for the header and about two entries.
    downloads->setMinimumHeight(3 * downloads->header()->sizeHint().height() + 2 * downloads->frameWidth());
    auto* listPart = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPart);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(listLabel);
    listLayout->addWidget(downloads);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(changes);
    split->addWidget(listPart);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // Otherwise dragging the divider could fold a part away entirely, despite its least height.
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    connect(kindFilter, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(downloads, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // The current entry is null once the list is emptied, and entries that change during
        // refresh() must not start a read each.
        if (current && !filling_) showDownload(current->data(0, kIdRole).toLongLong());
    });
    setTabOrder(counts, kindFilter);
    setTabOrder(kindFilter, changes);
    setTabOrder(changes, downloads);
}

void ChangesTab::applyFilter() {
    const int index = kindFilter->currentIndex();
    // "Alle" at index 0, or no selection at -1, gives an empty pattern, which lets every row
    // through. The proxy keeps the pattern, so the filter still applies after another download is
    // shown.
    proxy_->setFilterFixedString(index <= 0 ? QString() : kindFilter->currentText());
}

void ChangesTab::refresh(const std::filesystem::path& historyFile, std::string networkKey,
                         std::optional<std::int64_t> download) {
    file_ = historyFile;
    network_ = std::move(networkKey);
    cancelled_ = false;
    filling_ = true;
    downloads->clear();
    model_->removeRows(0, model_->rowCount());
    counts->clear();
    note->clear();
    // showDownload() hides the table for a download without changes; this brings it back for the
    // next one.
    changes->setHidden(false);
    std::unique_ptr<SqliteDb> db;
    // Emptied before the read, so a failure leaves no entries of another network for
    // showDownload() to find.
    std::vector<DownloadInfo>& list = list_;
    list.clear();
    try {
        // A null database leaves the list empty, just as a history without downloads does, and
        // leads to the same hint below.
        db = network_.empty() ? nullptr : openHistoryForReading(file_);
        if (db) list = listDownloads(*db, network_);
    } catch (const Error& e) {
        note->setText(q(e.what()));
        filling_ = false;
        return;
    }
    if (network_.empty()) note->setText(QStringLiteral("Wählen Sie auf der ersten Seite ein Netzwerk."));
    else if (list.empty())
        note->setText(
            QStringLiteral("Noch kein Download dieses Netzwerks im Verlauf – laden Sie einen Bericht herunter."));
    QTreeWidgetItem* select = nullptr;
    for (const DownloadInfo& d : list) {
        auto* it = new QTreeWidgetItem(
            downloads, {stampText(d.finishedAt), q(d.account),
                        dateText(d.periodStart) + QStringLiteral(" – ") + dateText(d.periodEnd), countText(d.rows),
                        countText(d.changes())});
        it->setData(0, kIdRole, QVariant::fromValue<qlonglong>(d.id));
        // Without a requested id the first entry wins, which is the newest. With one, only its own
        // entry matches; if none does, no entry is made current here.
        if (!select && (!download || *download == d.id)) select = it;
    }
    filling_ = false;
    // Each column as wide as its widest text, with a gap to the next.
    for (int c = 0; c < downloads->columnCount(); ++c) {
        downloads->resizeColumnToContents(c);
        downloads->setColumnWidth(c, downloads->columnWidth(c) + downloads->fontMetrics().averageCharWidth() * 2);
    }
    // Must follow the reset of filling_, or the handler would ignore the change and the table
    // would stay empty.
    if (select) downloads->setCurrentItem(select);  // shows it
}

void ChangesTab::showDownload(std::int64_t id) {
    // Cleared first, so a read that fails leaves no rows of the download shown before.
    model_->removeRows(0, model_->rowCount());
    try {
        const auto d = std::find_if(list_.begin(), list_.end(), [&](const DownloadInfo& x) { return x.id == id; });
        if (d == list_.end()) return;
        const auto db = openHistoryForReading(file_);
        if (!db) return;
        // An account's first download has nothing to be compared with, so even with 0 changes it
        // gets the counts instead of "Keine Änderungen".
        const bool none = !d->firstOfAccount && d->changes() == 0;
        if (none) {
            // The account's download before it is what nothing has changed since.
            const auto before = std::find_if(d + 1, list_.end(),
                                             [&](const DownloadInfo& x) { return x.account == d->account; });
            counts->setText(before == list_.end() ? QStringLiteral("Keine Änderungen seit dem letzten Download")
                                                  : QStringLiteral("Keine Änderungen seit dem letzten Download (") +
                                                        stampText(before->finishedAt) + QStringLiteral(")"));
        } else {
            counts->setText(changeCountsText(d->counts));
        }
        changes->setHidden(none);  // an empty table says nothing the line does not
        const std::vector<ChangeRow> rows = changesOf(*db, id, kMaxRows);
        // The notice is put in front again here, because picking another download rewrites the
        // note.
        QString text = cancelled_ ? kCancelledNote : QString();
        if (d->firstOfAccount)
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("Beginn des Verlaufs für „") +
                    q(d->account) + QStringLiteral("“: alle Transaktionen sind neu.");
        // The total comes from the stored counts, not the rows read: with 12500 changes and
        // kMaxRows at 10000, the note says that the first 10000 are shown.
        const std::int64_t total = d->changes();
        if (total > static_cast<std::int64_t>(rows.size()))
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                    QStringLiteral("Die Tabelle zeigt die ersten ") +
                    countText(static_cast<std::int64_t>(rows.size())) + QStringLiteral(" von ") + countText(total) +
                    QStringLiteral(" Änderungen.");
        note->setText(text);
        changes->setSortingEnabled(false);
        // Dates sort by day number, a missing one as INT32_MIN and so before all others in
        // ascending order. Commissions sort by the new amount in cents, else the old one, else 0:
        // a dropped row that had 1250 cents sorts as 1250.
        for (const ChangeRow& r : rows) {
            const QString before = r.oldStatus ? q(*r.oldStatus) : QStringLiteral("–");
            const QString now = r.newStatus ? q(*r.newStatus) : QStringLiteral("–");
            model_->appendRow(
                {item(q(r.number), q(r.number)), item(r.day ? dateText(*r.day) : QString(), r.day ? *r.day : INT32_MIN),
                 item(q(r.program), q(r.program)), item(kindText(r.kind), kindText(r.kind)),
                 item(arrow(before, now), arrow(before, now)),
                 item(arrow(euro(r.oldCommission), euro(r.newCommission)),
                      QVariant::fromValue<qlonglong>(r.newCommission.value_or(r.oldCommission.value_or(0))))});
        }
        // Switching this on sorts at once by the column and direction the header shows, so the
        // user's order carries over to the new rows.
        changes->setSortingEnabled(true);
        changes->resizeColumnsToContents();
    } catch (const Error& e) { note->setText(q(e.what())); }
}

// Call it after refresh(), which clears both the flag and the note. A text already there, such as
// the start of the history, stays behind the notice.
void ChangesTab::showRunCancelled() {
    cancelled_ = true;
    note->setText(note->text().isEmpty() ? kCancelledNote : kCancelledNote + QStringLiteral(" ") + note->text());
}

}  // namespace zelminor
