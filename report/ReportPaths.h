/*
 * Defines one shared object per path for all sources that include it; the paths must stay
 * relative, because joining an absolute path with operator/ would discard the folder in front of
 * it.
 */
#pragma once
// Where the program keeps its files, relative to the executable's folder.
#include <filesystem>

namespace zelminor::paths {

inline const std::filesystem::path kReporting{"reporting"};
// The file paths below repeat their folder, so both have to change together.
inline const std::filesystem::path kSuperclixFolder{"reporting/superclix"};
inline const std::filesystem::path kSuperclixCsv{"reporting/superclix/stats.csv"};
inline const std::filesystem::path kSuperclixHtml{"reporting/superclix/stats.html"};
inline const std::filesystem::path kAdcellFolder{"reporting/adcell"};
inline const std::filesystem::path kAdcellCsv{"reporting/adcell/adcell.csv"};
inline const std::filesystem::path kAdcellHtml{"reporting/adcell/stats.html"};
inline const std::filesystem::path kAccountFolder{"acc_safe"};
inline const std::filesystem::path kSuperclixAccount{"acc_safe/subba.txt"};
inline const std::filesystem::path kAdcellAccount{"acc_safe/adcell.txt"};

}  // namespace zelminor::paths
