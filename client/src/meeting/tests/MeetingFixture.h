// The application's controllers with a fake SDK meeting session, and the
// task list on a fake clock stepped the way the message loop steps it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "application/App.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "async/tests/FakeClockFixture.h"
#include "meeting/Session.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingAttendee.h"
#include "meetingclient/MeetingFeatures.h"
#include "screen/ScreenController.h"
#include "ui/UIEvents.h"
#include "update/UpdateManager.h"
#include "webapi/Service.h"
#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/Subscription.h"
#include "update/WebConfig.h"

namespace qrv_test {

// Records what the meeting code asks of the session.
class FakeSession : public tb::meeting::MeetingSession {
 public:
  tb::types::CallId startCall(const tb::MeetingSessionParameters& p) override {
    calls.push_back("startCall");
    parameters = p;
    active = true;
    return {1};
  }
  bool close() override {
    calls.push_back("close");
    return true;
  }
  bool hasSession() override { return active; }
  bool stopConference() override {
    calls.push_back("stopConference");
    return true;
  }
  void toggleLock() override { calls.push_back("toggleLock"); }
  void muteGroup(tb::types::MutePolicy policy, tb::types::CallRole group) override {
    calls.push_back("muteGroup " + std::to_string(int(policy)) + " " + std::to_string(int(group)));
  }
  void holdGroup(bool hold, tb::types::CallRole group) override {
    calls.push_back("holdGroup " + std::to_string(hold) + " " + std::to_string(int(group)));
  }
  tb::GroupState getGroupState(tb::types::CallRole) override { return group; }
  void setQAMode(bool on) override {
    calls.push_back("setQAMode " + std::to_string(on));
    qa = on;
  }
  bool isQAMode() override { return qa; }
  int32_t getConferenceId() override { return 77; }
  uint64_t getConferenceNumber() override { return 0x1'0000'0002ull; }
  tb::types::SessionId getSessionId() override { return {42}; }
  std::string getGUID() override { return "guid-1"; }
  void setConferenceAttribute(const tb::meeting::Attribute& a) override {
    calls.push_back("setConferenceAttribute " + std::to_string(a.getId()));
  }
  tb::meeting::Attribute getConferenceAttribute(int32_t id) override { return {id, 2, "2"}; }
  void setLobbyMode(tb::types::LobbyMode mode) override {
    calls.push_back("setLobbyMode " + std::to_string(int(mode)));
  }
  bool providePassword(const std::string& password) override {
    calls.push_back("providePassword " + password);
    return true;
  }
  void toggleRecording() override { calls.push_back("toggleRecording"); }
  bool isRecording() override { return recording; }
  // Dial-outs as "dialout <number> <from> <access code> <pin>".
  class Dialouts : public tb::meeting::DialoutFeature {
   public:
    explicit Dialouts(FakeSession& owner) : owner_(owner) {}
    tb::meeting::MeetingSession* session() override { return &owner_; }
    tb::meeting::MeetingConfiguration* configuration() override { return nullptr; }
    void dialout(const std::string& number, const std::string& from, const std::string& code,
                 const std::string& pin) override {
      owner_.calls.push_back("dialout " + number + " " + from + " " + code + " " + pin);
    }
    void dropDialout(uint32_t id) override { owner_.calls.push_back("dropDialout " + std::to_string(id)); }

   private:
    FakeSession& owner_;
  };
  tb::meeting::DialoutFeature* dialoutFeature() override { return &dialouts; }

  int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

