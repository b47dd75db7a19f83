#pragma once
// The message of the Error a call throws, for tables of expected failures.
#include <functional>
#include <string>

#include "text/Error.h"

namespace zelminor::test {

inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace zelminor::test
