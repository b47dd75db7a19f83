// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last account used per network, in "acc_safe" beside the executable:
// line 1 the user name, line 2 the protected password.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "report/Network.h"
#include "PasswordProtection.h"

namespace zelminor {

struct Account {
    std::string user;
    std::string password;
};

std::filesystem::path accountFilePath(const std::filesystem::path& appDir, Network network);

// Throws Error when the user name holds a line break or NUL: the account
// file keeps it on one line, so such a name could not be read back.
void checkUserName(std::string_view user);

// Creates "acc_safe" if missing and replaces the network's file, mode 0600.
// Throws fileCreateError when the file can't be written (the old one stays),
// or Error when the password key can't be made or read or the password is
// too long to be read back.
void SaveAccount(const std::filesystem::path& appDir, Network network, const Account& account,
                 PasswordProtection& protection);

// The stored account, or nothing when the network has no file (or a folder
// stands in its place). A missing second line is an empty password; a second
// line that is not a protected value is taken as the password in clear text.
// Throws fileOpenError when the file exists but can't be read, and Error when
// one of its two lines is longer than 64 KiB (the file stays as it is).
std::optional<Account> LoadAccount(const std::filesystem::path& appDir, Network network,
                                   PasswordProtection& protection);

}  // namespace zelminor
