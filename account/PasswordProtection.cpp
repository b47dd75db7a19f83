// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/PasswordProtection.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "text/Error.h"
#include "text/FileIo.h"

namespace zelminor {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "ostrivane-zelminor";
constexpr const char* kKeyFileName = "password.key";

// A protected value is Base64 of: version byte, nonce, ciphertext with tag.
// The version byte and a fixed context are authenticated with the ciphertext,
// so a clear-text password never passes for a protected one, and a future
// format can be told apart.
constexpr unsigned char kVersion = 1;
constexpr std::string_view kContext = "ostrivane-zelminor password";
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kHeaderSize = 1 + kNonceSize;
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;
// Far above any password a user types; keeps a damaged file from costing memory.
constexpr std::size_t kMaxLine = 64 * 1024;

static_assert(PasswordProtection::kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void initSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw Error("Die Verschlüsselung für gespeicherte Passwörter kann nicht gestartet werden.");
}

std::string additionalData(unsigned char version) {
    std::string ad(1, static_cast<char>(version));
    ad += kContext;
    return ad;
}

std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// The key's content can't be a key (its size is wrong): only then is deleting
// it the remedy, and the user decides, since a new key makes every stored
// password unreadable.
Error damagedKeyError(const fs::path& keyFile) {
    return Error("Der Schlüssel für gespeicherte Passwörter (" + keyFile.string() +
                 ") ist beschädigt. Er wird nicht ersetzt, damit gespeicherte Passwörter lesbar bleiben."
                 " Um neu anzufangen, den Schlüssel löschen; danach müssen die gespeicherten Passwörter"
                 " neu eingegeben werden.");
}

// The key could not be read for another reason (a read error, a file system
// that refused): it may be fine, so nothing is said about deleting it.
Error keyError(const fs::path& keyFile, const std::string& reason) {
    return Error("Der Schlüssel für gespeicherte Passwörter (" + keyFile.string() + ") kann nicht gelesen werden. " +
                 sentence(reason) + " Er wird nicht ersetzt, damit gespeicherte Passwörter lesbar bleiben.");
}

std::string ownerName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name) return pw->pw_name;
    return "Benutzernummer " + std::to_string(uid);
}

// No right to open the key or its folder: whose it is and how to give it
// back to the user; the key itself is fine, so never a word of deleting it.
Error permissionError(bool folder, const fs::path& path) {
    struct stat st {};
    std::string whose;
    if (::lstat(path.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        whose = " Er gehört " + ownerName(st.st_uid) + " (Rechte " + mode + ").";
    }
    const std::string self = ownerName(::geteuid());
    return Error(std::string(folder ? "Der Ordner des Schlüssels" : "Der Schlüssel") + " „" + path.string() +
                 "“ kann nicht geöffnet werden: Zugriff verweigert." + whose + " Bitte mit „chown " + self + " " +
                 path.string() + "“ und „chmod " + (folder ? "700" : "600") + " " + path.string() +
                 "“ dem eigenen Benutzer übergeben. Den Schlüssel nicht löschen: die gespeicherten Passwörter "
                 "blieben sonst unlesbar.");
}

bool isPermission(int err) { return err == EACCES || err == EPERM; }

// A key or key folder that others could read or swap is not used; the
// message says what is wrong and how to put it right.
Error refusal(const std::string& what, const fs::path& path, const std::string& problem, const std::string& remedy) {
    return Error(what + " „" + path.string() + "“ " + problem + " und wird nicht verwendet. " + remedy);
}

Error linkRefusal(bool folder, const fs::path& path) {
    return folder ? refusal("Der Ordner des Schlüssels", path, "ist ein symbolischer Verweis",
                            "Bitte den Verweis durch einen echten Ordner ersetzen.")
                  : refusal("Der Schlüssel", path, "ist ein symbolischer Verweis",
                            "Bitte den Verweis durch die Schlüsseldatei selbst ersetzen.");
}

// Half-written key files that a program killed while making the key left
// (only where the folder has no unnamed files); a minute old, they belong to
// no running program.
void removeStaleKeyTemporaries(int folder) {
    const int dup = ::dup(folder);
    if (dup < 0) return;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return;
    }
    const std::string prefix = std::string(kKeyFileName) + ".";
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 16 || name.substr(0, prefix.size()) != prefix ||
            name.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string_view::npos)
            continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > 60)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

Error ownerRefusal(bool folder, const fs::path& path) {
    return refusal(folder ? "Der Ordner des Schlüssels" : "Der Schlüssel", path, "gehört einem anderen Benutzer",
                   "Bitte mit chown dem eigenen Benutzer übergeben.");
}

