// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks that a statement fails with the program's error and exactly the
// German message the user would see.
#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <string>

#include "text/Error.h"

namespace zelminor::test {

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
                        std::source_location at = std::source_location::current()) {
    const std::string got = errorOf(statement);
    if (got != message)
        ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << "message: " << got << "\n   wanted: " << message;
}

}  // namespace zelminor::test
