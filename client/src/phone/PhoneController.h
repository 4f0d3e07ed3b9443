// Softphone control; owns the worker "PHONE".
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "common/Processor.h"

namespace Controllers {
class UIHost;
}
namespace Phone {
class PhoneClient;
class Resources;

// A softphone call.
class Call {
 public:
  virtual ~Call() = default;
};
}

namespace Phone {

class PhoneController : public std::enable_shared_from_this<PhoneController> {
 public:
  PhoneController();
  ~PhoneController();
  void start(const std::shared_ptr<::Controllers::UIHost>& uiHost);
  void stop();
  void resetPhoneClient(bool create);
  std::shared_ptr<PhoneClient> phoneClient() const;
  // The three phone lists and the playback controller; made with the controller.
  std::shared_ptr<Resources> getResources() const { return resources_; }

  struct State {
    bool phoneEnabled = false;
    bool ready = false;
    bool connecting = false;
    bool smsEnabled = false;
    bool currentCall = false;
  };
  State state() const { return state_; }
  bool isReady() const { return state_.ready; }
  std::shared_ptr<Call> currentCall() const { return currentCall_; }
  // Opens the dial pad with the number.
  void showDialer(const std::string& number);

  // Until the softphone is built: whoever drives the stand-in sets these; the
  // two setters raise the signals.
  void setEnabled(bool enabled);
  void setReady(bool ready);
  // Until the softphone is built: the stand-in's driver sets the state; every
  // change emits stateChanged.
  void setState(const State& state);
  // Stops and releases the ringing tone of an incoming call.
  void stopRinging();
  int stopRingingRequests = 0;
  void setCurrentCall(std::shared_ptr<Call> call) { currentCall_ = std::move(call); }
  std::string lastDialerNumber;

  boost::signals2::signal<void(bool)> phoneEnabledChanged;
  boost::signals2::signal<void(bool)> phoneReadyChanged;
  // Emitted after every change of the state record.
  boost::signals2::signal<void()> stateChanged;

 private:
  ASIO::Processor worker_{"PHONE"};
  std::shared_ptr<PhoneClient> phoneClient_;
  std::shared_ptr<Resources> resources_;
  State state_;
  std::shared_ptr<Call> currentCall_;
};

}  // namespace Phone
