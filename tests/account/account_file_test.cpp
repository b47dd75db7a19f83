// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AccountFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "text/Error.h"
#include "tests/account/PrivateHome.h"
#include "tests/support/ExpectError.h"

namespace zelminor {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// Checks how an account is stored: a text file per network with the user name in its first line
// and the protected password in its second. The tests go both ways, either saving an account and
// looking at the bytes and modes on disk, or laying down bytes by hand and loading them. The
// fixture gives a test its own program folder and, beside it, its own key folder, so the tests
// share no files. Tests about a foreign or damaged key make a second PasswordProtection on another
// folder and leave the fixture's as it is.
class AccountFileTest : public test::PrivateHomeTest {
protected:
    AccountFileTest() { fs::create_directories(appDir); }  // the program's folder always exists
    fs::path appDir = tmp / "app" / "";  // like AppDir, with the trailing separator
    fs::path superclixFile = tmp / "app" / "acc_safe" / "subba.txt";
    PasswordProtection protection{tmp / "keys"};

    // Gives the stored password line without its line end. The file must hold two CR LF lines: in
    // "4711\r\nabc\r\n" the first break is at 4, so start is 6, the next break is at 9, and the
    // three characters between them are returned.
    std::string secondLine(const fs::path& file) {
        const std::string bytes = readBytes(file);
        const auto start = bytes.find("\r\n") + 2;
        return bytes.substr(start, bytes.find("\r\n", start) - start);
    }
};

TEST_F(AccountFileTest, EachNetworkHasItsFile) {
    EXPECT_EQ(accountFilePath(appDir, Network::Superclix), superclixFile);
    EXPECT_EQ(accountFilePath(appDir, Network::Adcell), tmp / "app" / "acc_safe" / "adcell.txt");
}

TEST_F(AccountFileTest, SavedAccountLoadsAgain) {
    const struct {
        const char* name;
        Network network;
        Account saved;
        std::string loadedUser;
    } cases[] = {
        {"Superclix", Network::Superclix, {"4711", "geheim"}, "4711"},
        {"Adcell with umlauts", Network::Adcell, {"Jürgen Müßig", "pässwörd€"}, "Jürgen Müßig"},
        {"both empty", Network::Superclix, {"", ""}, ""},
        // The user name goes through the file's code page, the password does not.
        {"beyond Windows-1252", Network::Adcell, {"Zoë 李", "密码✓;\"x\""}, "Zoë ?"},
    };
    // The cases share one folder, so the third and fourth also overwrite the file that an earlier
    // case saved for the same network.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveAccount(appDir, c.network, c.saved, protection);
        const auto loaded = LoadAccount(appDir, c.network, protection);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->user, c.loadedUser);
        EXPECT_EQ(loaded->password, c.saved.password);
        // An empty string is found at position 0 of whatever is searched, so the check below would
        // fail for an empty password.
        if (!c.saved.password.empty()) {
            EXPECT_EQ(readBytes(accountFilePath(appDir, c.network)).find(c.saved.password), std::string::npos)
                << "the password is not in the file in clear";
        }
    }
}

