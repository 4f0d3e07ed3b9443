// Masking of secret values in command lines that go to the log.
#pragma once

#include <string>

namespace CMD {

// The command line as the parser reads it (a link rewritten and
// percent-decoded, words split by the same rules and joined with single
// blanks), with the value of every password, token and credential option
// replaced by asterisks; the options themselves stay visible.
std::string maskSecrets(const std::string& commandLine);

}  // namespace CMD
