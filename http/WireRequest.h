// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request's bytes as they go on the wire: 7-bit ASCII, the path's
// backslashes as slashes, the Host header with its port where not the
// default. (Inside http/ only.)
#include <string>

#include "http/Url.h"

namespace zelminor {

std::string wireTarget(const std::string& target);
std::string asciiOnly(std::string s);
std::string hostHeader(const ParsedUrl& url);

}  // namespace zelminor
