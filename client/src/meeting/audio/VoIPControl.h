// What meeting audio asks of the SDK session's VoIP feature: start and stop
// computer audio, whether its call is active, and the soft mute. The lookup
// answers the current session's feature, or null without a session.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Meeting {

class VoIPControl {
 public:
  virtual ~VoIPControl() = default;
  // False when the request could not be handed to the session at all.
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool isVoIPCallActive() = 0;
  // 0 none, 1 the microphone only, 2 the shared sound only.
  virtual void setSoftMuteMode(uint32_t mode) = 0;
  // The computer's sound mixed into the call, and its pause.
  virtual void setSoundSharingEnabled(bool enabled) { (void)enabled; }
  virtual void setSoundSharingPaused(bool paused) { (void)paused; }
};

using VoIPControlLookup = std::function<std::shared_ptr<VoIPControl>()>;

// The current session's VoIP feature, or null.
std::shared_ptr<VoIPControl> voipControl();
// Tests: where the feature comes from; an empty lookup restores the
// session's own feature.
void setVoIPControlLookup(VoIPControlLookup lookup);

}  // namespace Meeting
