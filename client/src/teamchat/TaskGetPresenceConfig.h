// Loads the remote configuration's "presence" section into the preferences
// before a team-chat client connects: the recording links and the chat
// server's address. A failed load leaves the stored values; either way the
// task ends, so that whoever waits on it goes on.
//
// Thread: UI thread only (a job of the UI task list).
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>

#include "async/Job.h"

namespace Update {
class WebConfig;
}
namespace Controllers {
struct Preferences;
}

namespace Team {

class TaskGetPresenceConfig : public async::task<TaskGetPresenceConfig> {
 public:
  // Without a configuration the task ends at its first step.
  TaskGetPresenceConfig(std::shared_ptr<Update::WebConfig> config, Controllers::Preferences* preferences);
  ~TaskGetPresenceConfig();

  bool loaded() const { return loaded_; }

 protected:
  void run() override;

 private:
  void onLoaded(bool ok);

  std::shared_ptr<Update::WebConfig> config_;
  Controllers::Preferences* preferences_;
  boost::signals2::scoped_connection connection_;
  bool done_ = false;
  bool loaded_ = false;
  bool inStep_ = false;
};

}  // namespace Team
