/*
 * Turns the lobby controller's state into a script value and page clicks into lobby operations.
 * The methods that edit the state directly follow one pattern: change the fields, let the
 * controller update what depends on them, then call notifyStateChanged() so that pages read a
 * finished state. The audio choice takes two steps: selectAudioOption() stores the option's text,
 * and chooseAudioOption() acts on it by entering audio or changing the panel. Without a controller
 * getState() is undefined and the lobby operations do nothing.
 */
#include "om/meeting/Lobby.h"

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/video/VideoCallController.h"
#include "platform/PlatformLinux.h"
#include "screen/ScreenController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// The lobby's settings link is the way to the microphone and speakers
// before joining: the Audio panel (its camera is on the card itself).
constexpr int32_t kLobbySettingsPanel = 3;
using Panel = ::Meeting::LobbyController::Panel;
using Numbers = ::Phone::DialInNumberList;

// These words reach the pages as "panelId", so changing one means changing the pages that compare
// it; a new panel needs its own row.
const uie::WordEntry<Panel> kPanelWords[] = {
    {Panel::chooseAudioOption, "choose-audio-option"}, {Panel::waiting, "waiting"},
    {Panel::audioDevices, "audio-devices"},           {Panel::dialIn, "dial-in"},
    {Panel::chooseVideoOptions, "choose-video-options"}, {Panel::dialOut, "dial-out"}};

// The default covers toll numbers and any kind without a case, so pages get one of four words, the
// same four that InMeetingInvite uses.
const char* numberTypeWord(::Phone::DialInNumberEntry::Kind type) {
  switch (type) {
    case ::Phone::DialInNumberEntry::unidial: return "unidial";
    case ::Phone::DialInNumberEntry::premium: return "premium";
    case ::Phone::DialInNumberEntry::tollFree: return "toll_free";
    default: return "toll";
  }
}

// Builds the list from the inside out: each number goes into its country's array, and each
// finished group into the outer one. Two countries with three numbers and one number give an
// "allGroups" of length 2, whose "numbers" have lengths 3 and 1. An empty list gives an empty
// array, not undefined.
uie::Value numbersValue(const Numbers& info) {
  uie::Value groups = uie::Value::array();
  for (const auto& g : info.groups()) {
    uie::Value numbers = uie::Value::array();
    for (const auto& n : g.entries) {
      uie::Value number = uie::Value::map();
      number.set("type", uie::Value(numberTypeWord(n.kind)));
      number.set("id", uie::Value(n.id));
      number.set("dial_in_number", uie::Value(n.number));
      number.set("display_name", uie::Value(n.displayText));
      numbers.append(std::move(number));
    }
    uie::Value group = uie::Value::map();
    group.set("country_name", uie::Value(g.countryName));
    group.set("flag", uie::Value(g.countryCode));
    group.set("numbers", std::move(numbers));
    groups.append(std::move(group));
  }
  uie::Value out = uie::Value::map();
  out.set("isUnidial", uie::Value(info.hasUnidial()));
  out.set("allGroups", std::move(groups));
  return out;
}

// Whether the running conference already sends the user's own video; then
// computer audio skips the camera page.
bool ownVideoStarted() {
  // No video controller counts as video not started, so chooseAudioOption() then offers the camera
  // page.
  auto video = ::Meeting::currentVideoCallController();
  return video && video->state().selfVideoStarted;
}

}  // namespace

