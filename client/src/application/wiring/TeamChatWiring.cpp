// The team-chat controller's neighbours: the account, the meeting (through
// its interface only), the screens, the remote configuration, the
// preferences, the notifications, the remote files, the phone, the
// contacts and the language, each reached through the controller registry.
#include "account/AccountController.h"
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "contacts/ContactsController.h"
#include "i18n/I18nController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/SdkSession.h"
#include "meeting/chatcall/IChatCall.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneController.h"
#include "phone/PhoneTasks.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "screen/JoinForm.h"
#include "screen/ScreenControl.h"
#include "teamchat/TeamChatController.h"
#include "ui/UIHost.h"
#include "update/UpdateManager.h"
#include "webapi/webdata/Subscription.h"

namespace Application {

namespace {

using ::Controllers::Preferences;
using ::Controllers::TeamChatController;
using ::Controllers::TeamChatGuestInfo;

// The meeting controller, used through its interface only.
std::shared_ptr<Meeting::IMeetingController> meeting() { return App::getMeetingController(); }

}  // namespace

void wireTeamChat(Program& app) {
  TeamChatController::Neighbours n;
  n.account.signedInSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto account = App::getAccountController();
    return account ? &account->loggedInChanged : nullptr;
  };
  n.account.isSignedIn = []() -> bool {
    auto account = App::getAccountController();
    return account && account->isLoggedIn();
  };
  n.account.subscriptionCredentials = []() -> std::pair<std::string, std::string> {
    auto account = App::getAccountController();
    auto subscription = account ? account->subscription() : nullptr;
    if (!subscription) return {};
    return {subscription->id, subscription->ws_token};
  };
  n.meeting.conferenceRunningSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto m = meeting();
    return m ? &m->meetingRunningChanged : nullptr;
  };
  n.meeting.meetingChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto m = meeting();
    return m ? &m->stateChanged : nullptr;
  };
  n.meeting.conferenceAttributeSignal = []() -> boost::signals2::signal<void(const tb::meeting::Attribute&)>* {
    auto m = meeting();
    return m ? &m->conferenceAttributeChanged : nullptr;
  };
  n.meeting.isInConference = []() -> bool {
    auto m = meeting();
    if (!m || m->currentMeetingState() < 2) return false;
    auto current = m->currentMeeting();
    return current && (current->type() == Meeting::IMeeting::conference ||
                       current->type() == Meeting::IMeeting::chatCall);
  };
  n.meeting.hasConference = []() -> bool {
    auto m = meeting();
    return m && m->conference();
  };
  n.meeting.meetingState = []() -> int32_t {
    auto m = meeting();
    return m ? m->currentMeetingState() : 0;
  };
  n.meeting.conferenceCreationFlag = []() -> bool {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c && c->creationFlag();
  };
  n.meeting.conferenceGuestInfo = []() -> TeamChatGuestInfo {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    if (!c) return {};
    const auto identity = c->guestChatIdentity();
    TeamChatGuestInfo info;
    info.firstLow = static_cast<uint32_t>(identity.first);
    info.firstHigh = static_cast<uint32_t>(identity.first >> 32);
    info.secondLow = identity.second;
    info.number = identity.number;
    info.text = identity.text;
    return info;
  };
  n.meeting.conferenceMeetingText = []() -> std::string {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->meetingUrl() : std::string();
  };
  n.meeting.stopMeeting = [](int32_t kind, uint32_t flags, const std::string& text) -> void {
    if (auto m = meeting()) m->stopMeeting(Meeting::StopRequest{kind, flags, text});
  };
  n.screens.settingsShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->settingsShown();
  };
  n.screens.closeSettings = []() -> void { if (auto screen = Screen::screenControl()) screen->closeSettings(); };
  n.screens.goToScreen = [](int32_t screen) -> void {
    if (auto control = Screen::screenControl()) control->goToScreen(screen);
  };
  n.remoteConfig = []() -> std::shared_ptr<Update::WebConfig> {
    Update::UpdateManager* updates = App::getUpdateManager();
    return updates ? updates->webConfig() : nullptr;
  };
  n.preferences = []() -> Preferences* { return App::getPreferences(); };
  n.notifications = []() -> Notifications::INotificationController* {
    return App::getNotificationController().get();
  };
  n.remoteFiles = []() -> RemoteFile::IRemoteFileContainer* { return App::getRemoteFileContainer(); };
  n.meeting.conferenceAttendees = []() -> std::shared_ptr<Meeting::Attendee::AttendeeManager> {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->attendeeManager() : nullptr;
  };
  n.meeting.sessionAttendeeUserIds = []() -> std::set<uint64_t> {
    std::set<uint64_t> ids;
    if (auto session = Meeting::Attendee::activeSdkSession())
      session->queryAttendees([&ids](const tb::MeetingAttendeeReadonly& attendee) {
        if (const uint64_t id = attendee.getUserId()) ids.insert(id);
        return true;
      });
    return ids;
  };
  n.screens.showMainWindow = []() -> void { if (auto screen = Screen::screenControl()) screen->showMainWindow(true); };
  n.screens.mainWindowShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->mainWindowShown();
  };
  n.screens.applicationInFront = []() -> bool {
    auto host = App::getUIHost();
    return host && host->isApplicationInFront();
  };
  n.meeting.meetingInProgress = []() -> bool {
    auto m = meeting();
    return m && m->currentMeetingData().inMeeting;
  };
  n.meeting.softPhoneCallRuns = []() -> bool {
    auto m = meeting();
    auto current = m ? m->currentMeeting() : nullptr;
    return current && current->type() == Meeting::IMeeting::softPhoneCall;
  };
  n.meeting.enterChatCall = [](UCC::UI::AChat* chat, bool join, bool first, bool second) -> void {
    auto m = meeting();
    if (!m) return;
    if (join)
      m->enterChatCall(chat, first, second);
    else
      m->startChatCall(chat, first, second);
  };
  n.meeting.chatCall = []() -> std::shared_ptr<Meeting::IChatCall> {
    auto m = meeting();
    return m ? m->chatCall() : nullptr;
  };
  n.meeting.checkUpdates = [](std::function<void(bool, std::shared_ptr<void>)> done) -> void {
    if (auto m = meeting())
      m->checkUpdates(std::move(done));
    else
      done(false, nullptr);
  };
  n.screens.showUpdateOffer = [](std::shared_ptr<void> check) -> void {
    if (auto screen = Screen::screenControl()) screen->showUpdateApplicationModal(std::move(check), {});
  };
  n.phone.playSound = [](int32_t sound, bool loop) -> void {
    if (auto* phone = App::getPhoneController()) phone->playSound(sound, loop);
  };
  n.phone.stopSound = []() -> void { if (auto* phone = App::getPhoneController()) phone->stopSound(); };
  n.screens.setIncomingCall = [](bool banner, bool window) -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->setIncomingCall(banner, window);
  };
  n.screens.showModal = [](const std::string& message, const std::string& title, std::function<void(const std::string&)> answer) -> void {
    if (auto screen = Screen::screenControl()) screen->showModal(message, title, std::move(answer));
  };
  n.phone.lookupNumber = [](const std::string& number, std::function<void(bool, const std::string&, const std::string&)> done) -> void {
    auto* phone = App::getPhoneController();
    if (!phone) return done(false, std::string(), number);
    auto task = phone->lookupNumber(number, "sms");
    async::task_list::add(task);
    async::addCompletionCallback(task, [task, done] {
      done(task->answered && !task->failed, task->status, task->request.empty() ? task->number() : task->request);
    });
  };
  n.contactsChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto contacts = App::getContactsController();
    return contacts ? &contacts->contactsChanged : nullptr;
  };
  n.languageChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto i18n = App::getI18nController();
    return i18n ? &i18n->localeChanged : nullptr;
  };
  n.phone.smsFeatureSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto* phone = App::getPhoneController();
    return phone ? &phone->smsEnabledChanged : nullptr;
  };
  n.phone.smsEnabled = []() -> bool {
    auto* phone = App::getPhoneController();
    return phone && phone->state().smsEnabled;
  };
  n.screens.incomingCallShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->incomingCallShown();
  };
  n.screens.contactUnavailableChat = [](std::array<uint8_t, 16>& chatKey) -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->contactUnavailableChat(chatKey);
  };
  n.meeting.joinMeeting = [](const std::string& meetingUrl, bool first, bool second) -> void {
    auto screen = Screen::screenControl();
    if (!screen) return;
    Screen::JoinForm form;
    if (auto account = App::getAccountController()) {
      const auto& profile = account->getHostProfile();
      form.name = profile.first_name + (profile.last_name.empty() ? "" : " " + profile.last_name);
      form.email = profile.email;
    }
    form.meetingId = meetingUrl;
    Meeting::JoinOptions options;
    options.initialMedia = first;
    options.startWithVideo = second;
    screen->submitJoinForm(form, options);
  };
  app.controllers.teamChat->setNeighbours(std::move(n));
}

}  // namespace Application
