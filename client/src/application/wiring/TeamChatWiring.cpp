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
#include "meeting/IMeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/SdkSession.h"
#include "meeting/chatcall/IChatCall.h"
#include "meeting/MeetingTypes.h"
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
std::shared_ptr<Meeting::IMeetingController> meeting() { return App::getIMeetingController(); }

// The account: its sign-in and its subscription's chat credentials.
TeamChatController::Neighbours::Account accountNeighbours() {
  TeamChatController::Neighbours::Account answers;
  // The pointer leads to a member of the account controller, so it is good only while that
  // controller lives: connect to it at once rather than storing it. Null means there is no account
  // controller at the moment, and the caller has to test for it.
  answers.signedInSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto account = App::getAccountController();
    return account ? &account->loggedInChanged : nullptr;
  };
  answers.isSignedIn = []() -> bool {
    auto account = App::getAccountController();
    return account && account->isLoggedIn();
  };
  // The pair is the subscription's id first and its ws_token second. Without an account controller
  // or without a subscription both strings are empty, so one empty pair covers both cases.
  answers.subscriptionCredentials = []() -> std::pair<std::string, std::string> {
    auto account = App::getAccountController();
    auto subscription = account ? account->subscription() : nullptr;
    if (!subscription) return {};
    return {subscription->id, subscription->ws_token};
  };
  return answers;
}

