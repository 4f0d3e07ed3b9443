// The team-chat controller's neighbours as the tests play them: the
// account, the meeting, the screens and the remote configuration, each a
// signal or a field the test sets.
#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meeting/chatcall/IChatCall.h"
#include "meetingclient/Types.h"
#include "preferences/Preferences.h"
#include "teamchat/TeamChatController.h"
#include "update/WebConfig.h"

namespace team_chat_test {

using Controllers::TeamChatGuestInfo;

// Its answers are virtual, for a test's own fake to change some.
class FakeNeighbours {
 public:
  // wire() holds the fake through this base and calls it through virtual functions, so a derived
  // fake's overrides are what the controller reaches.
  virtual ~FakeNeighbours() = default;

  // Hands out the address of the fake's own signal, which the test raises itself. Raising it does
  // not touch signedInNow, so a test whose listener asks isSignedIn() in return has to set the
  // field before raising the signal.
  virtual boost::signals2::signal<void(bool)>* signedInSignal() { return &signedIn; }
  virtual bool isSignedIn() const { return signedInNow; }
  // Separate from the identity in prefs: signInAsDemo fills that one and leaves this pair alone,
  // so a test that needs these credentials sets them as well.
  virtual std::pair<std::string, std::string> subscriptionCredentials() const { return subscription; }
  virtual boost::signals2::signal<void(bool)>* conferenceRunningSignal() { return &conferenceRunning; }
  virtual boost::signals2::signal<void()>* meetingChangedSignal() { return &meetingChanged; }
  virtual boost::signals2::signal<void(const tb::meeting::Attribute&)>* conferenceAttributeSignal() {
    return &attribute;
  }
  // The meeting answers come from independent fields that nothing keeps in step. With only
  // inConference set to true, hasConference() still answers false and meetingState() still 0, so a
  // test sets every field its case depends on.
  virtual bool isInConference() const { return inConference; }
  virtual bool hasConference() const { return conference; }
  virtual int32_t meetingState() const { return state; }
  virtual bool conferenceCreationFlag() const { return creationFlag; }
  virtual TeamChatGuestInfo conferenceGuestInfo() const { return guestInfo; }
  // Fixed, with no field behind it; a test that needs another text overrides the method.
  virtual std::string conferenceMeetingText() const { return "meeting-text"; }
  // Only written down: stopMeeting(2, 0, "bye") adds "2 0 bye" to stops, while inConference and
  // state stay as they were. As stops is a list apart from actions, the order between a stop and a
  // chat action is not kept.
  virtual void stopMeeting(int32_t kind, uint32_t flags, const std::string& text) {
    stops.push_back(std::to_string(kind) + " " + std::to_string(flags) + " " + text);
  }
  virtual bool settingsShown() const { return settings; }
  // Counts every call, including one made when the settings are already closed, so settingsClosed
  // shows repeated requests that the flag would hide.
  virtual void closeSettings() {
    settings = false;
    ++settingsClosed;
  }
  virtual void goToScreen(int32_t screen) { screens.push_back(screen); }
  // Null until the test assigns config.
  virtual std::shared_ptr<Update::WebConfig> remoteConfig() { return config; }
  // Points into the fake, so it is never null here, and the test and the controller see each
  // other's changes at once.
  virtual Controllers::Preferences* preferences() { return &prefs; }

