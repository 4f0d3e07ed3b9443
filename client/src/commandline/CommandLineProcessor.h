// The command line: the program's own arguments, command lines forwarded by
// later instances, and links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uiwindows/UIWindowsControllerListener.h"

namespace CMD {

// Both kinds of command line go through the same parse: a forwarded text is
// split into words and then treated exactly like the program's own words.
//
// Thread: UI thread only.
class CommandLineProcessor : public std::enable_shared_from_this<CommandLineProcessor>,
                             public ::Controllers::UIWindowsControllerListener {
 public:
  // A pending action continues once the main window has opened.
  using ::Controllers::UIWindowsControllerListener::onWindowOpened;
  void onWindowOpened(const std::string& windowId) override;

  void start();
  void stop();
  // The program's arguments, the program path first.
  bool parse(const std::vector<std::string>& arguments);
  // A command line forwarded by a later instance (untrusted).
  bool parse(const std::string& text);
  void execute();

  // The words of the last parse, without the program path.
  const std::vector<std::string>& words() const { return words_; }

 private:
  bool parseWords(std::vector<std::string> words);

  std::string programPath_;
  std::vector<std::string> words_;
};

}  // namespace CMD
