#include "account/PasswordProtection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/Error.h"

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

Error keyError(const fs::path& keyFile, const std::string& reason = {}) {
    std::string message = "Der Schlüssel für gespeicherte Passwörter (" + keyFile.string() +
                          ") ist unlesbar oder beschädigt.";
    if (!reason.empty()) message += " " + reason;
    // Replacing the key would make every stored password unreadable.
    message += " Er wird nicht ersetzt, damit gespeicherte Passwörter lesbar bleiben.";
    return Error(message);
}

struct WipeOnExit {
    std::array<unsigned char, PasswordProtection::kKeySize>& key;
    ~WipeOnExit() { sodium_memzero(key.data(), key.size()); }
};

struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

bool readExactly(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the folder and any missing parents as private folders and makes
// sure the key folder itself is private, also when it already existed.
void makePrivateFolder(const fs::path& folder, const fs::path& keyFile) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw fileCreateError(keyFile.string(), systemErrorText(errno));
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw fileCreateError(keyFile.string(), systemErrorText(errno));
    if (!S_ISDIR(st.st_mode)) throw fileCreateError(keyFile.string(), systemErrorText(ENOTDIR));
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw fileCreateError(keyFile.string(), systemErrorText(errno));
}

// Reads the key file. False when there is none; throws when it exists but
// can't be used.
bool readKey(const fs::path& keyFile, std::array<unsigned char, PasswordProtection::kKeySize>& key) {
    Fd file;
    file.fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ENOENT) return false;
        throw keyError(keyFile, systemErrorText(errno));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw keyError(keyFile, systemErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw keyError(keyFile, systemErrorText(EISDIR));
    if (st.st_size != static_cast<off_t>(key.size())) throw keyError(keyFile);
    errno = 0;
    if (!readExactly(file.fd, key.data(), key.size())) {
        sodium_memzero(key.data(), key.size());
        throw keyError(keyFile, errno ? systemErrorText(errno) : std::string());
    }
    // A key that others may read is no secret; close the gap we find.
    if ((st.st_mode & 077) != 0) (void)::fchmod(file.fd, 0600);
    return true;
}

// Writes a new random key. The file appears whole or not at all, and an
// existing key (one another instance made meanwhile) is never replaced.
// False when another key got there first.
bool createKey(const fs::path& keyFile, std::array<unsigned char, PasswordProtection::kKeySize>& key) {
    std::string temp = keyFile.string() + ".XXXXXX";
    Fd file;
    file.fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (file.fd < 0) throw fileCreateError(keyFile.string(), systemErrorText(errno));
    randombytes_buf(key.data(), key.size());
    int err = 0;
    if (::fchmod(file.fd, 0600) != 0 || !writeAll(file.fd, key.data(), key.size()) || ::fsync(file.fd) != 0)
        err = errno ? errno : EIO;
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::link(temp.c_str(), keyFile.c_str()) != 0) {
        err = errno;
        // File systems without hard links: a rename that refuses to replace.
        if ((err == EPERM || err == EOPNOTSUPP) &&
            ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, keyFile.c_str(), RENAME_NOREPLACE) == 0)
            err = 0;
    }
    ::unlink(temp.c_str());
    if (err == EEXIST) {
        sodium_memzero(key.data(), key.size());
        return false;
    }
    if (err != 0) {
        sodium_memzero(key.data(), key.size());
        throw fileCreateError(keyFile.string(), systemErrorText(err));
    }
    Fd dir;
    dir.fd = ::open(keyFile.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) (void)::fsync(dir.fd);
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
    if (readKey(file, key_)) return true;
    if (!createIfMissing) return false;
    makePrivateFolder(folder_, file);
    if (createKey(file, key_)) return true;
    if (readKey(file, key_)) return true;  // another instance made it meanwhile
    throw keyError(file);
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
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        blob.data() + kHeaderSize, &cipherSize, reinterpret_cast<const unsigned char*>(password.data()),
        password.size(), reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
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
    if (sodium_base642bin(blob.data(), blob.size(), line.data(), line.size(), nullptr, &blobSize, nullptr,
                          kBase64) != 0)
        return std::nullopt;
    if (blobSize < kHeaderSize + kTagSize || blob[0] != kVersion) return std::nullopt;
    const WipeOnExit wipe{key_};
    if (!loadKey(false)) return std::nullopt;

    const std::string ad = additionalData(blob[0]);
    std::string password(blobSize - kHeaderSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(password.data()), &plainSize, nullptr, blob.data() + kHeaderSize,
            blobSize - kHeaderSize, reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), blob.data() + 1,
            key_.data()) != 0)
        return std::nullopt;
    password.resize(static_cast<std::size_t>(plainSize));
    return password;
}

}  // namespace zelminor
