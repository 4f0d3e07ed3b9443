// The command line: the program's own arguments, command lines forwarded by
// later instances, and links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commandline/CommandLineOptions.h"

namespace CMD {

// Thread: UI thread only.
class CommandLineProcessor : public std::enable_shared_from_this<CommandLineProcessor> {
 public:
  void start();
  void stop();
  // The program's arguments, the program path first.
  void parse(const std::vector<std::string>& arguments);
  // A command line forwarded by a later instance (untrusted), or a link.
  void parse(const std::string& text);
  void execute();

  const CommandLineOptions& options() const { return options_; }

 private:
  CommandLineOptions options_;
};

}  // namespace CMD
