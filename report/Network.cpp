#include "report/Network.h"

#include <array>

namespace zelminor {

namespace {

NetworkInfo row(Network network, std::string_view name, const char* folder, const char* csv, const char* account,
                ImportShape shape, std::string ReportSettings::*baseUrl) {
    const std::filesystem::path dir = kReportsFolder / folder;
    return {network, name, dir, dir / csv, dir / "stats.html", account, shape, baseUrl};
}

}  // namespace

const NetworkInfo& networkInfo(Network network) {
    static const std::array<NetworkInfo, 2> table{
        row(Network::Superclix, "Superclix", "superclix", "stats.csv", "subba.txt", {12, 13},
            &ReportSettings::superclixBaseUrl),
        row(Network::Adcell, "Adcell", "adcell", "adcell.csv", "adcell.txt", {11, 12}, &ReportSettings::adcellBaseUrl),
    };
    return table[static_cast<std::size_t>(network)];
}

}  // namespace zelminor