  std::vector<std::string> calls;
  tb::MeetingSessionParameters parameters;
  tb::GroupState group{2};
  bool active = false;
  bool qa = false;
  bool recording = false;
  Dialouts dialouts{*this};
};

// The SDK attendees the attendee model reads: plain SDK attendee records,
// visited in id order; no screen-sharing feature.
class FakeAttendeeSdk : public Meeting::Attendee::SdkSession {
 public:
  bool isActive() override { return active; }
  std::shared_ptr<tb::MeetingAttendeePublic> attendee(tb::types::SessionId id) override {
    auto it = attendees.find(id.value);
    return active && it != attendees.end() ? it->second : nullptr;
  }
  bool queryAttendees(const Visitor& visitor) override {
    if (!active) return false;
    for (auto& entry : attendees)
      if (!visitor(*entry.second)) break;
    return true;
  }
  // Attributes not set read 1.
  std::optional<int32_t> conferenceAttribute(int32_t id) override {
    if (!active) return std::nullopt;
    auto it = attributes.find(id);
    return it == attributes.end() ? 1 : it->second;
  }
  bool groupStateFlag(int32_t) override { return false; }
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() override { return nullptr; }
  bool hasScreenSharingFeature() override { return false; }
  tb::types::SessionId presenterId() override { return {}; }
  tb::types::SessionId roomPresenter(int32_t) override { return {}; }
  void stopPresenter() override {}
  void stopPresenterPromotion() override {}

  // A visible attendee (connection kind 0) with these media flags.
  std::shared_ptr<tb::MeetingAttendee> add(uint32_t id, uint32_t mediaFlags = 0) {
    auto a = std::make_shared<tb::MeetingAttendee>(tb::types::SessionId{id});
    a->setConnectionKind(0);
    a->setMediaFlags(mediaFlags);
    attendees[id] = a;
    return a;
  }

  bool active = true;
  std::map<uint32_t, std::shared_ptr<tb::MeetingAttendee>> attendees;
  std::map<int32_t, int32_t> attributes;
};

// The web API as the start tasks use it, answering at once: subscriptions
// by dial-in number or meeting id (Denied when unknown, or the status set
// for that key), the equipment's sbc_url, the caller's country code. Every
// call is recorded as "name key".
class FakeWebService : public WebAPI::Service {
 public:
  void getSubscription(const tb::web::SubscriptionParameters& p, WebAPI::Callback<web::Subscription> cb) override {
    const std::string key = !p.dialInNumber.empty() ? "number:" + p.dialInNumber + (p.accessCode.empty() ? "" : "/" + p.accessCode)
                                                    : "meeting:" + p.meetingId;
    calls.push_back("getSubscription " + key);
    if (auto it = statuses.find(key); it != statuses.end()) return reply(cb, {it->second, nullptr});
    auto it = subscriptions.find(key);
    if (it == subscriptions.end()) return reply(cb, {WebAPI::Denied, nullptr});
    reply(cb, {WebAPI::Ok, std::make_shared<web::Subscription>(*it->second)});
  }
  void authorize(const tb::web::AuthorizationParameters& p, WebAPI::Callback<tb::web::AccessTokenCache> cb) override {
    calls.push_back("authorize " + p.userName);
    cb({WebAPI::Ok, std::make_shared<tb::web::AccessTokenCache>("form-access", "form-refresh")});
  }
  // Ad-hoc subscriptions by their subscription id ("adhoc:<id>"), else Denied.
  void getAdhocSubscription(const tb::web::GetAdHocSubscriptionParameters& p,
                            WebAPI::Callback<web::Subscription> cb) override {
    const std::string key = "adhoc:" + p.subscriptionId;
    calls.push_back("getAdhocSubscription " + key);
    auto it = subscriptions.find(key);
    if (it == subscriptions.end()) return cb({WebAPI::Denied, nullptr});
    cb({WebAPI::Ok, std::make_shared<web::Subscription>(*it->second)});
  }
  void getEquipment(const tb::web::EquipmentParameters& p, WebAPI::Callback<web::Equipment> cb) override {
    calls.push_back("getEquipment " + p.phoneNumberId);
    if (equipmentStatus != WebAPI::Ok) return reply(cb, {equipmentStatus, nullptr});
    auto e = std::make_shared<web::Equipment>();
    e->sbc_url = equipmentUrl ? *equipmentUrl : "wss://equipment.test/" + p.phoneNumberId;
    reply(cb, {WebAPI::Ok, e});
  }
  void getCountryCode(bool, WebAPI::Callback<web::CountryCode> cb) override {
    auto c = std::make_shared<web::CountryCode>();
    c->country_code = "us";
    cb({WebAPI::Ok, c});
  }

