// Masking of secret values in command lines that go to the log.
#pragma once

#include <string>
#include <vector>

namespace CMD {

// The words with the value of every password, token and credential option
// replaced by asterisks; the options themselves stay visible. Covers the
// separate-word, "--option=value" and attached short-option forms, the
// several values of --identity / -i, and the command line carried by a
// "quorvane://" link (which is shown decoded).
std::vector<std::string> maskSecretWords(const std::vector<std::string>& words);

// The same for a command line joined with single blanks.
std::string maskSecrets(const std::string& commandLine);

}  // namespace CMD
