// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tab "Auswertung": the history's figures for a network, an account and
// a period (history/analysis/Analysis.h), drawn: key figures beside the previous
// period, commission per day, week or month as stacked bars by status with
// the revenue as a line, tables per programme and sub-id, open commission by
// age. "Diagramm speichern …" writes the chart as PNG or SVG.
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "history/analysis/Analysis.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QTableView;

namespace zelminor {

class GroupModel;

class AnalysisTab final : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisTab(QWidget* parent = nullptr);

    // In its scroll area the page is as tall as the window allows and scrolls
    // only below its parts' least heights (their preferred ones would do
    // for a height-for-width otherwise).
    int heightForWidth(int width) const override;

    // The window's date fields, for "Zeitraum der Datumsfelder".
    std::function<std::pair<QString, QString>()> dateFields;
    // Asks where to save the chart; empty: cancelled.
    std::function<QString(QWidget*)> chooseChartFile;

    // Reads the history anew; `network` ("superclix", "adcell") preselects the
    // network while the user has not chosen one. While the tab is hidden the
    // figures wait until it shows: a run then costs no analysis nobody looks at.
    void refresh(const std::filesystem::path& historyFile, const std::string& network);

    QComboBox* network = nullptr;      // Superclix, Adcell, beide
    QComboBox* account = nullptr;      // the accounts of the history
    QComboBox* period = nullptr;       // the presets
    QComboBox* granularity = nullptr;  // Tag, Woche, Monat
    QLabel* figures = nullptr;         // the key figures
    QLabel* empty = nullptr;           // what to do when there is nothing
    QChartView* chart = nullptr;
    QTableView* programs = nullptr;
    QTableView* subIds = nullptr;
    QLabel* ages = nullptr;
    QPushButton* saveChart = nullptr;
    QPushButton* showTable = nullptr;   // "Tabelle": the chart's figures as a table instead
    QTableView* bucketTable = nullptr;  // the chart's buckets, one row each

    const Analysis& analysis() const { return analysis_; }
    void saveChartTo(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void recompute();
    void draw();
    void showBuckets();
    void arrange();  // side by side or one below the other, as the width allows
    std::optional<std::pair<std::int32_t, std::int32_t>> chosenPeriod() const;

    std::filesystem::path file_;
    AnalysisCache cache_;  // the history's rows, read again after a download
    Analysis analysis_;
    GroupModel* programModel_ = nullptr;
    GroupModel* subIdModel_ = nullptr;
    bool networkChosen_ = false, accountChosen_ = false, granularityChosen_ = false, filling_ = false;
    bool stale_ = false;  // refreshed while hidden
    std::size_t hiddenSubIds_ = 0;
    QStandardItemModel* bucketModel_ = nullptr;
    QStackedWidget* chartStack_ = nullptr;
    QSplitter *top_ = nullptr, *groups_ = nullptr, *body_ = nullptr;

public:
    static constexpr std::size_t kShownGroups = 1000;  // sub-ids the table shows at most

    // The chart's least size.
    static constexpr int kChartWidth = 360, kChartHeight = 320;
};

}  // namespace zelminor