TEST_F(AccountFileTest, FileIsTwoCrLfLinesInWindows1252AndPrivate) {
    // An older file that everyone may read is already there, so the save has to replace it;
    // neither its text nor its mode may survive.
    writeBytes(superclixFile, "alt\r\nalt\r\n");
    fs::permissions(superclixFile, fs::perms(0644));

    SaveAccount(appDir, Network::Superclix, {"Jürgen", "geheim"}, protection);

    const std::string bytes = readBytes(superclixFile);
    const std::string line2 = secondLine(superclixFile);
    // In Windows-1252 ü is the single byte FC, where UTF-8 would have the two bytes C3 BC. The
    // second line is taken from the file itself, since protecting gives a new text each time, and
    // is checked on its own below.
    EXPECT_EQ(bytes, "J\xFCrgen\r\n" + line2 + "\r\n") << "no BOM, exactly two lines";
    EXPECT_EQ(line2.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(protection.unprotect(line2), "geheim");
    struct stat st {};
    ASSERT_EQ(::stat(superclixFile.c_str(), &st), 0);
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
    // file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a replaced file is private too";
    EXPECT_EQ(std::distance(fs::directory_iterator(superclixFile.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(AccountFileTest, ClearTextPasswordLoadsAndTheNextSaveProtectsIt) {
    // A second line that is no protected value is taken as the password itself, so a file with a
    // clear-text password still loads.
    writeBytes(superclixFile, "4711\r\nklartext\r\n");
    auto loaded = LoadAccount(appDir, Network::Superclix, protection);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->password, "klartext");

    SaveAccount(appDir, Network::Superclix, *loaded, protection);
    EXPECT_NE(secondLine(superclixFile), "klartext");
    loaded = LoadAccount(appDir, Network::Superclix, protection);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->user, "4711");
    EXPECT_EQ(loaded->password, "klartext");
}

TEST_F(AccountFileTest, LinesFollowTheReportFileRules) {
    // A missing second line gives an empty password, not an error. In "u\n\rpw\r\n" the LF ends
    // the first line and the CR ends an empty second one, so "pw" is already the third and is
    // ignored. The NUL case passes its length, 12 bytes, because a string made from the bare
    // literal would stop at the NUL and the bytes after it would not be tested.
    const struct {
        const char* name;
        std::string bytes;
        std::string user;
        std::string password;
    } cases[] = {
        {"one line", "nur-user\r\n", "nur-user", ""},
        {"one line without line end", "nur-user", "nur-user", ""},
        {"empty file", "", "", ""},
        {"empty user", "\r\nklartext\r\n", "", "klartext"},
        {"later lines ignored", "u\r\npw\r\nmehr\r\n", "u", "pw"},
        {"LF", "u\npw\n", "u", "pw"},
        {"lone CR", "u\rpw\r", "u", "pw"},
        {"LF CR is two line ends", "u\n\rpw\r\n", "u", ""},
        {"NUL ends the text", std::string("u\r\npw\0rest\r\n", 12), "u", "pw"},
        {"Windows-1252", "M\xFCller\r\nP\xE4ss\x80\r\n", "Müller", "Päss€"},
        {"UTF-8 with BOM", "\xEF\xBB\xBFMüller\r\nPäss\r\n", "Müller", "Päss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(superclixFile, c.bytes);
        const auto loaded = LoadAccount(appDir, Network::Superclix, protection);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->user, c.user);
        EXPECT_EQ(loaded->password, c.password);
    }
}

// A damaged file (one first line of a gigabyte, say) is refused after a
// bounded read instead of being read whole and cut to the field's size.
TEST_F(AccountFileTest, LineLongerThan64KiBIsAnErrorAndTheFileStays) {
    // The limit is inclusive and counts a line without its end: 65536 bytes in the first line
    // load, 65537 in either line are refused.
    constexpr std::size_t kLimit = 64 * 1024;
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"first line", std::string(kLimit + 1, 'u') + "\r\npw\r\n"},
        {"second line", "u\r\n" + std::string(kLimit + 1, 'p') + "\r\n"},
        {"no line end for megabytes", std::string(3 << 20, 'u')},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeBytes(superclixFile, c.bytes);
        test::expectError([&] { LoadAccount(appDir, Network::Superclix, protection); },
                          "Die Kontodatei „" + superclixFile.string() + "“ ist beschädigt: eine Zeile ist länger als 64 KiB.");
        EXPECT_EQ(readBytes(superclixFile), c.bytes);
    }

    // Up to the limit a line loads, and lines after the second are not read at all.
    writeBytes(superclixFile, std::string(kLimit, 'u') + "\r\npw\r\n" + std::string(3 << 20, 'x'));
    const auto loaded = LoadAccount(appDir, Network::Superclix, protection);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->user, std::string(kLimit, 'u'));
    EXPECT_EQ(loaded->password, "pw");
}