  // The chat actions' neighbours: each request written down as a line.
  virtual void showMainWindow() { actions.push_back("showMainWindow"); }
  // showMainWindow only records the request. A test that starts with the window hidden and expects
  // it to appear has to set windowShown back to true itself.
  virtual bool mainWindowShown() const { return windowShown; }
  virtual bool applicationInFront() const { return inFront; }
  virtual bool meetingInProgress() const { return inProgress; }
  // No field stands behind this null, nor behind the empty attendee manager below; a test that
  // needs either overrides the method.
  virtual Notifications::INotificationController* notifications() { return nullptr; }
  virtual std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees() { return {}; }
  virtual RemoteFile::IRemoteFileContainer* remoteFiles() { return files; }
  virtual bool softPhoneCallRuns() const { return softPhoneCall; }
  // The first word comes from join, and the two flags are written as digits with no space between:
  // joining a chat with first true and second false gives "enterChatCall 10", and starting one
  // with a null chat and both false gives "startChatCall null 00". runningChatCall is not set, so
  // chatCall() answers as before.
  virtual void enterChatCall(UCC::UI::AChat* chat, bool join, bool first, bool second) {
    actions.push_back(std::string(join ? "enterChatCall" : "startChatCall") + (chat ? "" : " null") + " " +
                      std::to_string(first) + std::to_string(second));
  }
  virtual std::shared_ptr<Meeting::IChatCall> chatCall() const { return runningChatCall; }
  virtual std::set<uint64_t> sessionAttendeeUserIds() const { return attendeeUserIds; }
  // Answers before it returns, so done runs inside the caller's own call. With updateRequired it
  // gets true and a pointer to a placeholder int, otherwise false and null. The line is recorded
  // first, so "checkUpdates" precedes whatever done records.
  virtual void checkUpdates(std::function<void(bool, std::shared_ptr<void>)> done) {
    actions.push_back("checkUpdates");
    done(updateRequired, updateRequired ? std::make_shared<int>(1) : nullptr);
  }
  // The check is tested for null and never read, which is why checkUpdates can pass any object;
  // the two lines show whether the caller handed its result on.
  virtual void showUpdateOffer(std::shared_ptr<void> check) {
    actions.push_back(check ? "showUpdateOffer" : "showUpdateOffer null");
  }
  // playSound(3, true) is recorded as "playSound 3 loop", and without looping as "playSound 3".
  virtual void playSound(int32_t sound, bool loop) {
    actions.push_back("playSound " + std::to_string(sound) + (loop ? " loop" : ""));
  }
  virtual void stopSound() { actions.push_back("stopSound"); }
  // The result depends on phoneRings alone: true by default, false once a test sets it. A banner
  // without a window is recorded as "setIncomingCall 10". callSignalled does not follow, so
  // incomingCallShown() changes only when the test changes that field.
  virtual bool setIncomingCall(bool banner, bool window) {
    actions.push_back("setIncomingCall " + std::to_string(banner) + std::to_string(window));
    return !phoneRings;
  }
  // The title is recorded before the message, the reverse of the parameters. The answer is kept
  // rather than called: the test plays the user by calling modalAnswer with its choice. A second
  // modal replaces the first one's answer, and calling modalAnswer before any modal was shown
  // throws std::bad_function_call.
  virtual void showModal(const std::string& message, const std::string& title,
                         std::function<void(const std::string&)> answer) {
    actions.push_back("showModal " + title + ": " + message);
    modalAnswer = std::move(answer);
  }
  // Answers at once, inside the call, with lookupOk, lookupResult and the number unchanged. Unless
  // the test sets otherwise, every number gets true and "allow".
  virtual void lookupNumber(const std::string& number,
                            std::function<void(bool, const std::string&, const std::string&)> done) {
    actions.push_back("lookupNumber " + number);
    done(lookupOk, lookupResult, number);
  }

  virtual boost::signals2::signal<void()>* contactsChangedSignal() { return &contactsChanged; }
  virtual boost::signals2::signal<void()>* languageChangedSignal() { return &languageChanged; }
  virtual boost::signals2::signal<void(bool)>* smsFeatureSignal() { return &smsFeature; }
  virtual bool smsEnabled() const { return sms; }
  virtual bool incomingCallShown() const { return callSignalled; }
  // When no chat is set, it returns false and leaves chatKey as the caller passed it, so the key
  // may be read only after a true result.
  virtual bool contactUnavailableChat(std::array<uint8_t, 16>& chatKey) const {
    if (!unavailableChat) return false;
    chatKey = *unavailableChat;
    return true;
  }
  // The flags are joined as in enterChatCall: first false and second true end the line with "01".
  virtual void joinMeeting(const std::string& meetingUrl, bool first, bool second) {
    actions.push_back("joinMeeting " + meetingUrl + " " + std::to_string(first) + std::to_string(second));
  }

