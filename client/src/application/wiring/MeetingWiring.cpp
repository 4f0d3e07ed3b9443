// Meeting control's neighbours: the account, the team chat's meeting chat
// and chat calls, the phone's sounds and calls, the usage events and the
// application's close, each looked up in the controller registry when asked.
#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChatController.h"

namespace Application {

// Each lookup happens when a callback runs, not here, so a controller that is absent at that
// moment turns the call into a null, a false, an empty connection or nothing at all. The last
// three callbacks hold app by reference, so app must outlive every use of them.
void wireMeeting(Program& app) {
  Meeting::MeetingController::Neighbours n;
  n.account = []() -> std::shared_ptr<::Controllers::IAccount> { return App::getAccountController(); };
  n.onMeetingChatChanged = [](std::function<void()> slot) {
    auto teamChat = App::getTeamChatController();
    if (!teamChat) return boost::signals2::connection();
    // The signal's argument is dropped because the slot takes none. Letting go of the returned
    // connection does not disconnect it; the receiver has to do that before whatever the slot
    // refers to goes away.
    return teamChat->meetingChatChanged.connect([slot = std::move(slot)](const auto&) { slot(); });
  };
  n.hasMeetingChat = [] {
    auto teamChat = App::getTeamChatController();
    return teamChat && teamChat->meetingChatId.has_value();
  };
  n.chatCallsAllowed = [] {
    auto teamChat = App::getTeamChatController();
    return teamChat && teamChat->callsAllowed();
  };
  n.chatCall = [](const std::string& chatId, bool join, bool directAudio, bool withVideo) {
    auto teamChat = App::getTeamChatController();
    if (!teamChat) return;
    // The text id becomes a key once, and join then picks between entering a running call and
    // starting one; both get the same audio and video flags.
    const Team::ChatKey key = Team::chatIdFromString(chatId);
    if (join)
      teamChat->joinChatCall(key, directAudio, withVideo);
    else
      teamChat->startChatCall(key, directAudio, withVideo);
  };
  n.playSound = [](int32_t sound, bool loop) {
    if (auto* phone = App::getPhoneController()) phone->playSound(sound, loop);
  };
  n.stopSound = [] {
    if (auto* phone = App::getPhoneController()) phone->stopSound();
  };
  n.startPhoneCall = [](const std::string& number) {
    if (auto* phone = App::getPhoneController()) phone->startCall(number);
  };
  n.inMeetingEvent = [](const std::string& action, const std::string& label) {
    if (auto* analytics = App::getAnalyticsController()) analytics->postInMeetingEvent(action, label);
  };
  // The first argument is fixed to true, so meeting control chooses only whether to restart.
  n.closeApplication = [&app](bool restart) { app.close(true, restart); };
  n.closeStarting = [&app] { app.exitStarting(); };
  n.closeCalledOff = [&app] { app.closeCalledOff(); };
  app.controllers.meeting->setNeighbours(std::move(n));
}

}  // namespace Application
