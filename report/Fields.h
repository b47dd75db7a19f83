// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splitting a report line into its ";"-separated fields.
#include <string>
#include <string_view>
#include <vector>

namespace zelminor {

// Splits line into fields. Only ";" separates; nothing is trimmed; an empty
// line has no fields. A double quote opens a quoted field only as a field's
// first character; inside, "" stands for one quote and ";" is text; text after
// the closing quote up to the next ";" is a field of its own.
// The views point into line or into scratch (for unquoted text of quoted
// fields); both must outlive the result. fields and scratch are reused.
void splitFields(std::string_view line, std::vector<std::string_view>& fields, std::string& scratch);

}  // namespace zelminor
