// Turns one command line into a CommandLineOptions record.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "commandline/CommandLineOptions.h"

namespace CMD {

// Links are rewritten into options, the text is split into words by the
// Windows rules, the words are parsed against the option table, every
// option's value handler runs in the order of the options' keys, and the
// combination is validated into a mode, an action kind and a status.
//
// Thread: any, one parse at a time per parser; the program uses it on the UI
// thread only.
class CommandLineParser {
 public:
  // out receives the help text and the handlers' messages, err the options
  // library's errors. Both must outlive the parser.
  CommandLineParser(std::ostream& out, std::ostream& err);

  // Called with every "--sbc" value while its handler runs.
  std::function<void(const std::string&)> onSbc;

  // Resets options and fills it from text. Answers whether the help text was
  // written (which ends the run before validation).
  bool parse(const std::string& text, CommandLineOptions& options) const;

  // The usage text with the options of an ordinary command line or of a
  // "quorvane://" link.
  void writeHelp(bool productLink) const;

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace CMD
