// The worker thread of team chat.
#pragma once

#include "common/Processor.h"

namespace Team {

// Made on first use and named after teamWorkerName; stopped with waiting and
// deleted at the controllers' tear-down. instance() and destroyInstance() run
// on the UI thread.
class TeamClientThread : public ASIO::Processor {
 public:
  static TeamClientThread* instance();
  // Stops the thread, waits for it and deletes it; a later instance() makes
  // a new one.
  static void destroyInstance();
  static bool exists();

 private:
  explicit TeamClientThread(const std::string& name);
};

}  // namespace Team
