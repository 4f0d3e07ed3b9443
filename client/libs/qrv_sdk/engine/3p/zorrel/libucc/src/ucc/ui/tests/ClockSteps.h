// Moving the model's test clock: a one-shot timer that says when the clock
// has passed a moment, and the step that moves the clock and waits for
// everything due by then; and counting log lines by their start.
#pragma once

#include <atomic>
#include <string>

#include "TwoLoops.h"
#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/UIClock.h"
#include "ucc/ui/UITimer.h"

namespace ucc_ui_test {

// Fires once when due.
class Sentinel : public UCC::UI::UITimer {
 public:
  explicit Sentinel(UCC::UI::NetClient* client) : UITimer(client, 0) { m_once = true; }
  bool onTimer() override {
    fired = true;
    return false;
  }
  std::atomic<bool> fired{false};
};

// Moves the clock (in manual mode) by ms and returns once every wait due by
// then has run and its work on the chat loop is done. A wait due at the
// same moment as the sentinel's has fired with it.
inline bool advanceClock(TwoLoops& loops, uint32_t ms) {
  RefObj::Ptr sentinel = RefObj::Ptr::adopt(new Sentinel(loops.net()));
  loops.loop.call([&] { sentinel.as<Sentinel>()->start(ms); });
  loops.settle();
  UCC::UI::UIClock::advance(ms);
  if (!eventually([&] { return sentinel.as<Sentinel>()->fired.load(); }))
    return false;
  loops.settle();
  loops.settle();
  return true;
}

inline size_t countPrefix(qrv_test::ScopedCapture& log, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& m : log->messages())
    n += m.rfind(prefix, 0) == 0;
  return n;
}

// Lines that start with prefix, folded repeats included; a line of its own
// first makes the logger report repeats it still holds.
inline size_t countFolded(qrv_test::ScopedCapture& log, const std::string& prefix) {
  static int flushes = 0;
  LOG_DBG("ucc_ui_test: count %d", ++flushes);
  size_t n = 0;
  bool previous = false;
  const std::string repeated = "The previous message repeated ";
  for (const std::string& m : log->messages()) {
    if (m.rfind(prefix, 0) == 0) {
      ++n;
      previous = true;
    } else if (m.rfind(repeated, 0) == 0) {
      if (previous)
        n += std::stoul(m.substr(repeated.size()));
    } else {
      previous = false;
    }
  }
  return n;
}

}  // namespace ucc_ui_test
