// The dial-out of the local user for the current meeting. Until it is
// built: made from the subscription and host flag, stopped at the end; it
// already carries the state and the signals its listeners follow.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <optional>
#include <string>

#include "ui/WithStateChangedSignal.h"

namespace web {
struct Subscription;
}

namespace Meeting {

// 0 requested, 1 call started, 2 start failed, 3 call complete.
enum class DialoutCallStatus : int32_t { requested = 0, started = 1, startFailed = 2, complete = 3 };

class DialoutController : public std::enable_shared_from_this<DialoutController>,
                          public Controllers::WithStateChangedSignal {
 public:
  struct State {
    bool progress = false;
    // A dial-out to the user's own phone is under way.
    bool dialout_progress = false;
    std::string error;
  };
  // One dial-out to the user's phone: the number the call comes from.
  struct Request {
    std::string fromNumber;
  };

  DialoutController(std::shared_ptr<web::Subscription> subscription, bool host)
      : Controllers::WithStateChangedSignal("dialout-change"), subscription(std::move(subscription)), host(host) {}
  void stop() { stopped = true; }

  const std::shared_ptr<web::Subscription> subscription;
  const bool host;
  bool stopped = false;
  State state;
  std::optional<Request> activeRequest;
  std::optional<Request> pendingRequest;
  // (invitation flag, status) of every change of a call.
  boost::signals2::signal<void(bool, DialoutCallStatus)> callStatusChanged;
};

}  // namespace Meeting
