// The script objects of a softphone call: "IncomingCall", the call that rings,
// answered or declined through the softphone controller; "CurrentCall", the
// call in progress, whose toggles, touch tones and states go to the softphone
// call the meeting controller runs at the moment of each call. Each holds its
// call only for the running time, names, flags and direction; nothing else is
// kept.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Phone {
class Call;
class IncomingCall;
}  // namespace Phone

namespace OM {

class IncomingCall : public sciter::om::asset<IncomingCall> {
 public:
  explicit IncomingCall(std::shared_ptr<::Phone::IncomingCall> call) : call_(std::move(call)) {}

  bool accept(int32_t mode);
  bool decline();
  bool isSilent();
  bool isBlocked();
  uie::Value options();
  uie::Value names();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~IncomingCall() override = default;

 private:
  const std::shared_ptr<::Phone::IncomingCall> call_;
};

class CurrentCall : public sciter::om::asset<CurrentCall> {
 public:
  explicit CurrentCall(std::shared_ptr<::Phone::Call> call) : call_(std::move(call)) {}

  void toggleMute();
  void toggleHold();
  void toggleRecording();
  void meet();
  void sendDTMFCommand(std::string digits);
  std::string duration();
  bool isStarted();
  // Both sides have audio: the call has connected.
  bool isConnected();
  bool isIncoming();
  bool isOutgoing();
  // Undefined while no softphone call runs.
  uie::Value muteState();
  uie::Value holdState();
  uie::Value recordingState();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~CurrentCall() override = default;

 private:
  int32_t direction() const;

  const std::shared_ptr<::Phone::Call> call_;
};

}  // namespace OM
