// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/TextMeasurer.h"

namespace zelminor {

int FixedWidthMeasurer::textWidth(std::string_view utf8) const {
    int characters = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++characters;  // count lead bytes only
    return characters * perChar_;
}

}  // namespace zelminor
