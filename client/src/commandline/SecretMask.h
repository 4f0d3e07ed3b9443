// Masking of secret values in command lines that go to the log.
#pragma once

#include <string>

namespace CMD {

// The command line as the parser reads it (a link rewritten and
// percent-decoded, words split by the same rules and joined with single
// blanks), with the value of every password, token and credential option
// replaced by asterisks; the options themselves stay visible.
// Secrets in a link's query ("?pwd=...", "&token=...") are masked the same
// way, wherever the link stands in the command line.
std::string maskSecrets(const std::string& commandLine);

// The largest part of a command line that goes into one log line.
constexpr size_t kLoggedCommandLineBytes = 4096;

// A command line as it may be logged: ill-formed UTF-8 replaced by U+FFFD,
// secrets masked, and a text longer than kLoggedCommandLineBytes cut at a
// character boundary with a note of the bytes left out.
std::string commandLineForLog(const std::string& commandLine);

}  // namespace CMD