// The meeting controller (through its interface), its conference and its chat calls.
TeamChatController::Neighbours::Meeting meetingNeighbours() {
  TeamChatController::Neighbours::Meeting answers;
  answers.conferenceRunningSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto m = meeting();
    return m ? &m->meetingRunningChanged : nullptr;
  };
  answers.meetingChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto m = meeting();
    return m ? &m->stateChanged : nullptr;
  };
  answers.conferenceAttributeSignal = []() -> boost::signals2::signal<void(const tb::meeting::Attribute&)>* {
    auto m = meeting();
    return m ? &m->conferenceAttributeChanged : nullptr;
  };
  // Two tests have to pass. The state is compared by order, so kMeetingRunning and the states
  // numbered above it count, and the meeting kinds must keep that order. Then the kind must be a
  // conference or a chat call: a soft phone call that is running gives false here and is answered
  // by softPhoneCallRuns.
  answers.isInConference = []() -> bool {
    auto m = meeting();
    if (!m || m->currentMeetingState() < Meeting::kMeetingRunning) return false;
    auto current = m->currentMeeting();
    return current && (current->type() == Meeting::IMeeting::conference ||
                       current->type() == Meeting::IMeeting::chatCall);
  };
  // Asks only whether a conference object exists. Neither the state nor the kind of the current
  // meeting is looked at, so this can differ from isInConference.
  answers.hasConference = []() -> bool {
    auto m = meeting();
    return m && m->conference();
  };
  // A missing controller reads as kMeetingNone, so the caller needs no separate case for it.
  answers.meetingState = []() -> int32_t {
    auto m = meeting();
    return m ? m->currentMeetingState() : Meeting::kMeetingNone;
  };
  answers.conferenceCreationFlag = []() -> bool {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c && c->creationFlag();
  };
  answers.conferenceGuestInfo = []() -> TeamChatGuestInfo {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    if (!c) return {};
    const auto identity = c->guestChatIdentity();
    TeamChatGuestInfo info;
    // The 64-bit first part travels as two 32-bit halves. A value of 0x0000000500000007 gives
    // firstLow 7, by the cast that drops the upper bits, and firstHigh 5, by the shift. Whoever
    // joins them again must widen firstHigh to 64 bits before shifting it back.
    info.firstLow = static_cast<uint32_t>(identity.first);
    info.firstHigh = static_cast<uint32_t>(identity.first >> 32);
    info.secondLow = identity.second;
    info.number = identity.number;
    info.text = identity.text;
    return info;
  };
  answers.conferenceMeetingText = []() -> std::string {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->meetingUrl() : std::string();
  };
  answers.stopMeeting = [](int32_t kind, uint32_t flags, const std::string& text) -> void {
    // StopRequest is filled by position, so the order kind, flags, text has to match its
    // declaration. Without a meeting controller the request is dropped and the caller is not told.
    if (auto m = meeting()) m->stopMeeting(Meeting::StopRequest{kind, flags, text});
  };
  answers.conferenceAttendees = []() -> std::shared_ptr<Meeting::Attendee::AttendeeManager> {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->attendeeManager() : nullptr;
  };
  // The lambda given to queryAttendees fills the local set by reference, so the visit has to be
  // finished when queryAttendees returns. Without an active session the set is empty.
  answers.sessionAttendeeUserIds = []() -> std::set<uint64_t> {
    std::set<uint64_t> ids;
    if (auto session = Meeting::Attendee::activeSdkSession())
      session->queryAttendees([&ids](const tb::MeetingAttendeeReadonly& attendee) {
        // An attendee with user id 0 is left out, and the set folds repeated ids into one.
        // Attendees with the ids 7, 0, 7 and 9 give {7, 9}, so the size of the set is not the
        // number of attendees.
        if (const uint64_t id = attendee.getUserId()) ids.insert(id);
        return true;
      });
    return ids;
  };
  // Reads the inMeeting flag of the meeting data, not the state that isInConference compares, so
  // the two answers are separate questions and should not be swapped for one another.
  answers.meetingInProgress = []() -> bool {
    auto m = meeting();
    return m && m->currentMeetingData().inMeeting;
  };
  answers.softPhoneCallRuns = []() -> bool {
    auto m = meeting();
    auto current = m ? m->currentMeeting() : nullptr;
    // Only the kind of the current meeting decides; unlike isInConference, this makes no test of
    // the state.
    return current && current->type() == Meeting::IMeeting::softPhoneCall;
  };
  answers.enterChatCall = [](UCC::UI::AChat* chat, bool join, bool first, bool second) -> void {
    auto m = meeting();
    if (!m) return;
    // The join flag picks the call: true enters a chat call, false starts one. The two remaining
    // flags are passed on unchanged and in the same order in both cases.
    if (join)
      m->enterChatCall(chat, first, second);
    else
      m->startChatCall(chat, first, second);
  };
  answers.chatCall = []() -> std::shared_ptr<Meeting::IChatCall> {
    auto m = meeting();
    return m ? m->chatCall() : nullptr;
  };
  // The callback is answered on both paths. Without a meeting controller it runs at once, before
  // this function returns, with false and a null result, so the caller must be ready for an answer
  // inside its own call.
  answers.checkUpdates = [](std::function<void(bool, std::shared_ptr<void>)> done) -> void {
    if (auto m = meeting())
      m->checkUpdates(std::move(done));
    else
      done(false, nullptr);
  };
  // The join goes through the screens' join form and not straight to the meeting controller, so
  // without a screen control nothing happens. Without an account controller the form keeps its
  // default name and email.
  answers.joinMeeting = [](const std::string& meetingUrl, bool first, bool second) -> void {
    auto screen = Screen::screenControl();
    if (!screen) return;
    Screen::JoinForm form;
    if (auto account = App::getAccountController()) {
      const auto& profile = account->getHostProfile();
      // The space belongs to the last name, so an empty last name leaves no blank at the end:
      // "Ann" and "Lee" give "Ann Lee", while "Ann" alone stays "Ann".
      form.name = profile.first_name + (profile.last_name.empty() ? "" : " " + profile.last_name);
      form.email = profile.email;
    }
    // The link is put into the id field whole; no meeting number is taken out of it here.
    form.meetingId = meetingUrl;
    Meeting::JoinOptions options;
    options.initialMedia = first;
    options.startWithVideo = second;
    screen->submitJoinForm(form, options);
  };
  return answers;
}