bool isSymlink(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

struct WipeOnExit {
    std::array<unsigned char, PasswordProtection::kKeySize>& key;
    ~WipeOnExit() { sodium_memzero(key.data(), key.size()); }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the key folder itself, never what a link in its place points to;
// -1 when it doesn't exist. Throws for a link, a file, or another user's folder.
int openKeyFolder(const fs::path& folder, const fs::path& keyFile) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return -1;
        if ((err == ELOOP || err == ENOTDIR) && isSymlink(folder)) throw linkRefusal(true, folder);
        if (isPermission(err)) throw permissionError(true, folder);
        throw keyError(keyFile, systemErrorText(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw keyError(keyFile, systemErrorText(err));
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw ownerRefusal(true, folder);
    }
    // Whoever may write the folder may swap the key (ssh's rule).
    if ((st.st_mode & 022) != 0) {
        ::close(fd);
        throw refusal("Der Ordner des Schlüssels", folder, "ist für andere Benutzer beschreibbar",
                      "Bitte mit chmod 700 schützen.");
    }
    return fd;
}

// Creates the folder and any missing parents as private folders and makes
// sure the key folder itself is private, also when it already existed.
// Returns the open key folder.
int makePrivateFolder(const fs::path& folder, const fs::path& keyFile) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw fileCreateError(keyFile.string(), systemErrorText(errno));
    }
    const int fd = openKeyFolder(folder, keyFile);
    if (fd < 0) throw fileCreateError(keyFile.string(), systemErrorText(ENOENT));
    struct stat st {};
    // Through the open folder: a link swapped in meanwhile is not followed.
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
        const int err = errno;
        ::close(fd);
        throw fileCreateError(keyFile.string(), systemErrorText(err));
    }
    return fd;
}

// Reads the key file from the key folder. False when there is none; throws
// when it exists but can't be used. Only the user's own regular file that
// no one else may read or change counts as a key.
bool readKey(int folder, const fs::path& keyFile, std::array<unsigned char, PasswordProtection::kKeySize>& key) {
    Fd file;
    file.fd = ::openat(folder, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ENOENT) return false;
        if (errno == ELOOP) throw linkRefusal(false, keyFile);
        if (isPermission(errno)) throw permissionError(false, keyFile);
        throw keyError(keyFile, systemErrorText(errno));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw keyError(keyFile, systemErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw damagedKeyError(keyFile);  // a folder or device is no key
    if (st.st_uid != ::geteuid()) throw ownerRefusal(false, keyFile);
    if ((st.st_mode & 077) != 0)
        throw refusal("Der Schlüssel", keyFile,
                      (st.st_mode & 044) ? "ist für andere Benutzer lesbar" : "ist für andere Benutzer zugänglich",
                      "Bitte mit chmod 600 schützen.");
    if (st.st_size != static_cast<off_t>(key.size())) throw damagedKeyError(keyFile);
    errno = 0;
    if (readFully(file.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
        sodium_memzero(key.data(), key.size());
        if (errno == 0) throw damagedKeyError(keyFile);  // shorter than its size said
        throw keyError(keyFile, systemErrorText(errno));
    }
    return true;
}

// Writes a new random key into the key folder. The file appears whole or not
// at all, and an existing key (one another instance made meanwhile) is never
// replaced. False when another key got there first.
bool createKey(int folder, const fs::path& keyFile, std::array<unsigned char, PasswordProtection::kKeySize>& key) {
    // An unnamed file that gets the key's name only when it is whole, so a
    // program killed meanwhile leaves nothing behind.
    {
        Fd file;
        file.fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (file.fd >= 0) {
            randombytes_buf(key.data(), key.size());
            int err = 0;
            if (::fchmod(file.fd, 0600) != 0 || !writeFully(file.fd, key.data(), key.size()) || ::fsync(file.fd) != 0)
                err = errno ? errno : EIO;
            const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
            if (err == 0 && ::linkat(AT_FDCWD, self.c_str(), folder, kKeyFileName, AT_SYMLINK_FOLLOW) != 0) err = errno;
            if (err == 0) {
                (void)::fsync(folder);
                return true;
            }
            sodium_memzero(key.data(), key.size());
            if (err == EEXIST) return false;
            // Other errors: try the named way below, which says what fails.
        }
    }
    // A temporary name of our own, created new: nothing already there is
    // opened, a link least of all.
    std::string temp;
    Fd file;
    for (int attempt = 0; file.fd < 0; ++attempt) {
        unsigned char suffix[8];
        randombytes_buf(suffix, sizeof suffix);
        temp = std::string(kKeyFileName) + ".";
        for (unsigned char c : suffix) temp += "0123456789abcdef"[c & 15];
        file.fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd < 0 && (errno != EEXIST || attempt == 10))
            throw fileCreateError(keyFile.string(), systemErrorText(errno));
    }
    randombytes_buf(key.data(), key.size());
    int err = 0;
    if (::fchmod(file.fd, 0600) != 0 || !writeFully(file.fd, key.data(), key.size()) || ::fsync(file.fd) != 0)
        err = errno ? errno : EIO;
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::linkat(folder, temp.c_str(), folder, kKeyFileName, 0) != 0) {
        err = errno;
        // File systems without hard links: a rename that refuses to replace.
        if ((err == EPERM || err == EOPNOTSUPP) &&
            ::renameat2(folder, temp.c_str(), folder, kKeyFileName, RENAME_NOREPLACE) == 0)
            err = 0;
    }
    ::unlinkat(folder, temp.c_str(), 0);
    if (err == EEXIST) {
        sodium_memzero(key.data(), key.size());
        return false;
    }
    if (err != 0) {
        sodium_memzero(key.data(), key.size());
        throw fileCreateError(keyFile.string(), systemErrorText(err));
    }
    (void)::fsync(folder);
    return true;
}

}  // namespace

