// A command line, as a later instance forwards it or a link hands it over,
// read into the option record:
// links rewritten, words split, options parsed and validated into a record,
// and the secrets masked for the log line that shows it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "commandline/CommandLineOptions.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineText.h"
#include "commandline/SecretMask.h"
#include "support/QuietLog.h"

namespace fuzz_command_line_options {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)CMD::maskSecrets(text);
  const CMD::RewrittenText rewritten = CMD::rewriteLinks(text);
  (void)CMD::splitWinCommandLine(rewritten.optionText);
  (void)CMD::cleanName(text);
  (void)CMD::isValidEmail(text);
  (void)CMD::isValidLogin(text);

  std::ostringstream out, err;
  CMD::CommandLineParser parser(out, err);
  parser.onSbc = [](const std::string&) {};
  CMD::CommandLineOptions options;
  (void)parser.parse(text, options);
  return 0;
}

}  // namespace fuzz_command_line_options
