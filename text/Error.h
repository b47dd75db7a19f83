// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one exception type of the program. Its message is the German text the
// user sees in the window's error box.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelminor {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The user asked to stop. Callers tell it from every other failure: the run
// ends like any failure of its step, but no error box is shown.
class Cancelled : public Error {
public:
    Cancelled() : Error("Der Vorgang wurde abgebrochen.") {}
};

// The program's fixed messages, with their placeholders filled in.
Error fileOpenError(std::string_view path, std::string_view reason);    // Datei %s kann nicht geöffnet werden. %s
Error fileCreateError(std::string_view path, std::string_view reason);  // Datei "%s" kann nicht erstellt werden. %s
Error listIndexError(long long index);                                  // Listenindex überschreitet das Maximum (%d)
Error floatError(std::string_view text);                                // '%s' ist kein gültiger Gleitkommawert
Error dateError(std::string_view text);                                 // ''%s'' ist kein gültiges Datum

// The operating system's reason for an errno value, in German where we know
// the usual ones, otherwise the C library's text.
std::string systemErrorText(int errnoValue);

}  // namespace zelminor