  // Password checks wait in checks until the test answers them.
  void checkMeetingPassword(const tb::web::VerifyMeetingPassword& p, WebAPI::Callback<web::CheckPassword> cb) override {
    calls.push_back("checkMeetingPassword " + p.meetingUrl + " " + p.resource);
    checks.push_back({p, std::move(cb)});
  }
  struct Check {
    tb::web::VerifyMeetingPassword params;
    WebAPI::Callback<web::CheckPassword> reply;
  };
  std::vector<Check> checks;
  // Invitation fetches wait in invitations until the test answers them.
  void getInvitation(const tb::web::InvitationParameters& p, WebAPI::Callback<web::ConferenceInvite> cb) override {
    calls.push_back("getInvitation " + p.meetingUrl + " " + p.meetingPassword + " " + p.locale);
    invitations.push_back(std::move(cb));
  }
  std::vector<WebAPI::Callback<web::ConferenceInvite>> invitations;
  // Recordings: each fetch takes the next status of recordingStatuses (Ok
  // once they are used up) and answers recordingUrl; short links answer
  // shortUrlStatus.
  void getRecording(const tb::web::RecordingParameters& p, WebAPI::Callback<web::Recording> cb) override {
    calls.push_back("getRecording " + p.referenceId);
    WebAPI::CallStatus status = WebAPI::Ok;
    if (!recordingStatuses.empty()) {
      status = recordingStatuses.front();
      recordingStatuses.erase(recordingStatuses.begin());
    }
    if (status != WebAPI::Ok) return cb({status, nullptr});
    auto r = std::make_shared<web::Recording>();
    r->recording_url = recordingUrl;
    cb({WebAPI::Ok, r});
  }
  void getShortURL(const tb::web::ShortUrlParameters& p, WebAPI::Callback<web::ShortURL> cb) override {
    calls.push_back("getShortURL " + p.fullUrl);
    if (shortUrlStatus != WebAPI::Ok) return cb({shortUrlStatus, nullptr});
    auto r = std::make_shared<web::ShortURL>();
    r->short_url = "https://qrv.test/s/1";
    cb({WebAPI::Ok, r});
  }
  std::vector<WebAPI::CallStatus> recordingStatuses;
  std::string recordingUrl = "https://rec.test/a b.mp3";
  WebAPI::CallStatus shortUrlStatus = WebAPI::Ok;
  std::map<std::string, std::shared_ptr<web::Subscription>> subscriptions;
  std::map<std::string, WebAPI::CallStatus> statuses;
  WebAPI::CallStatus equipmentStatus = WebAPI::Ok;
  // The equipment's sbc_url when set; else one made of the number's id.
  std::optional<std::string> equipmentUrl;
  std::vector<std::string> calls;
  // When set, the subscription and equipment answers wait in held, in the
  // order asked, until the test sends them (each runs its callback).
  bool holdAnswers = false;
  std::vector<std::function<void()>> held;

