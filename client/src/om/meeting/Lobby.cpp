#include "om/meeting/Lobby.h"

#include "analytics/AnalyticsController.h"
#include "application/App.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "screen/ScreenController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {
constexpr int32_t kMeetingSettingsPanel = 6;
}

uie::Value Lobby::getState() {
  if (!controller) return uie::Value();
  // Until the lobby's panels are built the lobby knows only whether it is
  // shown: no panel, no choice under way, no dial-in numbers.
  uie::Value m = uie::Value::map();
  m.set("panelId", uie::Value());
  m.set("shown", uie::Value(controller->shown()));
  m.set("inMeeting", uie::Value(false));
  m.set("audioOption", uie::Value(""));
  m.set("withDialOut", uie::Value(false));
  m.set("adhocMeeting", uie::Value(false));
  m.set("accessCode", uie::Value(""));
  m.set("accessCodeShown", uie::Value(false));
  m.set("sessionPin", uie::Value(""));
  m.set("sessionPinShown", uie::Value(false));
  m.set("syncPin", uie::Value(""));
  m.set("noAudioInProgress", uie::Value(false));
  m.set("voipInProgress", uie::Value(false));
  m.set("viewerReady", uie::Value(false));
  m.set("dialNumberId", uie::Value(0));
  uie::Value numbers = uie::Value::map();
  numbers.set("isUnidial", uie::Value(false));
  numbers.set("allGroups", uie::Value::array());
  m.set("phoneNumbersInfo", numbers);
  uie::Value errors = uie::Value::map();
  errors.set("captureUnknown", uie::Value(false));
  errors.set("captureAlreadyUsed", uie::Value(false));
  m.set("videoErrors", errors);
  m.set("name", uie::Value(""));
  return m;
}

void Lobby::setDialNumber(int32_t /*id*/) {}
void Lobby::continueWithVoIP() {}
void Lobby::continueWithDialIn() {}

void Lobby::requestClose() {
  if (controller) controller->continueWithoutAudio();
}

void Lobby::cancel() {
  if (auto meeting = Application::App::getMeetingController()) meeting->stopMeeting(::Meeting::StopRequest{8, 1, ""});
}

void Lobby::openPreferences() {
  if (auto screen = Application::App::getScreenController()) screen->showSettings(kMeetingSettingsPanel);
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("access_meeting_settings", "Lobby");
}

void Lobby::back() {}
void Lobby::chooseAudioOption() {}
void Lobby::selectAudioOption(std::string /*option*/) {}
void Lobby::toggleCapture() {}
void Lobby::copyNumberToClipboard() {}

const uie::Passport* Lobby::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Lobby>("Lobby")
                                     .method<&Lobby::getState>("getState")
                                     .method<&Lobby::setDialNumber>("setDialNumber")
                                     .method<&Lobby::continueWithVoIP>("continueWithVoIP")
                                     .method<&Lobby::continueWithDialIn>("continueWithDialIn")
                                     .method<&Lobby::requestClose>("requestClose")
                                     .method<&Lobby::cancel>("cancel")
                                     .method<&Lobby::openPreferences>("openPreferences")
                                     .method<&Lobby::back>("back")
                                     .method<&Lobby::chooseAudioOption>("chooseAudioOption")
                                     .method<&Lobby::selectAudioOption>("selectAudioOption")
                                     .method<&Lobby::toggleCapture>("toggleCapture")
                                     .method<&Lobby::copyNumberToClipboard>("copyNumberToClipboard")
                                     .build();
  return &p;
}

}  // namespace OM