  boost::signals2::signal<void()> contactsChanged;
  boost::signals2::signal<void()> languageChanged;
  boost::signals2::signal<void(bool)> smsFeature;
  bool sms = false;
  bool callSignalled = false;
  std::optional<std::array<uint8_t, 16>> unavailableChat;
  boost::signals2::signal<void(bool)> signedIn;
  boost::signals2::signal<void(bool)> conferenceRunning;
  boost::signals2::signal<void()> meetingChanged;
  boost::signals2::signal<void(const tb::meeting::Attribute&)> attribute;
  bool signedInNow = false;
  std::pair<std::string, std::string> subscription;
  bool inConference = false;
  bool conference = false;
  int32_t state = 0;
  bool creationFlag = false;
  TeamChatGuestInfo guestInfo;
  std::vector<std::string> stops;
  bool settings = false;
  int settingsClosed = 0;
  std::vector<int32_t> screens;
  std::shared_ptr<Update::WebConfig> config;
  Controllers::Preferences prefs;
  // One list for the window, call, update, sound, modal, lookup and join requests, so a test can
  // check their order across these areas. Screen changes and meeting stops have lists of their
  // own.
  std::vector<std::string> actions;
  // By default the application is in front with its window shown, so tests of the background case
  // have to clear these flags.
  bool windowShown = true;
  bool inFront = true;
  bool inProgress = false;
  bool softPhoneCall = false;
  bool updateRequired = false;
  bool phoneRings = false;
  bool lookupOk = true;
  std::string lookupResult = "allow";
  std::shared_ptr<Meeting::IChatCall> runningChatCall;
  std::set<uint64_t> attendeeUserIds;
  std::function<void(const std::string&)> modalAnswer;
  // A plain pointer the fake does not own; the test keeps the container alive for as long as the
  // controller may ask for it.
  RemoteFile::IRemoteFileContainer* files = nullptr;

