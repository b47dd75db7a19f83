// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tab "Änderungen": what one download of the current network found
// changed since the downloads before it. A line of counts and sums, the
// changes as a table (sortable, filtered by kind) and the network's earlier
// downloads to pick another one. It only reads the history.
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/store/ChangeQueries.h"

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTreeWidget;

namespace zelminor {

// Rows one line of the view's font high, for the history's tables.
void compactRows(QTableView* view);

class ChangesTab final : public QWidget {
    Q_OBJECT
public:
    explicit ChangesTab(QWidget* parent = nullptr);

    // In its scroll area the page is as tall as the window allows and scrolls
    // only below its parts' least heights (their preferred ones would do
    // for a height-for-width otherwise).
    int heightForWidth(int width) const override;

    // Reads the history file anew and shows the network's newest download
    // (or, with `download`, that one). An empty key: no network chosen.
    void refresh(const std::filesystem::path& historyFile, std::string networkKey,
                 std::optional<std::int64_t> download = std::nullopt);
    // A run of this network was cancelled: the tab says so until the next refresh.
    void showRunCancelled();

    QLabel* counts = nullptr;         // "1.234 neu (34,50 €) · …", or that nothing changed
    QLabel* note = nullptr;           // start of the history, a shortened list
    QComboBox* kindFilter = nullptr;  // Alle, neu, Status, Betrag, entfallen
    QTableView* changes = nullptr;
    QTreeWidget* downloads = nullptr;  // the network's downloads, newest first

    // Rows a download's table shows at most; the counts cover all.
    static constexpr int kMaxRows = 10000;

private:
    void showDownload(std::int64_t id);
    void applyFilter();

    std::filesystem::path file_;
    std::string network_;
    std::vector<DownloadInfo> list_;  // the network's downloads, as refresh() read them
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    bool filling_ = false;
    bool cancelled_ = false;  // since the last refresh
};

}  // namespace zelminor
