#pragma once
// Protects stored passwords with a key that belongs to the user: a random
// 32-byte key in the user's private configuration folder, created on first
// use. Another user can't read the key and so can't read the passwords.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelminor {

class PasswordProtection {
public:
    // keyFolder: where the key lives; defaultKeyFolder() in the program.
    explicit PasswordProtection(std::filesystem::path keyFolder);

    // $XDG_CONFIG_HOME/ostrivane-zelminor, else ~/.config/ostrivane-zelminor.
    static std::filesystem::path defaultKeyFolder();

    // One line of Base64. Creates the key if there is none yet.
    std::string protect(std::string_view password);
    // The password, or nothing when the text is not a value protect() made
    // with this user's key (a clear-text password, say).
    std::optional<std::string> unprotect(std::string_view line);

private:
    const std::string& key(bool createIfMissing);
    std::filesystem::path folder_;
    std::string key_;
};

}  // namespace zelminor
