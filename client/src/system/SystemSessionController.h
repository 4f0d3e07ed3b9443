// The system-session controller: the sleep guard while a meeting has attendees.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Controllers {

class SystemSessionController : public std::enable_shared_from_this<SystemSessionController> {
 public:
  void start();
  void stop();
  void onMeetingActive(bool active);
  bool meetingActive() const;

 private:
  bool meetingActive_ = false;
};

}  // namespace Controllers