 private:
  template <class T>
  void reply(const WebAPI::Callback<T>& cb, WebAPI::ValueStatus<T> value) {
    if (!holdAnswers) return cb(std::move(value));
    held.push_back([cb, value] { cb(value); });
  }
};

class MeetingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences the controllers save go to a folder of this test process.
    dataHome_ = std::filesystem::temp_directory_path() / ("qrv-meeting-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataHome_);
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    async::setClock([] { return fake_; });
    // Each test starts on a whole second past every earlier test's time:
    // durations are whole seconds of this clock, so a test that started
    // mid-second would count one more than it waited.
    fake_ = (fakeClockHighWater() / 1000 + 100) * 1000;
    list().step();
    Application::App& app = Application::App::instance();
    Application::App::createControllers(app);
    screen = Application::App::getScreenController();
    meeting = Application::App::getMeetingController();
    Meeting::setMeetingSessionSource([this] { return session; });
    Meeting::Attendee::setSdkSession(attendeeSdk);
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    // The remote configuration answers every query at once with configReply
    // (a failed fetch while it is empty) unless a test holds the answers
    // back, and the signalling endpoint comes from the command line unless a
    // test clears it.
    app.sbc = "wss://sbc.test/ws";
    previousService = Application::App::getWebService();
    app.setWebService(web);
    // The peer meeting the tests join.
    auto peer = std::make_shared<web::Subscription>();
    peer->access_code = "123456";
    web->subscriptions["number:+15550100/123456"] = peer;
    webConfig = Application::App::getUpdateManager()->webConfig();
    webConfig->sendHook = [this](const std::string& url) {
      configQueries.push_back(url);
      if (configAnswersAtOnce) webConfig->deliverReply(!configReply.empty(), configReply);
    };
  }

  void TearDown() override {
    fakeClockHighWater() = std::max(fakeClockHighWater(), fake_);
    fake_ = 0;
    list().drain();
    Controllers::setUIEventSink(nullptr);
    Application::App::instance().sbc.clear();
    Application::App::instance().setWebService(previousService);
    webConfig->sendHook = nullptr;
    webConfig.reset();
    Meeting::setMeetingSessionSource(nullptr);
    Meeting::Attendee::setSdkSession(nullptr);
    Meeting::sessionTimeLimits() = {};
    meeting.reset();
    screen.reset();
    Application::App::instance().destroyControllers();
    async::setClock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }

  static async::task_list& list() { return async::task_list::global(); }

  // Steps the task list every 10 ms of fake time.
  void runFor(async::TickMs ms) {
    for (const async::TickMs end = fake_ + ms; fake_ < end;) {
      fake_ += 10;
      list().step();
    }
  }

  // One session notification, as the adaptor hands it out on the UI thread.
  template <class F>
  void sessionSays(F call) {
    Meeting::notificationAdaptors().session.deliver(call);
  }
  template <class F>
  void sharingSays(F call) {
    Meeting::notificationAdaptors().screenSharing.deliver(call);
  }
  template <class F>
  void videoSays(F call) {
    Meeting::notificationAdaptors().video.deliver(call);
  }
  void joined() {
    sessionSays([](auto* d) { d->onSessionStarted(); });
    sessionSays([](auto* d) { d->onSessionJoined(); });
  }
  void hungUp() {
    session->active = false;
    sessionSays([](auto* d) { d->onCallHungUp(tb::types::CallId{1}); });
  }

  // Answers the modal box on display.
  void answer(const std::string& text) { screen->modalBoxResponse(text, true); }
  const std::optional<Screen::ModalBox>& modal() const { return screen->state().modalBox; }

  int logged(const std::string& prefix) {
    int n = 0;
    for (const auto& m : log->messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }

  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<Update::WebConfig> webConfig;
  std::shared_ptr<FakeWebService> web = std::make_shared<FakeWebService>();
  std::shared_ptr<WebAPI::Service> previousService;
  std::string configReply = "{}";
  bool configAnswersAtOnce = true;
  std::vector<std::string> configQueries;
  std::shared_ptr<FakeAttendeeSdk> attendeeSdk = std::make_shared<FakeAttendeeSdk>();
  std::shared_ptr<Screen::ScreenController> screen;
  std::shared_ptr<Meeting::MeetingController> meeting;
  std::vector<std::string> events;
  ScopedCapture log;

 private:
  std::filesystem::path dataHome_;
  static inline async::TickMs fake_ = 0;
};

}  // namespace qrv_test
