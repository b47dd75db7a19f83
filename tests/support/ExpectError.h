#pragma once
// Checks that a statement fails with the program's error and exactly the
// German message the user would see.
#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <string>

#include "text/Error.h"

namespace zelminor::test {

inline void expectError(const std::function<void()>& statement, const std::string& message,
                        std::source_location at = std::source_location::current()) {
    try {
        statement();
    } catch (const Error& e) {
        if (e.what() != message)
            ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
                << "message: " << e.what() << "\n   wanted: " << message;
        return;
    }
    ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << "no error; wanted: " << message;
}

}  // namespace zelminor::test
