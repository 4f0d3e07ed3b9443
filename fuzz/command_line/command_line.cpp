// Command lines as a later instance forwards them: the form they are logged
// in, and the words they split into, which joining must give back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandline/CommandLineText.h"
#include "commandline/SecretMask.h"
#include "support/QuietLog.h"
#include "utils/TextUtils.h"

namespace fuzz_command_line {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);

  // What reaches the log is well-formed UTF-8 and never much over 4 KB.
  const std::string logged = CMD::commandLineForLog(text);
  if (Utils::replaceInvalidUtf8(logged) != logged) std::abort();
  if (logged.size() > CMD::kLoggedCommandLineBytes + 64) std::abort();

  // Joined words split back into the same words; a link keeps its blanks as
  // word breaks on purpose, so lines with one are left out.
  const std::vector<std::string> words = CMD::splitWinCommandLine(text);
  bool link = false;
  for (const std::string& w : words)
    if (CMD::quoteWinArgument(w) == w && w.find_first_of(" \t\n\v\f\r\"") != std::string::npos) link = true;
  if (!link && CMD::splitWinCommandLine(CMD::joinWinArguments(words)) != words) std::abort();
  return 0;
}

}  // namespace fuzz_command_line
