// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/account/PrivateHome.h"
#include "tests/support/TempDir.h"
#include "ui/DataFolder.h"

namespace zelminor::test {
namespace {

namespace fs = std::filesystem;

// Checks which folder dataFolderFor picks for a program folder and with what permissions it
// creates it. A marker file beside the program selects the program's own folder; otherwise
// XDG_DATA_HOME decides, or .local/share below the home folder when that variable is unset, empty
// or relative. The tests build their folders in a temporary tree and read modes back through stat.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class DataFolderTest : public PrivateHomeTest {
protected:
    // Members are initialised before the constructor body runs, so program is already set here
    // although it is declared below.
    DataFolderTest() { fs::create_directories(program); }
    fs::path program = tmp / "usr" / "bin";
    ScopedEnv xdgData{"XDG_DATA_HOME"};
};

TEST_F(DataFolderTest, APortableCopyKeepsItsFilesBesideTheExecutable) {
    writeBytes(program / kPortableMarker, "portable\n");
    xdgData.set((tmp / "data").string());
    // Dividing by an empty name appends a separator; path comparison tells that from the same path
    // without one.
    EXPECT_EQ(dataFolderFor(program), program / "");
    EXPECT_FALSE(fs::exists(tmp / "data"));  // an installed program's folder is not made
}

TEST_F(DataFolderTest, AnInstalledProgramUsesTheUsersDataFolderCreatedPrivate) {
    struct Case { const char* name; std::optional<std::string> xdgDataHome; fs::path expected; fs::path firstCreated; };
    const fs::path inHome = tmp / "home" / ".local" / "share" / "ostrivane-zelminor" / "";
    const std::vector<Case> cases{
        {"XDG_DATA_HOME", (tmp / "data" / "xdg").string(), tmp / "data" / "xdg" / "ostrivane-zelminor" / "", tmp / "data"},
        {"unset", std::nullopt, inHome, tmp / "home"},
        {"empty", "", inHome, tmp / "home"},
        {"relative", "relative/data", inHome, tmp / "home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees go before each case, else a folder left by the previous case would already
        // exist and its creation would go untested.
        fs::remove_all(tmp / "home");
        fs::remove_all(tmp / "data");
        if (c.xdgDataHome) xdgData.set(*c.xdgDataHome);
        else xdgData.unset();

        EXPECT_EQ(dataFolderFor(program), c.expected);
        // Every folder the call made, from the first missing one down, is the user's alone.
        for (fs::path p = c.expected.parent_path(); p != c.firstCreated.parent_path(); p = p.parent_path()) {
            // In the XDG case the walk visits data/xdg/ostrivane-zelminor, data/xdg and data; the
            // first parent_path only strips the trailing slash.
            ASSERT_TRUE(fs::is_directory(p)) << p;
            EXPECT_EQ(modeOf(p), 0700u) << p;
        }
    }
}

TEST_F(DataFolderTest, AnExistingDataFolderKeepsItsMode) {
    const fs::path data = tmp / "data";
    fs::create_directories(data / "ostrivane-zelminor");
    // 0750 differs from the 0700 of a newly created folder, so a mode reset by the call would
    // show.
    fs::permissions(data / "ostrivane-zelminor", fs::perms(0750));
    xdgData.set(data.string());
    EXPECT_EQ(dataFolderFor(program), data / "ostrivane-zelminor" / "");
    EXPECT_EQ(modeOf(data / "ostrivane-zelminor"), 0750u);
}

TEST_F(DataFolderTest, AFolderNamedLikeTheMarkerDoesNotMakeACopyPortable) {
    fs::create_directory(program / kPortableMarker);
    xdgData.set((tmp / "data").string());
    EXPECT_EQ(dataFolderFor(program), tmp / "data" / "ostrivane-zelminor" / "");
}

}  // namespace
}  // namespace zelminor::test
