// The screen-sharing feature. It keeps no screen-sharing state: each
// operation logs its "[SDK][API][ScreenSharing]" line where it has one and
// goes to the session once; with the session gone it answers its neutral
// value (false, the invalid id 0, the empty painter) without calling.
#pragma once

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb::meeting {

class MeetingScreenSharingFeatureImpl : public MeetingFeatureImpl<MeetingScreenSharingFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;

  void setScreenMode() override;
  void setWhiteboardMode() override;
  bool isScreenMode() override;
  bool isWhiteboardMode() override;
  void setWhiteboardSize(int32_t width, int32_t height) override;
  void setRemoteWhiteboardAllowed(bool allowed) override;
  bool isRemoteWhiteboardAllowed() override;
  void requestWhiteboardAction(types::SessionId presenter, types::WhiteboardAction action) override;
  void requestPainter(types::SessionId attendee) override;
  RefObj::Ptr getPainter() override;
  bool startPresenting(bool force) override;
  void startWatching() override;
  bool isPresenter() override;
  bool isScreenSharingEnabled() override;
  bool stopWatching() override;
  bool stop() override;
  bool hasPresenter() override;
  types::SessionId getPresenterId(int32_t room, const std::vector<types::SessionId>& skip) override;
  types::SessionId getPresenterId() override;
  void togglePause() override;
  bool isScreenSharingPaused() override;
  void toggleSuspended() override;
  void setDesktopSharingEnabled(bool enabled) override;
  bool isDesktopSharingEnabled() override;
  void updateDisplayConfiguration() override;
  void setCapturingEnabled(bool enabled) override;
  bool getCapturingEnable() override;
  void promoteAsPresenter(types::SessionId attendee) override;
  void promoteAsPresenterAndTakeControl(types::SessionId attendee) override;
  int32_t getPromotionState() override;
  void cancelPresenterPromotion() override;
  void stopPresenterPromotion() override;
  void takeBackPresenting() override;
  void stopPresenter() override;
  types::SessionId getPromotedId() override;
  void directorRequest(types::SessionId toWhom) override;
  bool isDirector() override;
  types::SessionId getDirectorId() override;
  void directorPromote(types::SessionId toWhom) override;
  void directorPromoteStatus(types::SessionId toWhom, uint32_t status) override;
  void sendDirectorKeyboardData(types::SessionId toWhom, const std::string& characters, int32_t keyCode, bool keyDown,
                                bool autoRepeat, uint32_t modifiers) override;
  void sendDirectorMouseData(types::SessionId toWhom, int32_t eventType, int32_t button, int32_t clickCount, int32_t x,
                             int32_t y, uint32_t flags) override;
  void sendDirectorScrollWheelData(types::SessionId toWhom, int32_t value, int32_t delta, uint32_t flags) override;
  void sendDirectorClipboardContent(types::SessionId toWhom) override;
  void directorCancelRemoteControl(types::SessionId attendee) override;
  void presenterTakeControl(types::SessionId attendee) override;
  void presenterReleaseControl(types::SessionId attendee) override;
  bool isBroadcaster(types::SessionId attendee) override;

 private:
  // Runs f on the session when it is still there; answers neutral else.
  template <class R, class F>
  R withSession(R neutral, F f);
  template <class F>
  void withSession(F f);
};

}  // namespace tb::meeting
