// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that a statement fails with the program's error and exactly the
// German message the user would see.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

#include "text/Error.h"

namespace zelminor::test {

// Where the check was written. clang 14 has libstdc++'s <source_location>
// header but not the builtin behind it, so it gets the older builtins.
#ifdef __cpp_lib_source_location
using CallSite = std::source_location;
#else
class CallSite {
public:
    static CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return CallSite(file, line);
    }
    const char* file_name() const { return file_; }
    unsigned line() const { return line_; }

private:
    CallSite(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};
#endif

// The message of the Error a call throws, for tables of expected failures.
inline std::string errorOf(const std::function<void()>& statement) {
    try {
        statement();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

inline void expectError(const std::function<void()>& statement, const std::string& message,
                        CallSite at = CallSite::current()) {
    const std::string got = errorOf(statement);
    if (got != message)
        ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << "message: " << got << "\n   wanted: " << message;
}

}  // namespace zelminor::test
