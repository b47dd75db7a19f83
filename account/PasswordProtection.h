// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protects stored passwords with a key that belongs to the user: a random
// 32-byte key in the user's private configuration folder, created on first
// use. Another user can't read the key and so can't read the passwords, and a
// copy of the program's folder on another account reveals nothing.
//
// Layer account/: the account files per network and this protection of
// their passwords (libsodium). It uses report/ (the network table) and the
// layers below; run/ and above use it. No Qt.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelminor {

class PasswordProtection {
public:
    // keyFolder: where the key lives; defaultKeyFolder() in the program.
    explicit PasswordProtection(std::filesystem::path keyFolder);
    ~PasswordProtection();  // wipes the key from memory
    PasswordProtection(const PasswordProtection&) = delete;
    PasswordProtection& operator=(const PasswordProtection&) = delete;

    // $XDG_CONFIG_HOME/ostrivane-zelminor, else ~/.config/ostrivane-zelminor.
    static std::filesystem::path defaultKeyFolder();
    // The key's file inside the key folder.
    std::filesystem::path keyFile() const;

    // One line of Base64. Creates the key if there is none yet. Throws Error
    // when the key can't be created, or exists but is unreadable or damaged,
    // and for a password too long to be read back (beyond about 48 KiB).
    std::string protect(std::string_view password);
    // The password, or nothing when the text is not a value protect() made
    // with this user's key (a clear-text password, say). Never creates a key;
    // throws Error for an unreadable or damaged key file.
    std::optional<std::string> unprotect(std::string_view line);

    static constexpr std::size_t kKeySize = 32;

private:
    // Reads the key into key_; false when there is none and none was asked for.
    bool loadKey(bool createIfMissing);
    std::filesystem::path folder_;
    std::array<unsigned char, kKeySize> key_{};  // filled only during one operation
};

}  // namespace zelminor