TEST_F(AccountFileTest, NoFileGivesNothing) {
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"no acc_safe folder", [] {}},
        {"empty acc_safe folder", [&] { fs::create_directories(appDir / "acc_safe"); }},
        {"only the other network's file", [&] { writeBytes(appDir / "acc_safe" / "adcell.txt", "a\r\nb\r\n"); }},
        {"a folder in the file's place", [&] { fs::create_directories(superclixFile); }},
        {"acc_safe is a file", [&] { writeBytes(tmp / "app" / "acc_safe", "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from an empty program folder, since one case may leave a file or folder
        // where the next needs something else.
        fs::remove_all(tmp / "app");
        fs::create_directories(appDir);
        c.prepare();
        // Nothing is a different answer from an account with two empty fields, which is what an
        // empty file gives in LinesFollowTheReportFileRules.
        EXPECT_EQ(LoadAccount(appDir, Network::Superclix, protection), std::nullopt);
    }
}

TEST_F(AccountFileTest, FileThatCannotBeReadIsAnOpenError) {
    fs::permissions(tmp.path(), fs::perms(0755));  // the unprivileged user must reach the file
    // Here the file exists but can't be reached, which has to be an error and not the empty result
    // of a missing file. In the first case opening the file is refused; in the second the folder
    // can't be searched, so the path can't be followed to the file.
    const struct {
        const char* name;
        fs::path lockedPath;
        fs::perms perms;
    } cases[] = {
        {"file without read permission", superclixFile, fs::perms::none},
        {"folder without search permission", superclixFile.parent_path(), fs::perms::owner_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the permissions are taken away; afterwards a test running without root
        // could no longer do it.
        writeBytes(superclixFile, "4711\r\ngeheim\r\n");
        fs::permissions(c.lockedPath, c.perms);
        const std::string expected = "Datei " + superclixFile.string() + " kann nicht geöffnet werden. ";
        // The check may run in a forked child, from which just a yes or no comes back, so the
        // message is compared in here and not with an expectation. rfind with position 0 tests how
        // the text begins.
        const auto refused = test::asUnprivilegedUser([&] {
            try {
                LoadAccount(appDir, Network::Superclix, protection);
            } catch (const Error& e) {
                return std::string(e.what()).rfind(expected, 0) == 0;
            }
            return false;
        });
        // The permissions come back before the skip and the expectation: GTEST_SKIP leaves the
        // test at once, and the next case has to write the same file again.
        fs::permissions(c.lockedPath, fs::perms::owner_all);
        if (!refused) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_TRUE(*refused) << "expected an error starting with: " << expected;
    }
}

TEST_F(AccountFileTest, AccSafeThatCannotBeCreatedIsACreateError) {
    writeBytes(tmp / "app" / "acc_safe", "im Weg");
    // A plain file has taken the folder's name, so the folder can't be made. The message names the
    // account file, though the obstacle is one level above it.
    EXPECT_THAT(test::errorOf([&] { SaveAccount(appDir, Network::Superclix, {"4711", "geheim"}, protection); }),
                ::testing::StartsWith("Datei \"" + superclixFile.string() + "\" kann nicht erstellt werden. "));
    EXPECT_EQ(readBytes(tmp / "app" / "acc_safe"), "im Weg");
}

// A copy of the program's folder on another account, or another user's key:
// the protected line can't be read and stays what it is.
TEST_F(AccountFileTest, AnotherKeyReadsNoPassword) {
    SaveAccount(appDir, Network::Adcell, {"4711", "geheim"}, protection);
    PasswordProtection otherUser(tmp / "other-keys");
    // Loading with the wrong key is no error: the user name needs no key, and the password field
    // gets the stored line unchanged, just as clear text would.
    const auto loaded = LoadAccount(appDir, Network::Adcell, otherUser);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->user, "4711");
    EXPECT_EQ(loaded->password, secondLine(accountFilePath(appDir, Network::Adcell)));
    EXPECT_FALSE(fs::exists(tmp / "other-keys")) << "loading creates no key";
}

TEST_F(AccountFileTest, DamagedKeyKeepsTheStoredAccount) {
    SaveAccount(appDir, Network::Superclix, {"4711", "geheim"}, protection);
    const std::string before = readBytes(superclixFile);
    writeBytes(tmp / "broken-keys" / "password.key", "kurz");
    // This key has four bytes. Constructing with it succeeds; the error comes when SaveAccount has
    // to protect the password, and the stored file must still be untouched then.
    PasswordProtection broken(tmp / "broken-keys");

    EXPECT_THROW(SaveAccount(appDir, Network::Superclix, {"neu", "neu"}, broken), Error);
    EXPECT_EQ(readBytes(superclixFile), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(superclixFile.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

}  // namespace
}  // namespace zelminor
