// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace zelminor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "ostrivane-zelminor";

fs::path homeFolder() {
    if (const char* env = std::getenv("HOME"); env && *env) return env;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Creates each missing folder of the path with mode 0700 (as the XDG base
// directory rules ask), parents first; existing folders stay as they are.
void createPrivateFolders(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        if (part.empty()) continue;
        ::mkdir(prefix.c_str(), 0700);  // EEXIST is fine; other failures surface on the first write
    }
}

}  // namespace

fs::path userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const fs::path base = (xdg && *xdg && fs::path(xdg).is_absolute()) ? fs::path(xdg)
                                                                       : homeFolder() / ".local" / "share";
    return base / kFolderName / "";
}

fs::path dataFolderFor(const fs::path& executableFolder) {
    std::error_code ec;
    if (fs::is_regular_file(executableFolder / kPortableMarker, ec)) return executableFolder / "";
    const fs::path folder = userDataFolder();
    createPrivateFolders(folder.parent_path());
    return folder;
}

}  // namespace zelminor
