// The notices of a conference's state that the user is told about on the
// desktop: Q&A started or over, muted or unmuted by the host. The meeting's
// audio controller reports changes and publishes; the notification queue
// then takes the notice from here. Once finished it yields nothing.
// Thread: UI thread only.
#pragma once

#include <memory>

#include "notifications/Notification.h"

namespace Meeting {

class SessionStateSummary : public Notifications::Source,
                            public std::enable_shared_from_this<SessionStateSummary> {
 public:
  void qaChanged(bool on) {
    qaModeChanged = true;
    qaMode = on;
  }
  void hostMuteChange(bool muted) {
    hostMuteChanged = true;
    hostMuted = muted;
  }
  // Hands the summary to the notification controller.
  void publish();
  void finish() { finished = true; }

  // The pending notice, Q&A first; clears what it reports. Q&A notices are
  // not for hosts, and neither kind for a user in a breakout room.
  std::shared_ptr<Notifications::Notification> next() override;

  bool qaModeChanged = false;
  bool qaMode = false;
  bool hostMuteChanged = false;
  bool hostMuted = false;
  bool finished = false;
};

}  // namespace Meeting
