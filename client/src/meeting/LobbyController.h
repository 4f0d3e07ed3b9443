// The participant's meeting lobby. Until the lobby is built: it keeps what
// it was started with and whether it is shown.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

class LobbyController : public std::enable_shared_from_this<LobbyController> {
 public:
  // Starts the lobby for a meeting: the subscription, the host flag and the
  // meeting's PIN.
  void start(std::shared_ptr<web::Subscription> subscription, bool host, const std::string& pin);
  void stop();
  bool started() const { return started_; }
  bool shown() const;
  // Emits shownChanged when the value changes.
  void setShown(bool shown, bool flag = false);
  // The meeting moves to the proxy window: the lobby goes on without audio.
  void continueWithoutAudio();
  int continueWithoutAudioRequests = 0;

  boost::signals2::signal<void(bool)> shownChanged;

 private:
  std::shared_ptr<web::Subscription> subscription_;
  bool host_ = false;
  std::string pin_;
  bool started_ = false;
  bool shown_ = false;
};

}  // namespace Meeting
