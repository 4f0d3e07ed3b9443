// Turns text lines into commands with a prompt: the first word names the
// command, the others are its arguments. A command may answer later (busy):
// lines that arrive meanwhile wait in order.
//
// Threads: runs on its stream's loop; postResult is the one call for other
// threads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/StrRef.h"
#include "common/TxtProtocol.h"
#include "common/Words.h"

namespace Protocols {

class CmdlProtocol : public TxtProtocol {
 public:
  using Args = std::vector<Utils::StrRef>;

  explicit CmdlProtocol(uint32_t maxCommandSize);

  void onConnected(ASIO::IOStream* stream) override;
  // After quit the stream's errors are no longer reported.
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
  bool applyLine(char* text, uint32_t length) override;
  virtual void onCommand(const Utils::StrRef& command, const Args& args);
  // Runs one line; a failing command is answered "ERROR: ...".
  virtual void onCommandLine(const char* text, uint32_t length);
  virtual void printHelp();

  // Marks the console on the stream busy with a command that answers later.
  static void setBusy(ASIO::IOStream& stream);
  // From any thread: ends the busy command with its answer (empty for none).
  static void postResult(const std::shared_ptr<ASIO::IOStream>& stream, std::string text);
  void onResult(const std::string& text);

  const std::string& getPrompt() const { return m_prompt; }
  bool isBusy() const { return m_busy; }

 protected:
  void sendPrompt();

  std::string m_commandLine;  // the current line as typed
  std::string m_splitLine;    // its copy split in place; m_words point into it
  std::string m_prompt = "cmd> ";
  Utils::WordList m_wordList;
  Args m_words;
  bool m_quit = false;
  bool m_busy = false;
  std::deque<std::string> m_queued;  // lines received while busy
};

}  // namespace Protocols
