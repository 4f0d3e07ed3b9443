// The meeting client's screen-sharing controller, in the least form the
// meeting core calls: the screen-sharing engine's agent, the presenter, the
// media start and end and the media's broadcast state. Sharing itself comes
// later; the media steps are only logged for now.
#pragma once

#include <cstdint>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace tb {

class ScreenSharingController : public MeetingControllerBase, public gn::ScreenSharingEngine::Agent {
 public:
  explicit ScreenSharingController(std::shared_ptr<MeetingClient> meetingClient);
  ~ScreenSharingController() override;

  // The empty session id (0) while nobody presents.
  types::SessionId getPresenterId() const { return types::SessionId{0}; }
  void handleScreenSharingMediaStarted();
  void onScreenSharingMediaTerminated();
  void cancelMediaTimer();
  void stopScreenSharing(bool notify);
  void performStartSharingSequence(types::SessionId presenter);
  // Stores the medium's broadcast state and reports it to the screen-sharing
  // delegate.
  void onMediaHoldChanged(uint32_t value, uint32_t flag);
  uint32_t mediaHoldValue() const { return m_holdValue; }
  // The attendee events of the real-time notifications and the attendee
  // operations; only logged for now.
  void onAttendeeDropped(types::SessionId id);
  void onAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags);
  void promoteAsPresenter(types::SessionId id, bool takeControl);
  void promoteAsDirector(types::SessionId id);
  uint32_t mediaHoldFlag() const { return m_holdFlag; }

  // The engine's agent: nothing is shown yet.
  void onGNStreamStarted(uint32_t) override {}
  void onPainterIdChanged(uint32_t) override {}
  void onGNStreamStopped(uint32_t) override {}
  void onStreamData(const void*, uint32_t, uint32_t) override {}
  void onStreamProperty(uint32_t, const void*, uint32_t) override {}
  void onCursor(const gn::ScreenSharingEngine::CursorList&) override {}
  void onScreenImage(const gn::ScreenSharingEngine::ScreenImage&) override {}
  void onPainterChanged(const RefObj::Ptr&) override {}
  void onPainterUpdated() override {}

 private:
  uint32_t m_holdValue = 0;
  uint32_t m_holdFlag = 0;
};

}  // namespace tb
