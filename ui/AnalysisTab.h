// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tab "Auswertung": the history's figures for a network, an account and
// a period (history/Analysis.h), drawn: key figures beside the previous
// period, commission per day, week or month as stacked bars by status with
// the revenue as a line, tables per programme and sub-id, open commission by
// age. "Diagramm speichern …" writes the chart as PNG or SVG.
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "history/Analysis.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace zelminor {

class GroupModel;

class AnalysisTab final : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisTab(QWidget* parent = nullptr);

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

    const Analysis& analysis() const { return analysis_; }
    void saveChartTo(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void recompute();
    void draw();
    std::optional<std::pair<std::int32_t, std::int32_t>> chosenPeriod() const;

    std::filesystem::path file_;
    AnalysisCache cache_;  // the history's rows, read again after a download
    Analysis analysis_;
    GroupModel* programModel_ = nullptr;
    GroupModel* subIdModel_ = nullptr;
    bool networkChosen_ = false, accountChosen_ = false, granularityChosen_ = false, filling_ = false;
    bool stale_ = false;  // refreshed while hidden
    std::size_t hiddenSubIds_ = 0;

public:
    static constexpr std::size_t kShownGroups = 1000;  // sub-ids the table shows at most
};

}  // namespace zelminor