// The screens and the main window.
TeamChatController::Neighbours::Screens screensNeighbours() {
  TeamChatController::Neighbours::Screens answers;
  answers.settingsShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->settingsShown();
  };
  answers.closeSettings = []() -> void { if (auto screen = Screen::screenControl()) screen->closeSettings(); };
  answers.goToScreen = [](int32_t screen) -> void {
    if (auto control = Screen::screenControl()) control->goToScreen(screen);
  };
  answers.showMainWindow = []() -> void { if (auto screen = Screen::screenControl()) screen->showMainWindow(true); };
  answers.mainWindowShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->mainWindowShown();
  };
  answers.applicationInFront = []() -> bool {
    auto host = App::getUIHost();
    return host && host->isApplicationInFront();
  };
  // The check is an untyped shared pointer, the same type that the checkUpdates callback delivers.
  // It passes through here without being looked into and keeps its object alive on the way.
  answers.showUpdateOffer = [](std::shared_ptr<void> check) -> void {
    if (auto screen = Screen::screenControl()) screen->showUpdateApplicationModal(std::move(check), {});
  };
  answers.setIncomingCall = [](bool banner, bool window) -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->setIncomingCall(banner, window);
  };
  answers.showModal = [](const std::string& message, const std::string& title, std::function<void(const std::string&)> answer) -> void {
    // Without a screen control the answer callback is released without being called, so a caller
    // must not wait for it without end. This differs from checkUpdates and lookupNumber, which
    // answer even when their neighbour is missing.
    if (auto screen = Screen::screenControl()) screen->showModal(message, title, std::move(answer));
  };
  answers.incomingCallShown = []() -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->incomingCallShown();
  };
  // The key is passed by a reference that is not const, so the screen control can write to it.
  // When there is no screen control the result is false and the key stays as the caller left it.
  answers.contactUnavailableChat = [](std::array<uint8_t, 16>& chatKey) -> bool {
    auto screen = Screen::screenControl();
    return screen && screen->contactUnavailableChat(chatKey);
  };
  return answers;
}

// The phone: its sounds, its number look-up and its SMS feature.
TeamChatController::Neighbours::Phone phoneNeighbours() {
  TeamChatController::Neighbours::Phone answers;
  answers.playSound = [](int32_t sound, bool loop) -> void {
    if (auto* phone = App::getPhoneController()) phone->playSound(sound, loop);
  };
  answers.stopSound = []() -> void { if (auto* phone = App::getPhoneController()) phone->stopSound(); };
  answers.lookupNumber = [](const std::string& number, std::function<void(bool, const std::string&, const std::string&)> done) -> void {
    auto* phone = App::getPhoneController();
    // With no phone the caller still gets its answer, at once and inside this call: not found, an
    // empty status and the number just as it was given.
    if (!phone) return done(false, std::string(), number);
    auto task = phone->lookupNumber(number, "sms");
    async::task_list::add(task);
    // The callback captures the task itself, because the result is read from the task's own fields
    // once it has completed.
    async::addCompletionCallback(task, [task, done] {
      // A look-up counts as successful only when it was answered and did not fail. The last
      // argument prefers the task's request text and falls back to its number when that text is
      // empty, so it tells the caller which number the answer belongs to.
      done(task->answered && !task->failed, task->status, task->request.empty() ? task->number() : task->request);
    });
  };
  answers.smsFeatureSignal = []() -> boost::signals2::signal<void(bool)>* {
    auto* phone = App::getPhoneController();
    return phone ? &phone->smsEnabledChanged : nullptr;
  };
  answers.smsEnabled = []() -> bool {
    auto* phone = App::getPhoneController();
    return phone && phone->state().smsEnabled;
  };
  return answers;
}

}  // namespace

// Four helpers fill the larger groups and the single accessors follow. All of it is gathered in
// one local structure and handed over in a single call at the end, so the controller does not see
// a half-filled set.
void wireTeamChat(Program& app) {
  TeamChatController::Neighbours n;
  n.account = accountNeighbours();
  n.meeting = meetingNeighbours();
  n.screens = screensNeighbours();
  n.phone = phoneNeighbours();
  n.remoteConfig = []() -> std::shared_ptr<Update::WebConfig> {
    Update::UpdateManager* updates = App::getUpdateManager();
    return updates ? updates->webConfig() : nullptr;
  };
  n.preferences = []() -> Preferences* { return App::getPreferences(); };
  n.notifications = []() -> Notifications::INotificationController* {
    // This hands out a bare pointer that owns nothing. It is valid only while the controller is
    // held elsewhere, so it is meant for use on the spot and not for keeping.
    return App::getNotificationController().get();
  };
  n.remoteFiles = []() -> RemoteFile::IRemoteFileContainer* { return App::getRemoteFileContainer(); };
  n.contactsChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto contacts = App::getContactsController();
    return contacts ? &contacts->contactsChanged : nullptr;
  };
  n.languageChangedSignal = []() -> boost::signals2::signal<void()>* {
    auto i18n = App::getI18nController();
    return i18n ? &i18n->localeChanged : nullptr;
  };
  // The structure is moved into the call, so anything added to n has to be set before this line.
  app.controllers.teamChat->setNeighbours(std::move(n));
}

}  // namespace Application
