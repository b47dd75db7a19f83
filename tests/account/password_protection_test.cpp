// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/PasswordProtection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "text/Error.h"
#include "tests/account/PrivateHome.h"
#include "tests/support/ExpectError.h"

namespace zelminor {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// Checks the protection of passwords with a key kept in a file: protect turns a password into one
// line of Base64 and makes the key if there is none, unprotect gives the password back. Two kinds
// of failure are kept apart throughout: a line that this key did not protect gives nullopt, while
// a key or key folder that must not or can't be used throws Error. A new PasswordProtection on the
// same folder stands for a restarted program. Several tests depend on who runs them, since root is
// not stopped by file modes and only root can give files away.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Decoded bytes are fewer than their Base64 characters, so a buffer of the line's size is enough
// and is cut to n afterwards. With no characters to ignore and no end pointer, libsodium fails
// unless the whole line is valid Base64.
std::vector<unsigned char> decode(const std::string& line) {
    std::vector<unsigned char> bin(line.size());
    std::size_t n = 0;
    EXPECT_EQ(sodium_base642bin(bin.data(), bin.size(), line.data(), line.size(), nullptr, &n, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    bin.resize(n);
    return bin;
}

std::string encode(const std::vector<unsigned char>& bin) {
    // The macro's length includes the terminating NUL, which the resize below removes: three bytes
    // need 5 here and leave a string of 4.
    std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bin.data(), bin.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

class PasswordProtectionTest : public test::PrivateHomeTest {
protected:
    // The folder that XDG_CONFIG_HOME leads to in this fixture; neither it nor its parent exists
    // when a test begins. It must be declared before protection, whose initialiser reads it.
    fs::path keyFolder = tmp / "config" / "ostrivane-zelminor";
    PasswordProtection protection{keyFolder};
};

TEST_F(PasswordProtectionTest, DefaultKeyFolderFollowsXdgConfigHomeOnlyWhenAbsolute) {
    struct Case {
        const char* name;
        const char* xdgValue;  // nullptr: unset
        fs::path expected;
    };
    // A relative or empty XDG_CONFIG_HOME counts as if it were unset, and the folder then falls
    // back to .config under HOME, which the fixture has pointed into the temporary folder.
    const Case cases[] = {
        {"absolute", "/somewhere/cfg", "/somewhere/cfg/ostrivane-zelminor"},
        {"relative", "cfg", tmp / "home" / ".config" / "ostrivane-zelminor"},
        {"empty", "", tmp / "home" / ".config" / "ostrivane-zelminor"},
        {"unset", nullptr, tmp / "home" / ".config" / "ostrivane-zelminor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgValue) xdg.set(c.xdgValue);
        else xdg.unset();
        EXPECT_EQ(PasswordProtection::defaultKeyFolder(), c.expected);
    }
}

TEST_F(PasswordProtectionTest, RoundTripsAnyPasswordAsOneLineOfBase64) {
    // The NUL case gives its length, 5, because a string made from the bare literal would end
    // after "ab". The separators case has a line break in the password, which must not show up as
    // one in the protected line.
    const struct {
        const char* name;
        std::string password;
    } cases[] = {
        {"plain", "geheim"},
        {"empty", ""},
        {"umlauts", "Pässwört€ß"},
        {"outside Windows-1252", "密码✓"},
        {"separators and quotes", "a;b\"c\r\nd\te"},
        {"NUL inside", std::string("ab\0cd", 5)},
        {"long", std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = protection.protect(c.password);
        EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << line;
        // Searching for an empty string succeeds at position 0, so the empty password is left out
        // of this check.
        if (!c.password.empty()) {
            EXPECT_EQ(line.find(c.password), std::string::npos);
        }
        EXPECT_EQ(protection.unprotect(line), c.password);
        EXPECT_NE(protection.protect(c.password), line) << "a fresh nonce per value";
    }
}

// Whatever protect writes, unprotect must read back; otherwise the stored
// value would later pass for a clear-text password.
TEST_F(PasswordProtectionTest, PasswordTooLongToReadBackIsRefused) {
    std::size_t longestAccepted = 0, refused = 0;
    // Base64 makes four characters of three bytes, so 48000 bytes alone become 64000 characters
    // and 49998, the last size tried, become 66664. The 65536 characters that a line of the
    // account file may have lie between. The exact limit is left open: a size must either be read
    // back or be refused with this message.
    for (std::size_t size = 48000; size <= 50000; size += 37) {
        SCOPED_TRACE(size);
        const std::string password(size, 'x');
        std::string line;
        try {
            line = protection.protect(password);
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Das Passwort ist zu lang, um gespeichert zu werden.");
            ++refused;
            continue;
        }
        EXPECT_EQ(protection.unprotect(line), password);
        longestAccepted = size;
    }
    // Without these two checks the loop would also pass if it had refused each size or accepted
    // each one.
    EXPECT_GE(longestAccepted, 48000u);
    EXPECT_GT(refused, 0u);
}

TEST_F(PasswordProtectionTest, FirstProtectCreatesAPrivateKeyThatLasts) {
    // Constructing the fixture's protection has made nothing on disk; the key and its folders come
    // with the first protect.
    ASSERT_FALSE(fs::exists(tmp / "config"));
    const std::string line = protection.protect("geheim");

    const fs::path key = keyFolder / "password.key";
    EXPECT_EQ(protection.keyFile(), key);
    EXPECT_EQ(modeOf(tmp / "config"), 0700u) << "a missing configuration folder is created private";
    EXPECT_EQ(modeOf(keyFolder), 0700u);
    EXPECT_EQ(modeOf(key), 0600u);
    const std::string keyBytes = readBytes(key);
    // The key is stored as 32 raw bytes, with no header or line end;
    // DamagedKeyFileIsAnErrorAndStaysAsItIs tries one byte less and one more.
    EXPECT_EQ(keyBytes.size(), 32u);
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolder), fs::directory_iterator()), 1)
        << "no temporary file left behind";

    // A later start (a new instance) finds the same key and reads the value.
    PasswordProtection later(keyFolder);
    EXPECT_EQ(later.unprotect(line), "geheim");
    // Protecting with a key already there must use it and not make another, or the lines stored
    // earlier could no longer be read.
    later.protect("anderes");
    EXPECT_EQ(readBytes(key), keyBytes);
}

TEST_F(PasswordProtectionTest, KeyRemovedWhileRunningIsNotUsedAgain) {
    protection.protect("geheim");
    // The same instance has used this key already. If it went on with a copy in memory, the next
    // line would depend on a key that is no longer on disk; a new instance on the folder shows
    // that it doesn't.
    fs::remove(protection.keyFile());
    const std::string line = protection.protect("neu");
    EXPECT_EQ(PasswordProtection(keyFolder).unprotect(line), "neu") << "the value must be readable after a restart";
}

TEST_F(PasswordProtectionTest, ExistingKeyFolderIsTightened) {
    fs::create_directories(keyFolder);
    // The folder is open to others but holds no key yet, so protect has to make one and closes the
    // folder for it. With a key already inside, the mode stays, as
    // AKeyFolderOthersMayReadIsUsedAndTightenedForANewKey shows.
    fs::permissions(keyFolder, fs::perms(0755));
    protection.protect("geheim");
    EXPECT_EQ(modeOf(keyFolder), 0700u);
}

TEST_F(PasswordProtectionTest, UnprotectNeverCreatesAKey) {
    PasswordProtection elsewhere(tmp / "other-user");
    // A line made with a real key elsewhere looks like a protected value, so unprotect gets as far
    // as needing a key. It then answers with nothing and leaves the missing folder missing.
    const std::string line = elsewhere.protect("geheim");

    EXPECT_EQ(protection.unprotect(line), std::nullopt);
    EXPECT_FALSE(fs::exists(keyFolder));
}

TEST_F(PasswordProtectionTest, AnotherUsersKeyCannotDecrypt) {
    const std::string mine = protection.protect("geheim");
    PasswordProtection other(tmp / "other-user");
    // Without this call the other folder would hold no key, and the test would repeat the case of
    // a missing one.
    other.protect("own");  // the other user has a key of their own
    EXPECT_EQ(other.unprotect(mine), std::nullopt);
    EXPECT_EQ(protection.unprotect(mine), "geheim");
}

TEST_F(PasswordProtectionTest, ValuesThatAreNotProtectedAreRecognised) {
    const std::string good = protection.protect("geheim");
    const std::vector<unsigned char> blob = decode(good);
    // Flips the lowest bit of one byte and encodes again, so the line stays valid Base64 of the
    // same length and just its content is wrong.
    auto changed = [&](std::size_t index) {
        std::vector<unsigned char> b = blob;
        b[index] ^= 0x01;
        return encode(b);
    };
    // None of these may throw, because LoadAccount takes a line without a protected value for a
    // clear-text password. The truncated case drops four characters, one whole Base64 group, so
    // what is left still decodes and has to be recognised by its content.
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"clear text", "geheim"},
        {"empty", ""},
        {"not Base64", "ge heim!"},
        {"Base64 of clear text", "Z2VoZWlt"},
        {"long Base64-looking password", std::string(64, 'A')},
        {"truncated", good.substr(0, good.size() - 4)},
        {"trailing text", good + "x"},
        {"trailing space", good + " "},
        {"wrong version", changed(0)},
        {"tampered nonce", changed(5)},
        {"tampered ciphertext", changed(blob.size() - 20)},
        {"tampered tag", changed(blob.size() - 1)},
        {"too short for a frame", encode({blob.begin(), blob.begin() + 20})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(protection.unprotect(c.line), std::nullopt);
    }
}

TEST_F(PasswordProtectionTest, DamagedKeyFileIsAnErrorAndStaysAsItIs) {
    PasswordProtection elsewhere(tmp / "elsewhere");
    // A line made with another key in the right form; with clear text unprotect would return
    // before it looks at the key, and the damage would go unnoticed.
    const std::string value = elsewhere.protect("geheim");  // passes the frame check
    const fs::path key = keyFolder / "password.key";
    // Damage keeps the key private: a key that others may read is refused for that.
    const auto writeKey = [&](const std::string& bytes) {
        writeBytes(key, bytes);
        fs::permissions(key, fs::perms(0600));
    };

    const std::string damaged = "Der Schlüssel für gespeicherte Passwörter (" + key.string() + ") ist beschädigt.";
    const std::string deleteAdvice =
        "Um neu anzufangen, den Schlüssel löschen; danach müssen die gespeicherten Passwörter neu eingegeben werden.";
    // No right to read it: the key may be fine, so the message tells whose it
    // is and never advises deleting it (that would cost every password).
    const std::string permission = "Der Schlüssel „" + key.string() + "“ kann nicht geöffnet werden: Zugriff verweigert.";
    // The 31 and 33 byte keys lie on either side of the valid 32. The messages are held by
    // reference, so damaged and permission have to outlive this table.
    const struct {
        const char* name;
        std::function<void()> damage;
        const std::string& message;
        bool advisesDeleting;
        bool needsNonRoot;
    } cases[] = {
        {"too short", [&] { writeKey(std::string(31, 'k')); }, damaged, true, false},
        {"too long", [&] { writeKey(std::string(33, 'k')); }, damaged, true, false},
        {"empty", [&] { writeKey(""); }, damaged, true, false},
        {"a folder", [&] { fs::create_directories(key); }, damaged, true, false},
        {"unreadable",
         [&] {
             // The length is right here, so the missing permission is the one thing wrong with the
             // key.
             writeKey(std::string(32, 'k'));
             fs::permissions(key, fs::perms::none);
         },
         permission, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads it anyway
        fs::remove_all(keyFolder);
        c.damage();
        const bool isFile = fs::is_regular_file(key);
        // The bytes are compared later just where the test can read them itself: a folder has
        // none, and the file without permissions is closed to the test too.
        const std::string before = isFile && !c.needsNonRoot ? readBytes(key) : "";

        // Both operations use the same instance, so the failed protect must leave nothing behind
        // that would let unprotect work.
        PasswordProtection fresh(keyFolder);
        for (const char* operation : {"protect", "unprotect"}) {
            SCOPED_TRACE(operation);
            try {
                if (operation == std::string("protect")) fresh.protect("geheim");
                else fresh.unprotect(value);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                const std::string what = e.what();
                // The message has to begin with the expected text; the advice that may follow is
                // checked separately below.
                EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
                EXPECT_EQ(what.find(deleteAdvice) != std::string::npos, c.advisesDeleting) << what;
                // Finds a message put together with two full stops in a row.
                EXPECT_EQ(what.find("..") , std::string::npos) << what;
                if (!c.advisesDeleting) {
                    EXPECT_NE(what.find("chmod 600"), std::string::npos) << what;
                }
            }
        }
        if (isFile && !c.needsNonRoot) {
            EXPECT_EQ(readBytes(key), before) << "never replaced";
        }
        EXPECT_TRUE(fs::exists(key));
        // A line without the form of a protected value is answered before the key is opened, so a
        // damaged key doesn't block accounts still stored in clear.
        EXPECT_EQ(fresh.unprotect("geheim"), std::nullopt) << "clear text still loads without the key";
    }
}

// A key that others can read or swap protects nothing; it is refused, and
// left exactly as it is (no mode changed through a link), whichever of the
// two operations meets it first.
TEST_F(PasswordProtectionTest, KeyOthersCouldReadOrSwapIsRefused) {
    PasswordProtection elsewhere(tmp / "elsewhere");
    const std::string value = elsewhere.protect("geheim");
    const fs::path key = keyFolder / "password.key";
    const fs::path victim = tmp / "victim";
    const fs::path linkTarget = tmp / "link-target";
    // May be null where there is no such user; the cases that use it need root and are skipped
    // then.
    const passwd* nobody = ::getpwnam("nobody");
    // A failed ASSERT in a lambda leaves the lambda and not the test, so the case would still go
    // on to its checks.
    const auto giveToNobody = [&](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0); };

    // The message depends on what others may do: a mode with a read bit for group or others, such
    // as 0640 or 0604, is reported as readable, while 0620, with a write bit alone, is reported as
    // accessible. Each case spoils a good key in one way, so that nothing else can cause the
    // refusal.
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string message;
        bool needsRoot;  // only root can give a file away
    } cases[] = {
        {"readable by others", [&] { fs::permissions(key, fs::perms(0644)); },
         "Der Schlüssel „" + key.string() +
             "“ ist für andere Benutzer lesbar und wird nicht verwendet. Bitte mit chmod 600 schützen.",
         false},
        {"readable by the group", [&] { fs::permissions(key, fs::perms(0640)); },
         "Der Schlüssel „" + key.string() +
             "“ ist für andere Benutzer lesbar und wird nicht verwendet. Bitte mit chmod 600 schützen.",
         false},
        {"readable by the rest", [&] { fs::permissions(key, fs::perms(0604)); },
         "Der Schlüssel „" + key.string() +
             "“ ist für andere Benutzer lesbar und wird nicht verwendet. Bitte mit chmod 600 schützen.",
         false},
        {"writable by the group", [&] { fs::permissions(key, fs::perms(0620)); },
         "Der Schlüssel „" + key.string() +
             "“ ist für andere Benutzer zugänglich und wird nicht verwendet. Bitte mit chmod 600 schützen.",
         false},
        // Whoever may write the folder may swap the key.
        {"folder writable by all", [&] { fs::permissions(keyFolder, fs::perms(0777)); },
         "Der Ordner des Schlüssels „" + keyFolder.string() +
             "“ ist für andere Benutzer beschreibbar und wird nicht verwendet. Bitte mit chmod 700 schützen.",
         false},
        {"folder writable by the group", [&] { fs::permissions(keyFolder, fs::perms(0770)); },
         "Der Ordner des Schlüssels „" + keyFolder.string() +
             "“ ist für andere Benutzer beschreibbar und wird nicht verwendet. Bitte mit chmod 700 schützen.",
         false},
        {"another user's key", [&] { giveToNobody(key); },
         "Der Schlüssel „" + key.string() +
             "“ gehört einem anderen Benutzer und wird nicht verwendet. Bitte mit chown dem eigenen Benutzer übergeben.",
         true},
        {"another user's key folder", [&] { giveToNobody(keyFolder); },
         "Der Ordner des Schlüssels „" + keyFolder.string() +
             "“ gehört einem anderen Benutzer und wird nicht verwendet. Bitte mit chown dem eigenen Benutzer übergeben.",
         true},
        {"key is a link",
         [&] {
             // The target has the length of a real key, so the link itself is what gets refused.
             // Its mode 0644 would show a chmod that went through the link.
             fs::remove(key);
             writeBytes(victim, std::string(32, 'k'));
             fs::permissions(victim, fs::perms(0644));
             fs::create_symlink(victim, key);
         },
         "Der Schlüssel „" + key.string() +
             "“ ist ein symbolischer Verweis und wird nicht verwendet. Bitte den Verweis durch die Schlüsseldatei "
             "selbst ersetzen.",
         false},
        {"key folder is a link",
         [&] {
             // The target is empty, so a key created through the link would be seen in it.
             fs::remove_all(keyFolder);
             fs::create_directories(linkTarget);
             fs::create_symlink(linkTarget, keyFolder);
         },
         "Der Ordner des Schlüssels „" + keyFolder.string() +
             "“ ist ein symbolischer Verweis und wird nicht verwendet. Bitte den Verweis durch einen echten Ordner "
             "ersetzen.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && (::geteuid() != 0 || !nobody)) continue;
        // remove_all deletes a link and not what it points to, so the targets of the two link
        // cases are removed on their own.
        fs::remove_all(keyFolder);
        fs::remove_all(victim);
        fs::remove_all(linkTarget);
        PasswordProtection(keyFolder).protect("vorher");  // a good key to spoil
        c.prepare();

        for (const char* operation : {"protect", "unprotect"}) {
            SCOPED_TRACE(operation);
            // A new instance for each operation, unlike in the test of damaged keys, so that each
            // one has to find the problem by itself.
            PasswordProtection fresh(keyFolder);
            test::expectError([&] {
                if (operation == std::string("protect")) fresh.protect("geheim");
                else fresh.unprotect(value);
            }, c.message);
        }
        // The target exists in the case of the linked key alone; the others removed it above and
        // made none.
        if (fs::exists(victim)) {
            EXPECT_EQ(modeOf(victim), 0644u) << "the link's target keeps its mode";
        }
        if (fs::exists(linkTarget)) {
            EXPECT_TRUE(fs::is_empty(linkTarget)) << "no key made behind the link";
        }
    }
}

// A folder others may only read is used as it is (the key in it is private);
// one that a new key goes into is made private first.
TEST_F(PasswordProtectionTest, AKeyFolderOthersMayReadIsUsedAndTightenedForANewKey) {
    PasswordProtection(keyFolder).protect("vorher");
    fs::permissions(keyFolder, fs::perms(0755));
    // The key was made in a private folder that was opened to readers afterwards. Using that key
    // works and leaves the folder's mode alone; others still have no write permission there and so
    // can't swap the key.
    PasswordProtection again(keyFolder);
    const std::string value = again.protect("geheim");
    EXPECT_EQ(again.unprotect(value), "geheim");
    EXPECT_EQ(modeOf(keyFolder), 0755u);

    // Now a key has to be made again, and the same instance closes the folder before it puts one
    // in.
    fs::remove(keyFolder / "password.key");
    again.protect("neu");
    EXPECT_EQ(modeOf(keyFolder), 0700u);
}

// A key the user may not open is no damaged key: the message says whose it
// is and how to get it back, never to delete it.
TEST_F(PasswordProtectionTest, AKeyThatCannotBeOpenedIsAPermissionProblem) {
    // The key has to belong to the user who then can't open it. As root, the test therefore hands
    // this folder to nobody, so that the child can make its own key inside, and opens the
    // temporary folder so that the child can get there.
    fs::create_directories(tmp / "unprivileged");
    fs::permissions(tmp.path(), fs::perms(0755));
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user nobody";
        ASSERT_EQ(::chown((tmp / "unprivileged").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const fs::path folder = tmp / "unprivileged" / "ostrivane-zelminor";
    const fs::path key = folder / "password.key";
    std::string message;
    const auto checked = test::asUnprivilegedUser([&] {
        // The key is made and locked by the same user, so ownership is in order and the mode 0000
        // is the sole obstacle.
        PasswordProtection(folder).protect("vorher");
        fs::permissions(key, fs::perms::none);
        try {
            PasswordProtection(folder).protect("geheim");
        } catch (const Error& e) {
            message = e.what();
            // Compared inside the check because a forked child changes its own copy of message,
            // and the test's stays empty. The word with the semicolon is part of the advice to
            // delete a damaged key, which must be absent here.
            return message.rfind("Der Schlüssel „" + key.string() + "“ kann nicht geöffnet werden: Zugriff verweigert.", 0) ==
                       0 &&
                   message.find("(Rechte 0000)") != std::string::npos && message.find("chmod 600") != std::string::npos &&
                   message.find("löschen;") == std::string::npos;
        }
        return false;
    });
    if (!checked) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_TRUE(*checked);
}

// A half-written key file that a killed program left is removed when a key is next made.
TEST_F(PasswordProtectionTest, AKeyHalfWrittenByAKilledProgramIsRemoved) {
    fs::create_directories(keyFolder);
    fs::permissions(keyFolder, fs::perms(0700));
    const fs::path leftover = keyFolder / "password.key.0123456789abcdef";
    writeBytes(leftover, "half");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // Set after writing, because writing makes the file new. Both leftovers have the same form of
    // name, so their age is what tells them apart: five minutes is old enough to be removed, a
    // moment is not.
    fs::last_write_time(leftover, old);
    const fs::path recent = keyFolder / "password.key.fedcba9876543210";
    writeBytes(recent, "being written");  // a running program's: left alone
    // There is no password.key yet, so this call makes one, and the clearing up happens along with
    // it.
    PasswordProtection(keyFolder).protect("geheim");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(keyFolder / "password.key"));
}

// As root (as in CI) the protection rests on the file modes alone, so check
// them against a real unprivileged user.
TEST_F(PasswordProtectionTest, UnprivilegedUserCannotReadTheKey) {
    if (::geteuid() != 0) GTEST_SKIP() << "as the key's owner the check would prove nothing";
    // Only the key folder's own modes stand in the way.
    fs::create_directories(tmp / "config");
    // The folders on the way are opened and config is made beforehand, since protect would create
    // a missing one with mode 0700. The other user then gets as far as the key folder, whose own
    // mode has to stop them.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(tmp / "config", fs::perms(0755));
    const std::string line = protection.protect("geheim");
    const fs::path key = protection.keyFile();

    const auto keptOut = test::asUnprivilegedUser([&] {
        // The reason matters: a missing file would fail to open as well, but with another errno,
        // and would prove nothing about the permissions.
        if (::open(key.c_str(), O_RDONLY) >= 0 || errno != EACCES) return false;
        try {
            PasswordProtection intruder(keyFolder);
            // Beyond the plain open, the class itself must not give the password away; no value or
            // a different one counts as kept out, and so does an error.
            return intruder.unprotect(line) != std::optional<std::string>("geheim");
        } catch (const Error&) {
            return true;  // refused: the key can't be read
        }
    });
    if (!keptOut) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_TRUE(*keptOut);
}

}  // namespace
}  // namespace zelminor
