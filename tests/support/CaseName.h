// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows of case tables carry a unique `name`: a failure then names its row
// instead of dumping the row's bytes, and parameterised tests are named by it.
// Bring PrintTo into the table's namespace with `using test::PrintTo;`.
#include <ostream>
#include <string>

namespace zelminor::test {

template <typename Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace zelminor::test
