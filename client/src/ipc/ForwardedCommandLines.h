// The command lines that later starts of the program hand to this one: run
// at once while the program is free, kept in order (a bounded number) while
// a modal box is on display and run once the program is free again, turned
// away while it is busy otherwise or closing. Each sender is answered which
// of these happened (IPC::UniqueInstance's answers).
//
// Thread: UI thread only; the hooks are called there.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "ipc/MessageQueueListener.h"

namespace IPC {

class ForwardedCommandLines {
 public:
  static constexpr size_t kMaxKept = 8;

  struct Hooks {
    // The program turns command lines away now.
    std::function<bool()> busy;
    // It is busy because of a modal box, which the user will close: command
    // lines wait for that.
    std::function<bool()> boxShown;
    // Carries one command line out.
    std::function<void(const std::string& text)> run;
  };

  explicit ForwardedCommandLines(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Runs, keeps or turns away one command line and answers its sender (an
  // empty answer is not called).
  void take(const std::string& text, const Answer& answer);
  // Runs the kept command lines in order while the program stays free; call
  // it when the program's state changes. A command line that makes the
  // program busy again leaves the rest kept.
  void runKept();
  size_t kept() const { return kept_.size(); }
  // The program is closing: the kept command lines are dropped (logged) and
  // every later one is turned away, until reopen (a close the user called
  // off).
  void close();
  void reopen();
  bool closed() const { return closed_; }

 private:
  Hooks hooks_;
  std::deque<std::string> kept_;
  bool running_ = false;  // runKept is on the stack
  bool closed_ = false;
};

}  // namespace IPC
