// Reading of a preferences document, shared by fromJson and by the save's
// check of the file it is about to replace. Private to this library.
#pragma once

#include <string>
#include <vector>

#include "preferences/Preferences.h"

namespace Controllers {

class DataProtection;

enum class DocumentStatus { ok, parseError, convertError };

// Reads `content` into `out` (which starts from the defaults). With no
// `protection` the protected values are kept as stored. `problems` gets the
// text of each failure (the log line's second half): for a parse error the
// one reason, and `out` keeps its defaults; for a conversion error one per
// value that could not be read, which keeps its default, while `out` holds
// every other value.
DocumentStatus readDocument(const std::string& content, Preferences& out, DataProtection* protection,
                            std::vector<std::string>& problems);

}  // namespace Controllers
