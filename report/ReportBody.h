#pragma once
// Storing a downloaded report body as the program's report file.
#include <filesystem>

#include "http/HttpClient.h"

namespace zelminor {

struct StoreOptions {
    bool removeQuestionMarks = false;  // the Adcell report drops every "?"
};

// Writes the body's text, up to its first NUL, as a Windows-1252 file without
// byte-order mark (characters the code page lacks become "?"), atomically.
// Converts straight from the body's bytes, without a full text copy.
void storeReportBody(const HttpBody& body, const std::filesystem::path& file, StoreOptions options = {});

}  // namespace zelminor