PasswordProtection::PasswordProtection(std::filesystem::path keyFolder) : folder_(std::move(keyFolder)) {}

PasswordProtection::~PasswordProtection() { sodium_memzero(key_.data(), key_.size()); }

std::filesystem::path PasswordProtection::defaultKeyFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kFolderName;
    fs::path home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home / ".config" / kFolderName;
}

std::filesystem::path PasswordProtection::keyFile() const { return folder_ / kKeyFileName; }

// Read for every use rather than kept: the key stays in memory only while it
// works, and a key file removed meanwhile is noticed (a new one is made
// before the next value is protected, never a value under a key that is gone).
bool PasswordProtection::loadKey(bool createIfMissing) {
    initSodium();
    const fs::path file = keyFile();
    Fd folder;
    folder.fd = openKeyFolder(folder_, file);
    if (folder.fd >= 0 && readKey(folder.fd, file, key_)) return true;
    if (!createIfMissing) return false;
    Fd made;
    made.fd = makePrivateFolder(folder_, file);  // also tightens a folder that was there
    removeStaleKeyTemporaries(made.fd);
    if (createKey(made.fd, file, key_)) return true;
    if (readKey(made.fd, file, key_)) return true;  // another instance made it meanwhile
    throw damagedKeyError(file);
}

std::string PasswordProtection::protect(std::string_view password) {
    // A value unprotect() would refuse as too long must not be written: it
    // would be read back as a clear-text password.
    if (sodium_base64_ENCODED_LEN(kHeaderSize + password.size() + kTagSize, kBase64) - 1 > kMaxLine)
        throw Error("Das Passwort ist zu lang, um gespeichert zu werden.");
    const WipeOnExit wipe{key_};
    loadKey(true);
    std::vector<unsigned char> blob(kHeaderSize + password.size() + kTagSize);
    blob[0] = kVersion;
    randombytes_buf(blob.data() + 1, kNonceSize);
    const std::string ad = additionalData(kVersion);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kHeaderSize, &cipherSize,
                                               reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                                               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                               blob.data() + 1, key_.data());
    std::string line(sodium_base64_ENCODED_LEN(blob.size(), kBase64), '\0');
    sodium_bin2base64(line.data(), line.size(), blob.data(), blob.size(), kBase64);
    line.resize(std::strlen(line.c_str()));
    return line;
}

std::optional<std::string> PasswordProtection::unprotect(std::string_view line) {
    // The frame is checked before the key is touched: a clear-text password
    // loads even where no key exists.
    if (line.empty() || line.size() > kMaxLine) return std::nullopt;
    initSodium();
    std::vector<unsigned char> blob(line.size() / 4 * 3 + 3);
    std::size_t blobSize = 0;
    if (sodium_base642bin(blob.data(), blob.size(), line.data(), line.size(), nullptr, &blobSize, nullptr, kBase64) !=
        0)
        return std::nullopt;
    if (blobSize < kHeaderSize + kTagSize || blob[0] != kVersion) return std::nullopt;
    const WipeOnExit wipe{key_};
    if (!loadKey(false)) return std::nullopt;

    const std::string ad = additionalData(blob[0]);
    std::string password(blobSize - kHeaderSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(password.data()), &plainSize,
                                                   nullptr, blob.data() + kHeaderSize, blobSize - kHeaderSize,
                                                   reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                   blob.data() + 1, key_.data()) != 0)
        return std::nullopt;
    password.resize(static_cast<std::size_t>(plainSize));
    return password;
}

}  // namespace zelminor
