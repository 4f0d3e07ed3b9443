// Reading of a preferences document, shared by fromJson and by the save's
// check of the file it is about to replace. Private to this library.
#pragma once

#include <string>

#include "preferences/Preferences.h"

namespace Controllers {

class DataProtection;

enum class DocumentStatus { ok, parseError, convertError };

// Reads `content` into `out` (which starts from the defaults). With no
// `protection` the protected values are kept as stored. On failure `error`
// holds the text of the log line's second half and `out` is undefined.
DocumentStatus readDocument(const std::string& content, Preferences& out,
                            DataProtection* protection, std::string& error);

}  // namespace Controllers
