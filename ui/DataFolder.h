// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its folders "reporting" and "acc_safe" (AppDir).
//
// A portable copy (the build folder, an unpacked portable archive) keeps them
// beside the executable; the file kPortableMarker beside the executable says
// it is one. Without the marker the program counts as installed: its folder
// (/usr/bin, say) is the system's, so the files go to the user's data folder.
// The marker decides, never whether the folder happens to be writable: root
// can write /usr/bin, and a read-only portable copy should fail loudly rather
// than move its accounts elsewhere.
#include <filesystem>

namespace zelminor {

inline constexpr const char* kPortableMarker = "zelminor.portable";

// $XDG_DATA_HOME/ostrivane-zelminor/ when XDG_DATA_HOME is an absolute path,
// else ~/.local/share/ostrivane-zelminor/, with a trailing separator.
std::filesystem::path userDataFolder();

// AppDir for an executable in executableFolder, with a trailing separator:
// that folder itself when it holds the portable marker, else userDataFolder(),
// whose missing folders are created with mode 0700 (existing ones keep
// theirs). A folder that can't be created is not reported here; the first
// file written below it reports the failure.
std::filesystem::path dataFolderFor(const std::filesystem::path& executableFolder);

}  // namespace zelminor
