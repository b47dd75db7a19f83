// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChangesTab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/ChangeQueries.h"
#include "history/HistoryStore.h"
#include "history/TransactionFields.h"
#include "value/ChangeKind.h"

namespace zelminor {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString euro(const std::optional<std::int64_t>& cents) { return cents ? q(euroText(*cents)) : QStringLiteral("–"); }

QString kindText(const std::string& kind) { return QString::fromUtf8(changeKindLabel(kind)); }

QString arrow(const QString& before, const QString& now) { return before + QStringLiteral(" → ") + now; }

// The German date of an ISO time stamp: "31.01.2024 14:20".
QString localStamp(const std::string& iso) {
    if (iso.size() < 16) return q(iso);
    return q(iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4) + " " + iso.substr(11, 5));
}

constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

QStandardItem* item(const QString& text, const QVariant& sortKey) {
    auto* i = new QStandardItem(text);
    i->setData(sortKey, kSortRole);
    i->setEditable(false);
    return i;
}

}  // namespace

ChangesTab::ChangesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChangesTab"));
    auto* layout = new QVBoxLayout(this);
    counts = new QLabel(this);
    counts->setObjectName(QStringLiteral("ChangeCounts"));
    counts->setAccessibleName(QStringLiteral("Änderungen in Zahlen"));
    counts->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    counts->setFocusPolicy(Qt::StrongFocus);
    counts->setWordWrap(true);  // a long line must not widen the window
    note = new QLabel(this);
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
    layout->addWidget(changes, 3);

    auto* listLabel = new QLabel(QStringLiteral("&Frühere Downloads:"), this);
    downloads = new QTreeWidget(this);
    downloads->setObjectName(QStringLiteral("DownloadList"));
    downloads->setAccessibleName(QStringLiteral("Downloads dieses Netzwerks"));
    downloads->setRootIsDecorated(false);
    downloads->setHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Konto"), QStringLiteral("Zeitraum"),
                                QStringLiteral("Zeilen"), QStringLiteral("Änderungen")});
    listLabel->setBuddy(downloads);
    layout->addWidget(listLabel);
    layout->addWidget(downloads, 1);

    connect(kindFilter, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(downloads, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current && !filling_) showDownload(current->data(0, kIdRole).toLongLong());
    });
    setTabOrder(counts, kindFilter);
    setTabOrder(kindFilter, changes);
    setTabOrder(changes, downloads);
}

void ChangesTab::applyFilter() {
    const int index = kindFilter->currentIndex();
    proxy_->setFilterFixedString(index <= 0 ? QString() : kindFilter->currentText());
}

void ChangesTab::refresh(const std::filesystem::path& historyFile, std::string networkKey,
                         std::optional<std::int64_t> download) {
    file_ = historyFile;
    network_ = std::move(networkKey);
    filling_ = true;
    downloads->clear();
    model_->removeRows(0, model_->rowCount());
    counts->clear();
    note->clear();
    std::unique_ptr<SqliteDb> db;
    std::vector<DownloadInfo>& list = list_;
    list.clear();
    try {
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
        auto* it = new QTreeWidgetItem(downloads, {localStamp(d.finishedAt), q(d.account),
                                                   q(d.periodStart) + QStringLiteral(" – ") + q(d.periodEnd),
                                                   QString::number(d.rows), QString::number(d.changes())});
        it->setData(0, kIdRole, QVariant::fromValue<qlonglong>(d.id));
        if (!select && (!download || *download == d.id)) select = it;
    }
    filling_ = false;
    if (select) downloads->setCurrentItem(select);  // shows it
}

void ChangesTab::showDownload(std::int64_t id) {
    model_->removeRows(0, model_->rowCount());
    try {
        const auto d = std::find_if(list_.begin(), list_.end(), [&](const DownloadInfo& x) { return x.id == id; });
        if (d == list_.end()) return;
        const auto db = openHistoryForReading(file_);
        if (!db) return;
        counts->setText(q(changeSummaryLine(d->counts)));
        const std::vector<ChangeRow> rows = changesOf(*db, id, kMaxRows);
        QString text;
        if (d->firstOfAccount)
            text = QStringLiteral("Beginn des Verlaufs für „") + q(d->account) +
                   QStringLiteral("“: alle Transaktionen sind neu.");
        const std::int64_t total = d->changes();
        if (total > static_cast<std::int64_t>(rows.size()))
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                    QStringLiteral("Die Tabelle zeigt die ersten ") + QString::number(rows.size()) +
                    QStringLiteral(" von ") + QString::number(total) + QStringLiteral(" Änderungen.");
        note->setText(text);
        changes->setSortingEnabled(false);
        for (const ChangeRow& r : rows) {
            const QString before = r.oldStatus ? q(*r.oldStatus) : QStringLiteral("–");
            const QString now = r.newStatus ? q(*r.newStatus) : QStringLiteral("–");
            model_->appendRow(
                {item(q(r.number), q(r.number)),
                 item(r.day ? q(dayText(*r.day)) : QString(), r.day ? *r.day : INT32_MIN),
                 item(q(r.program), q(r.program)), item(kindText(r.kind), kindText(r.kind)),
                 item(arrow(before, now), arrow(before, now)),
                 item(arrow(euro(r.oldCommission), euro(r.newCommission)),
                      QVariant::fromValue<qlonglong>(r.newCommission.value_or(r.oldCommission.value_or(0))))});
        }
        changes->setSortingEnabled(true);
        changes->resizeColumnsToContents();
    } catch (const Error& e) { note->setText(q(e.what())); }
}

}  // namespace zelminor