uie::Value Lobby::getState() {
  if (!controller) return uie::Value();
  const auto& s = controller->state;
  uie::Value m = uie::Value::map();
  m.set("panelId", uie::enumToValue(s.panelId, kPanelWords));
  m.set("shown", uie::Value(s.shown));
  m.set("inMeeting", uie::Value(s.inMeeting));
  m.set("audioOption", uie::Value(s.audioOption));
  m.set("withDialOut", uie::Value(s.withDialOut));
  m.set("adhocMeeting", uie::Value(s.adhocMeeting));
  m.set("accessCode", uie::Value(s.accessCode));
  m.set("accessCodeShown", uie::Value(s.accessCodeShown));
  m.set("sessionPin", uie::Value(s.sessionPin));
  m.set("sessionPinShown", uie::Value(s.sessionPinShown));
  m.set("syncPin", uie::Value(s.syncPin));
  // The key is left out when there is no value, so pages must allow for it being absent.
  if (s.phoneCallFrom) m.set("phoneCallFrom", uie::Value(*s.phoneCallFrom));
  m.set("noAudioInProgress", uie::Value(s.noAudioInProgress));
  m.set("voipInProgress", uie::Value(s.voipInProgress));
  m.set("joinStalled", uie::Value(s.joinStalled));
  m.set("viewerReady", uie::Value(s.viewerReady));
  m.set("dialNumberId", uie::Value(s.dialNumberId));
  m.set("phoneNumbersInfo", numbersValue(s.phoneNumbersInfo));
  uie::Value errors = uie::Value::map();
  errors.set("captureUnknown", uie::Value(s.videoErrors.captureUnknown));
  errors.set("captureAlreadyUsed", uie::Value(s.videoErrors.captureAlreadyUsed));
  m.set("videoErrors", std::move(errors));
  m.set("name", uie::Value(s.name));
  // Asked of the controller at each read; unlike the other entries it is not a field of the state.
  m.set("waitingRequired", uie::Value(controller->mustWaitForHost()));
  return m;
}

void Lobby::setDialNumber(int32_t id) {
  // Choosing the current number again ends here, with no codes updated and no change announced.
  if (!controller || id == controller->state.dialNumberId) return;
  // The id is stored first because updateDialInCodes() is not given it, and the notification comes
  // last so that pages read the new number together with its codes.
  controller->state.dialNumberId = id;
  controller->updateDialInCodes();
  controller->notifyStateChanged();
}

void Lobby::continueWithVoIP() {
  if (controller) controller->enterAudioVoip();
}

void Lobby::continueWithDialIn() {}

// Closing is not cancelling: it goes on without audio, while cancel() is a separate lobby
// operation.
void Lobby::requestClose() {
  if (controller) controller->continueWithoutAudio();
}

void Lobby::cancel() {
  if (controller) controller->cancel();
}

void Lobby::openPreferences() {
  // Needs no lobby controller, so the settings open even when the other members do nothing. The
  // screen and the analytics are tested separately; lacking one does not stop the other.
  if (auto screen = Application::App::getScreenController()) screen->showSettings(kLobbySettingsPanel);
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("access_meeting_settings", "Lobby");
}

void Lobby::back() {
  // Whichever panel is shown, back leads to the audio choice, not to the previous panel. When that
  // panel is already up, the progress flags stay untouched.
  if (!controller || controller->state.panelId == Panel::chooseAudioOption) return;
  // The progress marks are cleared before the panel changes and the change is announced, so the
  // choice page does not show a join that was left behind.
  controller->state.noAudioInProgress = false;
  controller->state.voipInProgress = false;
  controller->state.joinStalled.clear();
  controller->setPanel(Panel::chooseAudioOption);
  controller->notifyStateChanged();
}

void Lobby::chooseAudioOption() {
  if (!controller) return;
  // "voip" enters audio at once if the user's video is already sent, otherwise it opens the camera
  // page; "pstn" opens the dial-in page. Any other text, including an empty one, changes nothing
  // and announces nothing.
  const std::string& option = controller->state.audioOption;
  if (option == "voip") {
    if (ownVideoStarted()) {
      controller->enterAudioVoip();
      return;
    }
    // Audio is not entered on this path; within this class continueWithVoIP() does that later.
    controller->setPanel(Panel::chooseVideoOptions);
    controller->notifyStateChanged();
  } else if (option == "pstn") {
    controller->setPanel(Panel::dialIn);
    controller->notifyStateChanged();
  }
}

void Lobby::selectAudioOption(std::string option) {
  if (!controller) return;
  // The text is stored unchecked and has no effect on the panel until chooseAudioOption() compares
  // it.
  controller->state.audioOption = std::move(option);
  controller->notifyStateChanged();
}

void Lobby::toggleCapture() {
  if (controller) controller->toggleCapture();
}

void Lobby::copyNumberToClipboard() {
  if (!controller) return;
  // Copies the display text, which pages know as "display_name", not the "dial_in_number" field.
  // An id with no entry in the list leaves the clipboard alone.
  if (auto number = controller->state.phoneNumbersInfo.find(controller->state.dialNumberId))
    PlatformLinux::copyToClipboard(number->displayText);
}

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
