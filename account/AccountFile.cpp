// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AccountFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "text/Error.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {
constexpr std::size_t kMaxLine = 64 * 1024;
const std::filesystem::path kAccountFolder{"acc_safe"};
}  // namespace

std::filesystem::path accountFilePath(const std::filesystem::path& appDir, Network network) {
    return appDir / kAccountFolder / networkInfo(network).accountFile;
}

void checkUserName(std::string_view user) {
    if (user.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Error("Der Benutzername enthält einen Zeilenumbruch oder ein Nullzeichen. Bitte den Benutzernamen "
                    "ohne diese Zeichen eingeben.");
}

void SaveAccount(const std::filesystem::path& appDir, Network network, const Account& account,
                 PasswordProtection& protection) {
    checkUserName(account.user);  // the file never gains a line
    ensureFolder(appDir / kAccountFolder);
    // The file names the account, so it is the user's alone. Opened before the
    // password is protected so that an unwritable folder reports the file.
    AtomicFile file(accountFilePath(appDir, network), 0600);
    std::string protectedLine = protection.protect(account.password);
    file.writeText(account.user);
    file.writeBytes("\r\n");
    file.writeBytes(protectedLine);
    file.writeBytes("\r\n");
    file.commit();
}

std::optional<Account> LoadAccount(const std::filesystem::path& appDir, Network network,
                                   PasswordProtection& protection) {
    const std::filesystem::path path = accountFilePath(appDir, network);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw fileOpenError(path.string(), systemErrorText(errno));
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;  // a folder of that name is no account file

    Account account;
    std::string secondLine;
    int lines = 0;
    try {
        // Two lines at most are read, each far longer than any user name or
        // protected password may be: a damaged file costs neither time nor memory.
        readTextLines(
            path,
            [&](std::string_view line) {
                if (lines == 0) account.user = line;
                else secondLine = line;
                ++lines;
            },
            2, kMaxLine);
    } catch (const LineTooLong&) {
        throw Error("Die Kontodatei „" + path.string() + "“ ist beschädigt: eine Zeile ist länger als 64 KiB.");
    }
    if (auto password = protection.unprotect(secondLine)) {
        account.password = std::move(*password);
    } else {
        account.password = std::move(secondLine);  // written in clear; the next save protects it
    }
    return account;
}

}  // namespace zelminor
