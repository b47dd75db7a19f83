// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tab "Auswertung": the history's figures for a network, an account and
// a period (history/analysis/Analysis.h), drawn: key figures beside the previous
// period, commission per day, week or month as stacked bars by status with
// the revenue as a line, tables per programme and sub-id, open commission by
// age. "Diagramm speichern …" writes the chart as PNG or SVG. Where a team
// database is set, "Quelle" adds up the team's rows from the server instead
// (team/TeamRows.h), read once and again after a download.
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
class RunProgress;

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

    // The team database's connection string; none hides "Quelle" and goes
    // back to this computer's figures.
    void setTeamConnection(std::optional<std::string> conninfo);
    // The caption of the progress dialog while the team's rows are read.
    QString progressCaption;
    // Told of a read of the team's rows under way (the window's close then
    // cancels it), and with null when it has ended.
    std::function<void(RunProgress*)> reading;
    // The team's rows the figures are of; null when they are this computer's.
    const AnalysisRows* teamRows() const;

    QComboBox* source = nullptr;  // Dieser Computer, Team-Datenbank

    QComboBox* network = nullptr;      // Superclix, Adcell, beide
    QComboBox* account = nullptr;      // the accounts of the history
    QComboBox* period = nullptr;       // the presets
    QComboBox* granularity = nullptr;  // Tag, Woche, Monat
    QComboBox* currency = nullptr;     // the history's currencies, shown where it holds more than one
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
    void fillAccounts();
    bool fromTeam() const;
    void readTeam();
    void draw();
    void showCurrencies();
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
    QWidget* currencyGroup_ = nullptr;  // the currency's caption and box
    QWidget* sourceGroup_ = nullptr;    // "Quelle" and its box, shown with a team database
    std::optional<std::string> team_;
    std::optional<AnalysisRows> teamRows_;  // none: not read yet, or the read failed
    QString teamError_;                     // why there are none
    bool teamDue_ = true;                   // read (again) before the next figures of the team
    bool readingTeam_ = false;

public:
    static constexpr std::size_t kShownGroups = 1000;  // sub-ids the table shows at most

    // The chart's least size.
    static constexpr int kChartWidth = 360, kChartHeight = 320;
};

}  // namespace zelminor