  // Signed in as the local service's demo account (user 1001), with the
  // chat server at chatUrl and no remote configuration to load first.
  void signInAsDemo(const std::string& chatUrl) {
    prefs.presence.load_config = false;
    prefs.presence.server.url = chatUrl;
    auto& identity = prefs.identity;
    identity.access_token = "at";
    identity.refresh_token = "rt";
    identity.subscription_id = "1001";
    identity.ws_token = "ws-demo-token";
    // Only the state changes; the signedIn signal is not raised. A controller that is already
    // listening learns of the sign-in when the test raises it.
    signedInNow = true;
  }
};

// The controller's neighbours answered by the fake, which they keep.
inline Controllers::TeamChatController::Neighbours wire(std::shared_ptr<FakeNeighbours> fake) {
  Controllers::TeamChatController::Neighbours n;
  // Each closure holds its own shared pointer, so the fake lives as long as any copy of the
  // result. A fake that stored the result in itself would therefore never be freed. The generic
  // parameters let one form fit every signature and forward the arguments, so a callback passed as
  // a temporary is moved on rather than copied.
  n.account.signedInSignal = [fake](auto&&... a) { return fake->signedInSignal(std::forward<decltype(a)>(a)...); };
  n.account.isSignedIn = [fake](auto&&... a) { return fake->isSignedIn(std::forward<decltype(a)>(a)...); };
  n.account.subscriptionCredentials = [fake](auto&&... a) { return fake->subscriptionCredentials(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceRunningSignal = [fake](auto&&... a) { return fake->conferenceRunningSignal(std::forward<decltype(a)>(a)...); };
  n.meeting.meetingChangedSignal = [fake](auto&&... a) { return fake->meetingChangedSignal(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceAttributeSignal = [fake](auto&&... a) { return fake->conferenceAttributeSignal(std::forward<decltype(a)>(a)...); };
  n.meeting.isInConference = [fake](auto&&... a) { return fake->isInConference(std::forward<decltype(a)>(a)...); };
  n.meeting.hasConference = [fake](auto&&... a) { return fake->hasConference(std::forward<decltype(a)>(a)...); };
  n.meeting.meetingState = [fake](auto&&... a) { return fake->meetingState(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceCreationFlag = [fake](auto&&... a) { return fake->conferenceCreationFlag(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceGuestInfo = [fake](auto&&... a) { return fake->conferenceGuestInfo(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceMeetingText = [fake](auto&&... a) { return fake->conferenceMeetingText(std::forward<decltype(a)>(a)...); };
  n.meeting.stopMeeting = [fake](auto&&... a) { return fake->stopMeeting(std::forward<decltype(a)>(a)...); };
  n.meeting.conferenceAttendees = [fake](auto&&... a) { return fake->conferenceAttendees(std::forward<decltype(a)>(a)...); };
  n.meeting.sessionAttendeeUserIds = [fake](auto&&... a) { return fake->sessionAttendeeUserIds(std::forward<decltype(a)>(a)...); };
  n.meeting.meetingInProgress = [fake](auto&&... a) { return fake->meetingInProgress(std::forward<decltype(a)>(a)...); };
  n.meeting.softPhoneCallRuns = [fake](auto&&... a) { return fake->softPhoneCallRuns(std::forward<decltype(a)>(a)...); };
  n.meeting.enterChatCall = [fake](auto&&... a) { return fake->enterChatCall(std::forward<decltype(a)>(a)...); };
  n.meeting.chatCall = [fake](auto&&... a) { return fake->chatCall(std::forward<decltype(a)>(a)...); };
  n.meeting.checkUpdates = [fake](auto&&... a) { return fake->checkUpdates(std::forward<decltype(a)>(a)...); };
  n.meeting.joinMeeting = [fake](auto&&... a) { return fake->joinMeeting(std::forward<decltype(a)>(a)...); };
  n.screens.settingsShown = [fake](auto&&... a) { return fake->settingsShown(std::forward<decltype(a)>(a)...); };
  n.screens.closeSettings = [fake](auto&&... a) { return fake->closeSettings(std::forward<decltype(a)>(a)...); };
  n.screens.goToScreen = [fake](auto&&... a) { return fake->goToScreen(std::forward<decltype(a)>(a)...); };
  n.screens.showMainWindow = [fake](auto&&... a) { return fake->showMainWindow(std::forward<decltype(a)>(a)...); };
  n.screens.mainWindowShown = [fake](auto&&... a) { return fake->mainWindowShown(std::forward<decltype(a)>(a)...); };
  n.screens.applicationInFront = [fake](auto&&... a) { return fake->applicationInFront(std::forward<decltype(a)>(a)...); };
  n.screens.showUpdateOffer = [fake](auto&&... a) { return fake->showUpdateOffer(std::forward<decltype(a)>(a)...); };
  n.screens.setIncomingCall = [fake](auto&&... a) { return fake->setIncomingCall(std::forward<decltype(a)>(a)...); };
  n.screens.showModal = [fake](auto&&... a) { return fake->showModal(std::forward<decltype(a)>(a)...); };
  n.screens.incomingCallShown = [fake](auto&&... a) { return fake->incomingCallShown(std::forward<decltype(a)>(a)...); };
  n.screens.contactUnavailableChat = [fake](auto&&... a) { return fake->contactUnavailableChat(std::forward<decltype(a)>(a)...); };
  n.phone.playSound = [fake](auto&&... a) { return fake->playSound(std::forward<decltype(a)>(a)...); };
  n.phone.stopSound = [fake](auto&&... a) { return fake->stopSound(std::forward<decltype(a)>(a)...); };
  n.phone.lookupNumber = [fake](auto&&... a) { return fake->lookupNumber(std::forward<decltype(a)>(a)...); };
  n.phone.smsFeatureSignal = [fake](auto&&... a) { return fake->smsFeatureSignal(std::forward<decltype(a)>(a)...); };
  n.phone.smsEnabled = [fake](auto&&... a) { return fake->smsEnabled(std::forward<decltype(a)>(a)...); };
  n.remoteConfig = [fake](auto&&... a) { return fake->remoteConfig(std::forward<decltype(a)>(a)...); };
  n.preferences = [fake](auto&&... a) { return fake->preferences(std::forward<decltype(a)>(a)...); };
  n.notifications = [fake](auto&&... a) { return fake->notifications(std::forward<decltype(a)>(a)...); };
  n.remoteFiles = [fake](auto&&... a) { return fake->remoteFiles(std::forward<decltype(a)>(a)...); };
  // What comes back is a bare pointer into the fake. Code that keeps the signal's address has to
  // keep the fake alive too, through one of these closures or its own shared pointer.
  n.contactsChangedSignal = [fake](auto&&... a) { return fake->contactsChangedSignal(std::forward<decltype(a)>(a)...); };
  n.languageChangedSignal = [fake](auto&&... a) { return fake->languageChangedSignal(std::forward<decltype(a)>(a)...); };
  // The fields are read at each call, not captured here, so a test can go on changing the fake
  // after wiring. Two results wired from one fake share its state and its recorded lines.
  return n;
}

}  // namespace team_chat_test
