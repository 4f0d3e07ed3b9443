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

class FakeNeighbours : public Controllers::TeamChatNeighbours {
 public:
  boost::signals2::signal<void(bool)>* signedInSignal() override { return &signedIn; }
  bool isSignedIn() const override { return signedInNow; }
  std::pair<std::string, std::string> subscriptionCredentials() const override { return subscription; }
  boost::signals2::signal<void(bool)>* conferenceRunningSignal() override { return &conferenceRunning; }
  boost::signals2::signal<void()>* meetingChangedSignal() override { return &meetingChanged; }
  boost::signals2::signal<void(const tb::meeting::Attribute&)>* conferenceAttributeSignal() override {
    return &attribute;
  }
  bool isInConference() const override { return inConference; }
  bool hasConference() const override { return conference; }
  int32_t meetingState() const override { return state; }
  bool conferenceCreationFlag() const override { return creationFlag; }
  TeamChatGuestInfo conferenceGuestInfo() const override { return guestInfo; }
  std::string conferenceMeetingText() const override { return "meeting-text"; }
  void stopMeeting(int32_t kind, uint32_t flags, const std::string& text) override {
    stops.push_back(std::to_string(kind) + " " + std::to_string(flags) + " " + text);
  }
  bool settingsShown() const override { return settings; }
  void closeSettings() override {
    settings = false;
    ++settingsClosed;
  }
  void goToScreen(int32_t screen) override { screens.push_back(screen); }
  std::shared_ptr<Update::WebConfig> remoteConfig() override { return config; }
  Controllers::Preferences* preferences() override { return &prefs; }

  // The chat actions' neighbours: each request written down as a line.
  void showMainWindow() override { actions.push_back("showMainWindow"); }
  bool mainWindowShown() const override { return windowShown; }
  bool applicationInFront() const override { return inFront; }
  bool meetingInProgress() const override { return inProgress; }
  RemoteFile::IRemoteFileContainer* remoteFiles() override { return files; }
  bool softPhoneCallRuns() const override { return softPhoneCall; }
  void enterChatCall(UCC::UI::AChat* chat, bool join, bool first, bool second) override {
    actions.push_back(std::string(join ? "enterChatCall" : "startChatCall") + (chat ? "" : " null") + " " +
                      std::to_string(first) + std::to_string(second));
  }
  std::shared_ptr<Meeting::IChatCall> chatCall() const override { return runningChatCall; }
  std::set<uint64_t> sessionAttendeeUserIds() const override { return attendeeUserIds; }
  void checkUpdates(std::function<void(bool, std::shared_ptr<void>)> done) override {
    actions.push_back("checkUpdates");
    done(updateRequired, updateRequired ? std::make_shared<int>(1) : nullptr);
  }
  void showUpdateOffer(std::shared_ptr<void> check) override {
    actions.push_back(check ? "showUpdateOffer" : "showUpdateOffer null");
  }
  void playSound(int32_t sound, bool loop) override {
    actions.push_back("playSound " + std::to_string(sound) + (loop ? " loop" : ""));
  }
  void stopSound() override { actions.push_back("stopSound"); }
  bool setIncomingCall(bool banner, bool window) override {
    actions.push_back("setIncomingCall " + std::to_string(banner) + std::to_string(window));
    return !phoneRings;
  }
  void showModal(const std::string& message, const std::string& title,
                 std::function<void(const std::string&)> answer) override {
    actions.push_back("showModal " + title + ": " + message);
    modalAnswer = std::move(answer);
  }
  void lookupNumber(const std::string& number,
                    std::function<void(bool, const std::string&, const std::string&)> done) override {
    actions.push_back("lookupNumber " + number);
    done(lookupOk, lookupResult, number);
  }

  boost::signals2::signal<void()>* contactsChangedSignal() override { return &contactsChanged; }
  boost::signals2::signal<void()>* languageChangedSignal() override { return &languageChanged; }
  boost::signals2::signal<void(bool)>* smsFeatureSignal() override { return &smsFeature; }
  bool smsEnabled() const override { return sms; }
  bool incomingCallShown() const override { return callSignalled; }
  bool contactUnavailableChat(std::array<uint8_t, 16>& chatKey) const override {
    if (!unavailableChat) return false;
    chatKey = *unavailableChat;
    return true;
  }
  void joinMeeting(const std::string& meetingUrl, bool first, bool second) override {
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
  std::vector<std::string> actions;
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
    signedInNow = true;
  }
};

}  // namespace team_chat_test
