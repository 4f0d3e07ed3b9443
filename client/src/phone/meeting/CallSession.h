// What the softphone's calls and their hold, mute and recording controllers
// reach of the active meeting session: its attendees, the own attendee's
// hold and mute, the call's recording and its touch tones.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Phone {

struct CallAttendee {
  bool hasAudio = false;
  bool muted = false;
  bool onHold = false;
};

class CallSession {
 public:
  virtual ~CallSession() = default;
  // The attendee with that id; none when the session has no such attendee.
  virtual std::optional<CallAttendee> attendee(uint32_t id) = 0;
  // Puts the own attendee on hold or takes it off.
  virtual void holdSelf(bool hold) = 0;
  // Mutes or unmutes the attendee.
  virtual void setMuted(uint32_t id, bool mute) = 0;
  // The call's recording: none without the session's recording feature.
  virtual std::optional<bool> isRecording() = 0;
  // Each does nothing without the recording feature.
  virtual void startRecording(const std::string& callId, const std::string& number, const std::string& name) = 0;
  virtual void stopRecording() = 0;
  // Sends touch tones when the session's audio call runs; else nothing.
  virtual void sendDTMF(const std::string& digits) = 0;
};

// The active meeting session's; empty while no session is active.
std::shared_ptr<CallSession> activeCallSession();
// Tests: where the session comes from; an empty function restores the SDK's.
void setCallSessionSource(std::function<std::shared_ptr<CallSession>()> source);

}  // namespace Phone
