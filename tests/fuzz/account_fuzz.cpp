// SPDX-License-Identifier: GPL-3.0-or-later
// LoadAccount on arbitrary account-file bytes, and unprotect on each of its
// lines. A text unprotect accepts must be one protect made with the key; a
// password must survive protect and unprotect unchanged, or protect refuse it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountFile.h"
#include "account/PasswordProtection.h"
#include "text/Error.h"
#include "text/TextFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Setup {
    std::filesystem::path appDir = zelminor::fuzz::scratchFolder() / "app";
    zelminor::PasswordProtection protection{zelminor::fuzz::scratchFolder() / "key"};
    Setup() {
        std::filesystem::create_directories(appDir / "acc_safe");
        (void)protection.protect("");  // makes the key
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto network = size > 0 && (data[0] & 1) ? zelminor::Network::Adcell : zelminor::Network::Superclix;

    zelminor::fuzz::writeFile(zelminor::accountFilePath(setup.appDir, network), bytes);
    std::optional<zelminor::Account> account;
    try {
        account = zelminor::LoadAccount(setup.appDir, network, setup.protection);
    } catch (const zelminor::Error&) {
        // Only a line beyond 64 KiB makes a readable file an error.
        if (size <= 64 * 1024) zelminor::fuzz::fail("a small account file was refused");
        return 0;
    }
    if (!account) zelminor::fuzz::fail("an existing account file gave no account");

    // The input as lines of text, each one a candidate protected value.
    for (const std::string& line : zelminor::splitLines(std::string(bytes))) {
        if (const auto password = setup.protection.unprotect(line)) {
            if (setup.protection.unprotect(setup.protection.protect(*password)) != password)
                zelminor::fuzz::fail("accepted value does not survive protect", line);
        }
    }
    const std::string password(bytes);
    std::string line;
    try {
        line = setup.protection.protect(password);
    } catch (const zelminor::Error&) {
        if (password.size() < 48000) zelminor::fuzz::fail("protect refused a password of ordinary length");
        return 0;  // too long to be read back, and so refused
    }
    if (setup.protection.unprotect(line) != password)
        zelminor::fuzz::fail("password changed by protect and unprotect", password);
    return 0;
}
