#pragma once
// The networks the program knows, and everything that differs between them:
// one row each in networkInfo's table. A new network is an enum value, a row,
// its report routine and its radio button.
#include <filesystem>
#include <string>
#include <string_view>

#include "report/ReportSettings.h"

namespace zelminor {

enum class Network { Superclix, Adcell };

// How a report's lines go into the table.
struct ImportShape {
    int columns;  // shown columns
    int fields;   // fields copied per line: one more than shown
};

// Below the program's data folder.
inline const std::filesystem::path kReportsFolder{"reporting"};

struct NetworkInfo {
    Network network;
    std::string_view name;              // radio button and summary heading
    std::filesystem::path folder;       // its report folder, below the data folder
    std::filesystem::path csvFile;      // the stored report, below the data folder
    std::filesystem::path htmlFile;     // its HTML fragment, below the data folder
    std::filesystem::path accountFile;  // below the account folder
    ImportShape shape;
    std::string ReportSettings::*baseUrl;  // where its service is
};

const NetworkInfo& networkInfo(Network network);

}  // namespace zelminor
