// The SDK's screen-sharing feature as the sharing controllers drive it:
// every call is recorded by name; the questions answer the plain fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meetingclient/MeetingFeatures.h"

namespace qrv_test {

// Calls whose order or arguments matter are appended to `calls` as one string, the method's name
// followed by its arguments with spaces between. Others only bump a counter, fill a list of their
// own or do nothing. The public fields steer the answers, and recording a call rarely changes
// them, so a test sets the state it wants the controllers to see.
class FakeScreenSharingFeature : public tb::meeting::MeetingScreenSharingFeature {
 public:
  using SessionId = tb::types::SessionId;

  // Both answers are null, so code driven through this fake has to manage without a session or
  // configuration.
  tb::meeting::MeetingSession* session() override { return nullptr; }
  tb::meeting::MeetingConfiguration* configuration() override { return nullptr; }

  // One flag backs both modes, so exactly one of the two questions below is true at a time; the
  // fake starts in screen mode.
  void setScreenMode() override { record("setScreenMode"); screenMode = true; }
  void setWhiteboardMode() override { record("setWhiteboardMode"); screenMode = false; }
  bool isScreenMode() override { return screenMode; }
  bool isWhiteboardMode() override { return !screenMode; }
  // Sizes go to their own list rather than to `calls`, and a repeated size is kept as a second
  // entry.
  void setWhiteboardSize(int32_t w, int32_t h) override { whiteboardSizes.push_back({w, h}); }
  // What is sent does not feed the question below: that one answers `remoteAllowed`, which only
  // the test changes.
  void setRemoteWhiteboardAllowed(bool allowed) override { remoteAllowedSent.push_back(allowed); }
  bool isRemoteWhiteboardAllowed() override { return remoteAllowed; }
  void requestWhiteboardAction(SessionId presenter, tb::types::WhiteboardAction action) override {
    // The action is written as its number: presenter 7 with an action of value 2 gives
    // "requestWhiteboardAction 7 2".
    record("requestWhiteboardAction " + std::to_string(presenter.value) + " " + std::to_string(int(action)));
  }
  void requestPainter(SessionId) override { ++painterRequests; }
  RefObj::Ptr getPainter() override { return {}; }
  // Reports success but leaves `presenter` and `hasPresenterFlag` alone; a test that needs the
  // session to look presented sets them itself.
  bool startPresenting(bool force) override {
    record(std::string("startPresenting ") + (force ? "1" : "0"));
    return true;
  }
  void startWatching() override { ++watchStarts; }
  bool isPresenter() override { return presenter; }
  bool isScreenSharingEnabled() override { return true; }
  // Goes through stop(), so it is recorded as "stop" and cannot be told apart from a direct call.
  bool stopWatching() override { return stop(); }
  bool stop() override {
    record("stop");
    return true;
  }
  bool hasPresenter() override { return hasPresenterFlag; }
  // Both overloads answer the same field, whatever display or exclusions are passed.
  SessionId getPresenterId(int32_t, const std::vector<SessionId>&) override { return presenterId; }
  SessionId getPresenterId() override { return presenterId; }
  // Really flips the state: two calls leave two entries and `paused` as it began.
  void togglePause() override {
    record("togglePause");
    paused = !paused;
  }
  bool isScreenSharingPaused() override { return paused; }
  void toggleSuspended() override {}
  void setDesktopSharingEnabled(bool enabled) override { record(std::string("setDesktopSharingEnabled ") + (enabled ? "1" : "0")); }
  bool isDesktopSharingEnabled() override { return true; }
  void updateDisplayConfiguration() override {}
  // Not recorded; only the last value can be seen.
  void setCapturingEnabled(bool on) override { capturing = on; }
  bool getCapturingEnable() override { return capturing; }
  void promoteAsPresenter(SessionId id) override { record("promoteAsPresenter " + std::to_string(id.value)); }
  void promoteAsPresenterAndTakeControl(SessionId id) override {
    record("promoteAsPresenterAndTakeControl " + std::to_string(id.value));
  }
  int32_t getPromotionState() override { return 0; }
  void cancelPresenterPromotion() override { record("cancelPresenterPromotion"); }
  void stopPresenterPromotion() override {}
  void takeBackPresenting() override { record("takeBackPresenting"); }
  void stopPresenter() override { record("stopPresenter"); }
  SessionId getPromotedId() override { return {}; }
  void directorRequest(SessionId id) override { record("directorRequest " + std::to_string(id.value)); }
  bool isDirector() override { return false; }
  // Independent of isDirector(), which stays false even when the test sets an id here.
  SessionId getDirectorId() override { return directorId; }
  void directorPromote(SessionId id) override { record("directorPromote " + std::to_string(id.value)); }
  void directorPromoteStatus(SessionId id, uint32_t status) override {
    record("directorPromoteStatus " + std::to_string(id.value) + " " + std::to_string(status));
  }
  void sendDirectorKeyboardData(SessionId, const std::string&, int32_t, bool, bool, uint32_t) override {}
  void sendDirectorMouseData(SessionId, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void sendDirectorScrollWheelData(SessionId, int32_t, int32_t, uint32_t) override {}
  void sendDirectorClipboardContent(SessionId) override {}
  void directorCancelRemoteControl(SessionId) override {}
  void presenterTakeControl(SessionId id) override { record("presenterTakeControl " + std::to_string(id.value)); }
  void presenterReleaseControl(SessionId id) override {
    record("presenterReleaseControl " + std::to_string(id.value));
  }
  bool isBroadcaster(SessionId) override { return false; }

  void record(std::string call) { calls.push_back(std::move(call)); }
  // Compares whole entries, arguments included: after directorRequest for id 7,
  // count("directorRequest 7") is 1 and count("directorRequest") is 0.
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::vector<std::string> calls;
  bool screenMode = true;
  bool capturing = false;
  bool presenter = false;
  bool hasPresenterFlag = false;
  bool paused = false;
  SessionId presenterId;
  SessionId directorId;
  int watchStarts = 0;
  // The whiteboard's calls, apart from the others.
  std::vector<std::pair<int32_t, int32_t>> whiteboardSizes;
  std::vector<bool> remoteAllowedSent;
  bool remoteAllowed = false;
  int painterRequests = 0;
};

}  // namespace qrv_test
