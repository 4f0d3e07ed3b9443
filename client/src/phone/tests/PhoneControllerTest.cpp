// The softphone controller over the application's controllers, with fake
// players, a recording UI host and the neighbours' hooks set by each test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../screen/tests/FakeUIHost.h"
#include "LibraryCalls.h"
#include "qrv_test/LogCapture.h"
#include "application/App.h"
#include "async/Async.h"
#include "audio/AudioPlayer.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "phone/PhoneTasks.h"
#include "phone/resources/Resources.h"
#include "preferences/Preferences.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"
#include "webapi/webdata/Subscription.h"

namespace phone_controller_test {

// Every player the factory made, with what it was told.
struct FakePlayer : Audio::AudioPlayerCommands {
  FakePlayer(Audio::AudioPlayerEvents* e, std::string p, std::shared_ptr<std::vector<std::string>> journal)
      : events(e), path(std::move(p)), log(std::move(journal)) {}
  ~FakePlayer() override { log->push_back("gone " + name()); }
  std::string name() const { return std::filesystem::path(path).filename().string(); }
  void play() override {
    log->push_back("play " + name());
    playing = true;
  }
  void pause() override {}
  void stop() override {
    log->push_back("stop " + name());
    playing = false;
    events->onStatusChanged(Audio::Complete);
  }
  bool isPlaying() override { return playing; }
  float getPosition() override { return 0; }
  void setPosition(float) override {}
  void setDevice(const std::string& device) override { log->push_back("device " + device); }
  // The file played to its end.
  void complete() {
    playing = false;
    events->onStatusChanged(Audio::Complete);
  }

  Audio::AudioPlayerEvents* events;
  std::string path;
  // Shared: a player may outlive the test that made it.
  std::shared_ptr<std::vector<std::string>> log;
  bool playing = false;
};

class RecordingHost : public qrv_test::FakeUIHost {
 public:
  void notifyPhoneChanged() override { ++phoneChanges; }
  void notifyOutgoingCallError(const std::string& error) override { errors.push_back(error); }
  void notifyDialerChanged(const std::string& text) override { dialer.push_back(text); }
  int phoneChanges = 0;
  std::vector<std::string> errors;
  std::vector<std::string> dialer;
};

class PhoneControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock += 1000000;
    previousClock_ = async::setClock([] { return clock; });
    previousFactory_ = Player::AudioPlayerWin::setFactory(
        [this](Audio::AudioPlayerEvents* events, const std::string& path) -> std::unique_ptr<Audio::AudioPlayerCommands> {
          auto player = std::make_unique<FakePlayer>(events, path, journalShared);
          players.push_back(player.get());
          return player;
        });
    Phone::PhoneClient::uiPoster() = [](std::function<void()> task) {
      task();
      return true;
    };
    Application::App& app = Application::App::instance();
    Application::App::createControllers(app);
    app.folders.resources = folder / "resources";
    app.folders.sounds.clear();
    Phone::PhoneServices& s = Phone::PhoneServices::instance();
    saved_ = s;
    s = Phone::PhoneServices{};
    s.personalNumber = [this] { return personal; };
    s.subscription = [this] { return subscription; };
    s.softphoneFacts = [this](const std::shared_ptr<web::Subscription>&) { return facts; };
    s.playoutDevice = [] { return std::string("Speakers"); };
    s.showIncomingCall = [this](bool inMain, bool separate) {
      shown.push_back(std::string(inMain ? "main" : "-") + (separate ? "+window" : ""));
    };
    s.showUpdateModal = [this](std::shared_ptr<void>, const std::vector<std::string>& arguments) {
      modalArguments = arguments;
      ++modals;
    };
    s.meetingStateHook = [this] { return meetingState; };
    s.isInMeeting = [this] { return inMeeting; };
    s.applicationInFront = [this] { return inFront; };
    phone = app.controllers.phone;
    phone->start(host);
  }

  void TearDown() override {
    // As the application's stop does: the client goes before the controllers.
    phone->stop();
    Application::App::instance().destroyControllers();
    // The application keeps its phone slot to the end: the test lets it go,
    // so that the worker "PHONE" is joined before the next test.
    Application::App::instance().controllers.phone.reset();
    phone.reset();
    async::task_list::global().drain();
    Phone::PhoneServices::instance() = saved_;
    Player::AudioPlayerWin::setFactory(previousFactory_);
    async::setClock(previousClock_);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  // Passes of the task list, the clock moved on by a pass each.
  void passes(int n = 3) {
    for (int i = 0; i < n; ++i) {
      clock += async::task_list::kPassIntervalMs;
      async::task_list::global().step();
    }
  }
  void ready() { phone->onStateChanged(SPC::AClient::Registered, SPC::AClient::Connected); }
  int count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : journal) n += e == entry;
    return n;
  }
  // A message since the mark holds the text.
  bool logged(const std::string& text) {
    const auto messages = log.sink->messages();
    for (size_t i = mark; i < messages.size(); ++i)
      if (messages[i].find(text) != std::string::npos) return true;
    return false;
  }
  int loggedCount(const std::string& text) {
    int n = 0;
    for (const auto& m : log.sink->messages()) n += m == text;
    return n;
  }
  FakePlayer* lastPlayer(const std::string& name) const {
    for (auto it = players.rbegin(); it != players.rend(); ++it)
      if ((*it)->name() == name) return *it;
    return nullptr;
  }

  // Before the controller: its calls go with it in TearDown.
  phone_test::LibraryCalls calls;
  int meetingState = 0;
  bool inMeeting = false;
  bool inFront = true;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("qrv-phone-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The task list keeps its next pass across tests: the clock only goes on.
  static inline async::TickMs clock = 1000000;
  std::shared_ptr<std::vector<std::string>> journalShared = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& journal = *journalShared;
  std::vector<FakePlayer*> players;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<Phone::PhoneController> phone;
  Phone::PhoneServices::PersonalNumber personal;
  std::shared_ptr<web::Subscription> subscription;
  Phone::PhoneServices::SoftphoneFacts facts;
  std::vector<std::string> shown;
  std::vector<std::string> modalArguments;
  int modals = 0;
  qrv_test::ScopedCapture log;
  size_t mark = 0;

 private:
  std::function<async::TickMs()> previousClock_;
  Player::AudioPlayerWin::Factory previousFactory_;
  Phone::PhoneServices saved_;
};

TEST_F(PhoneControllerTest, PhoneSoundsLoopReplaceAndIgnoreUnknownNumbers) {
  phone->playSound(1, true);
  ASSERT_NE(lastPlayer("ringing.wav"), nullptr);
  EXPECT_EQ(lastPlayer("ringing.wav")->path, (folder / "resources" / "ringing.wav").string());
  EXPECT_EQ(count("device Speakers"), 1);
  phone->playSound(1, true);  // the loop goes on without a restart
  EXPECT_EQ(count("play ringing.wav"), 1);
  lastPlayer("ringing.wav")->complete();
  EXPECT_EQ(count("play ringing.wav"), 2);

  phone->playSound(7, false);
  EXPECT_TRUE(logged("[phone] Unknown soundId: 7"));
  EXPECT_EQ(count("stop ringing.wav"), 0);

  phone->playSound(3, true);  // the connection sound replaces the ringing
  EXPECT_EQ(count("stop ringing.wav"), 1);
  EXPECT_EQ(count("gone ringing.wav"), 1);
  EXPECT_EQ(count("play ringing.wav"), 2);  // stopping does not loop it again
  EXPECT_EQ(count("play connection.wav"), 1);

  phone->playSound(6, false);  // once: its end does not play it again
  lastPlayer("error.wav")->complete();
  EXPECT_EQ(count("play error.wav"), 1);
  phone->stopSound();
  EXPECT_EQ(count("gone error.wav"), 1);
}

TEST_F(PhoneControllerTest, ASoundInTheWorkingFolderIsNotPlayedWhileNoOverrideFolderIsSet) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(folder / "work");
  std::ofstream(folder / "work" / "ringing.wav") << "not a sound";
  std::filesystem::current_path(folder / "work");
  phone->playSound(1, false);
  std::filesystem::current_path(previous);
  EXPECT_EQ(lastPlayer("ringing.wav")->path, (folder / "resources" / "ringing.wav").string());

  // A set override folder that holds the file wins.
  Application::App::instance().folders.sounds = folder / "work";
  phone->playSound(1, false);
  EXPECT_EQ(lastPlayer("ringing.wav")->path, (folder / "work" / "ringing.wav").string());
}

TEST_F(PhoneControllerTest, DialPadKeysPlayOneAtATimeInTheirOrder) {
  phone->playDialPadKeySound("1");
  phone->playDialPadKeySound("2");
  phone->playDialPadKeySound("3");
  EXPECT_TRUE(logged("[playback] Put in a queue"));
  EXPECT_EQ(count("play 1.wav"), 1);
  EXPECT_EQ(count("play 2.wav"), 0);
  lastPlayer("1.wav")->complete();
  EXPECT_EQ(count("play 2.wav"), 1);
  EXPECT_EQ(count("play 3.wav"), 0);
  lastPlayer("2.wav")->events->onStatusChanged(Audio::Error);  // an error frees the player too
  EXPECT_EQ(count("play 3.wav"), 1);
  lastPlayer("3.wav")->complete();

  phone->playDialPadKeySound("A");
  EXPECT_TRUE(logged("[playback] Missing dialpad key id: A"));
  phone->playDialPadKeySound("#");
  EXPECT_EQ(count("play pound.wav"), 1);
  EXPECT_EQ(count("device Speakers"), 0);  // keys keep the default device
}

TEST_F(PhoneControllerTest, StartCallChecksTheNumberAndCallsTheCleanedDigits) {
  ready();
  struct Case {
    const char* number;
    bool valid;
    const char* dialled;
  };
  for (const Case& c : {Case{"123", false, ""}, Case{"1234567890123456", false, ""},
                        Case{"+1 (415) 555-0111", true, "+14155550111"}, Case{"4155.550.112", true, "4155550112"}}) {
    SCOPED_TRACE(c.number);
    journal.clear();
    host->errors.clear();
    EXPECT_FALSE(phone->startCall(c.number));
    if (!c.valid) {
      EXPECT_EQ(count("play error.wav"), 1);
      EXPECT_EQ(host->errors, std::vector<std::string>{"invalid_number"});
      EXPECT_FALSE(phone->getState().progress);
      continue;
    }
    EXPECT_TRUE(host->errors.empty());
    const auto& pending = phone->phoneClient()->pendingCalls();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back()->remote(), c.dialled);
    EXPECT_TRUE(phone->getState().outgoingCall);
    EXPECT_EQ(count("play connection.wav"), 1);
    // The next call waits until this one is over.
    EXPECT_FALSE(phone->getState().canStartCall);
    phone->onCallFinished(pending.back(), "busy");
    EXPECT_FALSE(phone->getState().outgoingCall);
    EXPECT_FALSE(phone->getState().progress);
  }
}

TEST_F(PhoneControllerTest, AnUpdateShowsTheBoxThatResumesTheCall) {
  ready();
  auto check = std::make_shared<Phone::TaskLookupNumber>(std::weak_ptr<Phone::PhoneController>(), "", "", 0);
  Phone::PhoneServices::instance().makeUpdateCheck = [check](std::function<void()>) { return check; };
  Phone::PhoneServices::instance().updateRequired = [](const std::shared_ptr<async::job>&) { return true; };
  // The pages learn of the call being placed at once, and of its end.
  const int changes = host->phoneChanges;
  phone->startCall("+1 415 555 0111");
  EXPECT_TRUE(phone->getState().progress);
  EXPECT_EQ(host->phoneChanges, changes + 1);
  passes();
  EXPECT_EQ(modals, 1);
  EXPECT_EQ(modalArguments, (std::vector<std::string>{"-spc_call_to ", "14155550111"}));
  EXPECT_FALSE(phone->getState().progress);
  EXPECT_EQ(host->phoneChanges, changes + 2);
  EXPECT_TRUE(phone->phoneClient()->pendingCalls().empty());
}

// A check that ends by its own step (it does not wait for the task list)
// lets the call go on at once, and the list's later pass, which finds it
// finished, does not place the call or show the box a second time.
TEST_F(PhoneControllerTest, ACheckEndingOnItsOwnGoesOnOnceWithoutAPass) {
  // A check whose first step ends it and reports its end as a real one does.
  struct EndsAtOnce : async::task<EndsAtOnce> {
    std::function<void()> finished;
    bool step() override {
      const bool done = async::task<EndsAtOnce>::step();
      if (done && finished) std::exchange(finished, nullptr)();
      return done;
    }
    void run() override {
      BOOST_ASIO_CORO_REENTER(this) {}
    }
  };
  ready();
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "an update" : "no update");
    auto check = std::make_shared<EndsAtOnce>();
    Phone::PhoneServices::instance().makeUpdateCheck = [check](std::function<void()> finished) {
      check->finished = std::move(finished);
      return check;
    };
    Phone::PhoneServices::instance().updateRequired = [update](const std::shared_ptr<async::job>&) {
      return update;
    };
    const int modalsBefore = modals;
    const size_t callsBefore = phone->phoneClient()->pendingCalls().size();
    phone->startCall("+1 415 555 0111");
    check->step();
    const size_t placed = phone->phoneClient()->pendingCalls().size() - callsBefore;
    EXPECT_EQ(placed, update ? 0u : 1u);
    EXPECT_EQ(modals, modalsBefore + (update ? 1 : 0));
    passes();
    EXPECT_EQ(phone->phoneClient()->pendingCalls().size() - callsBefore, placed);
    EXPECT_EQ(modals, modalsBefore + (update ? 1 : 0));
    if (placed) phone->onCallFinished(phone->phoneClient()->pendingCalls().back(), "hangup");
  }
}

TEST_F(PhoneControllerTest, CanStartCallRefusesInItsOrder) {
  EXPECT_FALSE(phone->startCall("4155550111"));
  EXPECT_TRUE(logged("[phone] Cannot start call: phone is not ready"));
  EXPECT_TRUE(logged("[phone] cannot start call."));
  EXPECT_TRUE(logged("audioEnabled:0"));
  ready();
  phone->startCall("4155550111");
  mark = log.sink->messages().size();
  EXPECT_FALSE(phone->startCall("4155550112"));
  EXPECT_TRUE(logged("[phone] Cannot start call while outgoing is in-progress"));
  phone->onCallFinished(phone->phoneClient()->pendingCalls().back(), "hangup");
  phone->setCurrentCall(std::make_shared<Phone::Call>(nullptr, phone.get()));
  mark = log.sink->messages().size();
  EXPECT_FALSE(phone->startCall("4155550112"));
  EXPECT_TRUE(logged("[phone] Cannot start call while another is in-progress"));
}

TEST_F(PhoneControllerTest, AcceptIncomingCallsFollowsThePreferenceAndTheLevel) {
  struct Case {
    const char* value;
    int level;
    bool accepted;
  };
  auto* preferences = Application::App::getPreferences();
  ASSERT_NE(preferences, nullptr);
  for (const Case& c : {Case{"on", 1, true}, Case{"off", 3, false}, Case{"auto", 2, false}, Case{"auto", 3, true},
                        Case{"sometimes", 3, false}}) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.level));
    preferences->phone.accept_incoming_calls = c.value;
    Phone::PhoneState s = phone->getState();
    s.level = c.level;
    phone->setState(s);
    EXPECT_EQ(phone->acceptIncomingCalls(), c.accepted);
  }
  EXPECT_TRUE(logged("[phone] wrong value for phone.accept_incoming_calls: sometimes"));
}

TEST_F(PhoneControllerTest, TheResendCountdownRunsThirtySecondsAndSignOutStopsIt) {
  phone->sendValidationEmail(true);
  EXPECT_TRUE(phone->getState().verification.disabled);
  EXPECT_EQ(phone->getState().verification.timeout, 30);
  passes(1);  // the countdown's first step: a second from now
  EXPECT_EQ(phone->getState().verification.timeout, 30);
  clock += 1000;
  async::task_list::global().step();
  EXPECT_EQ(phone->getState().verification.timeout, 29);
  for (int i = 0; i < 29; ++i) {
    clock += 1000;
    async::task_list::global().step();
  }
  EXPECT_EQ(phone->getState().verification.timeout, 0);
  EXPECT_TRUE(phone->getState().verification.disabled);
  clock += 1000;
  async::task_list::global().step();
  EXPECT_FALSE(phone->getState().verification.disabled);

  phone->sendValidationEmail(true);
  phone->sendValidationEmail(false);
  EXPECT_TRUE(phone->getState().verification.initiated);
  phone->onSignedInChanged(false);
  EXPECT_FALSE(phone->getState().verification.disabled);
  EXPECT_FALSE(phone->getState().verification.initiated);
  EXPECT_EQ(phone->phoneClient(), nullptr);
  clock += 5000;
  async::task_list::global().step();
  EXPECT_EQ(phone->getState().verification.timeout, 30);  // the countdown stopped
}

// A loopback port that takes connections and never answers them, so that a
// client connecting to it stays where the test put it.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(PhoneControllerTest, TheWaitsEndAsFailedAfterTheirTimeOut) {
  phone->taskTimeoutMs = 1000;
  // The configuration never answers.
  Update::UpdateManager* updates = Application::App::getUpdateManager();
  ASSERT_NE(updates, nullptr);
  updates->webConfig()->sendHook = [](const std::string&) {};
  personal = {"15550100", "guid-1", "", true};
  // The stored address: a port that takes the connection and never answers,
  // so the phone is still connecting when the test looks.
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const std::string url = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/spm/";
  Application::App::getPreferences()->phone.url = url;
  EXPECT_TRUE(phone->tryConnect());
  passes(2);
  EXPECT_TRUE(logged("[phone] Load phone config"));
  EXPECT_FALSE(logged("[phone] Connecting with url: "));
  passes(10);
  EXPECT_TRUE(logged("[phone] Phone config not loaded in 1000 ms"));
  // The phone goes on with the stored URL, and without contacts when their
  // load does not start.
  EXPECT_TRUE(logged("[phone] Connecting with url: " + url + " , phone: 15550100"));
  EXPECT_TRUE(phone->getState().connecting);

  // A look-up without a phone client ends at once; one that is never
  // answered ends after its time-out.
  auto task = phone->lookupNumber("15550111", "");
  async::task_list::add(task);
  passes(12);
  EXPECT_TRUE(task->isFinished());
  EXPECT_TRUE(task->failed);
  EXPECT_FALSE(task->answered);
  phone->resetPhoneClient(false);
  auto without = phone->lookupNumber("15550111", "");
  async::task_list::add(without);
  passes(1);
  EXPECT_TRUE(without->isFinished());
  EXPECT_TRUE(logged("[phone] Number lookup without a phone client: 15550111"));
}

// The configuration's record is shared: another action's answer that comes
// before the phone's task steps again leaves the task the address of its own.
TEST_F(PhoneControllerTest, ThePhoneConnectsWithTheAddressOfItsOwnConfigurationAnswer) {
  phone->taskTimeoutMs = 1000;
  Update::UpdateManager* updates = Application::App::getUpdateManager();
  ASSERT_NE(updates, nullptr);
  std::shared_ptr<Update::WebConfig> config = updates->webConfig();
  std::vector<std::string> sent;
  config->sendHook = [&](const std::string& url) { sent.push_back(url); };
  personal = {"15550100", "guid-1", "", true};
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const std::string own = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/spm/";
  EXPECT_TRUE(phone->tryConnect());
  passes(2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("query_action=virtualphone"), std::string::npos) << sent[0];
  config->deliverReply(true, R"({"url": ")" + own + R"("})");
  // A meeting's check fetches at once, before the phone's task steps again.
  config->request("join_meeting", false, "");
  config->deliverReply(true, R"({"url": "https://phone.elsewhere.test/"})");
  passes(3);
  EXPECT_TRUE(logged("[phone] Connecting with url: " + own + " , phone: 15550100"));
  EXPECT_FALSE(logged("phone.elsewhere.test"));
}

TEST_F(PhoneControllerTest, ALookupAnswerForAnotherNumberDoesNotEndTheTask) {
  auto task = phone->lookupNumber("15550111", "status");
  async::task_list::add(task);
  passes(1);
  phone->onNumberLookup("15550999", "allow", "ok");
  passes(1);
  EXPECT_FALSE(task->isFinished());
  phone->onNumberLookup("15550111", "deny:blocked", "ok");
  passes(1);
  EXPECT_TRUE(task->isFinished());
  EXPECT_EQ(task->response, "deny:blocked");
}

TEST_F(PhoneControllerTest, ADisabledNumberStartsNoTaskAndAClientStateIsReportedOnce) {
  personal = {"15550100", "guid-1", "", false};
  bool enabled = true;
  phone->phoneEnabledChanged.connect([&](bool value) { enabled = value; });
  EXPECT_FALSE(phone->tryConnect());
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(logged("[phone] Personal number is not ready. Won't connect."));
  passes();
  EXPECT_FALSE(logged("[phone] Load phone config"));
  EXPECT_FALSE(phone->getState().ready || phone->getState().connecting);

  int readyChanges = 0;
  phone->phoneReadyChanged.connect([&](bool) { ++readyChanges; });
  ready();
  ready();
  EXPECT_EQ(readyChanges, 1);
  EXPECT_TRUE(phone->isReady());
}

// The phone is lost from the moment the registered client loses the
// service until it is registered again, through every reconnection state;
// a client that stops trying (Disconnected) is no longer "reconnecting".
TEST_F(PhoneControllerTest, TheServiceLostIsSaidUntilThePhoneIsRegisteredAgain) {
  using S = SPC::AClient::State;
  EXPECT_FALSE(phone->getState().lost);
  phone->onStateChanged(S::Connecting, S::Disconnected);
  EXPECT_FALSE(phone->getState().lost) << "never reached yet";
  ready();
  for (S state : {S::Reconnecting, S::Connecting, S::Connected}) {
    phone->onStateChanged(state, S::Registered);
    EXPECT_TRUE(phone->getState().lost) << state;
    EXPECT_FALSE(phone->getState().ready);
  }
  ready();
  EXPECT_FALSE(phone->getState().lost);
  phone->onStateChanged(S::Reconnecting, S::Registered);
  phone->onStateChanged(S::Disconnected, S::Reconnecting);
  EXPECT_FALSE(phone->getState().lost);
}

}  // namespace phone_controller_test

namespace phone_controller_test {

TEST_F(PhoneControllerTest, ALevelChangeWhileReadyReplacesTheClientAndEmptiesTheStores) {
  // A refused connection would report its state from the client's thread
  // at any moment and end the readiness the test gives.
  SilentListener service;
  ASSERT_NE(service.port(), 0);
  // The client's own reports ("connecting" from its thread) would land at
  // any moment and replace the state the test sets: this test alone says
  // what state the client is in.
  Phone::PhoneClient::uiPoster() = [](std::function<void()>) { return true; };
  const std::string url = "ws://127.0.0.1:" + std::to_string(service.port()) + "/spm/";
  phone->taskTimeoutMs = 1000;
  Application::App::getUpdateManager()->webConfig()->sendHook = [](const std::string&) {};
  Controllers::Preferences* preferences = Application::App::getPreferences();
  preferences->phone.url = url;
  preferences->identity.access_token = "a";
  preferences->identity.refresh_token = "r";
  preferences->identity.subscription_id = "1001";
  subscription = std::make_shared<web::Subscription>();
  personal = {"15550100", "guid-1", "", true};
  int cleared = 0;
  phone->getResources()->cleared.connect([&] { ++cleared; });
  // The configuration and the contacts end by their time-out, then the
  // client connects.
  const auto connectWith = [&](int level) {
    facts.level = level;
    mark = log.sink->messages().size();
    EXPECT_TRUE(phone->tryConnect());
    passes(30);
    ready();
  };

  connectWith(2);
  EXPECT_TRUE(logged("[phone] Connecting with url: " + url + " , phone: 15550100"));
  ASSERT_TRUE(phone->isReady());
  const auto first = phone->phoneClient();
  ASSERT_NE(first, nullptr);

  connectWith(3);
  EXPECT_TRUE(logged("[phone] Disconnect from 15550100 to 15550100 , level from 2 to 3"));
  EXPECT_EQ(cleared, 1);
  EXPECT_NE(phone->phoneClient(), first);
  EXPECT_EQ(phone->getState().level, 3);

  // The same number and level again: the client stays.
  const auto second = phone->phoneClient();
  connectWith(3);
  EXPECT_FALSE(logged("[phone] Disconnect from"));
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(phone->phoneClient(), second);
}

}  // namespace phone_controller_test

namespace phone_controller_test {

TEST_F(PhoneControllerTest, IncomingCallsAreAdmittedByTheCallsHeldAndTheMeetingState) {
  // A held current call admits a new incoming call; a ringing one, an
  // outgoing one or a meeting being joined refuses it, which drops it at once.
  phone->setCurrentCall(std::make_shared<Phone::Call>(nullptr, phone.get()));
  phone->onNewCall(calls.make(11, 1, 1, "15550100"));
  ASSERT_NE(phone->getIncomingCall(), nullptr);
  EXPECT_EQ(phone->getIncomingCall()->id(), 11u);
  EXPECT_TRUE(calls.commands->empty());

  phone->onNewCall(calls.make(12, 1, 1, "15550101"));
  EXPECT_TRUE(logged("[phone] drop new incoming call while the other one is in-progress"));
  EXPECT_EQ(*calls.commands, std::vector<std::string>{"drop"});
  EXPECT_EQ(phone->getIncomingCall()->id(), 11u);
  phone->onCallFinished(phone->getIncomingCall()->libraryCall(), "canceled");
  EXPECT_EQ(phone->getIncomingCall(), nullptr);
  phone->setCurrentCall(nullptr);

  meetingState = 1;
  phone->onNewCall(calls.make(13, 1, 1, "15550102"));
  EXPECT_TRUE(logged("[phone] drop new incoming call while joining to the meeting"));
  meetingState = 0;

  ready();
  phone->startCall("4155550111");
  phone->onNewCall(calls.make(14, 1, 1, "15550103"));
  EXPECT_TRUE(logged("[phone] drop new incoming call while outgoing is in-progress"));
  EXPECT_EQ(*calls.commands, (std::vector<std::string>{"drop", "drop", "drop"}));
  EXPECT_EQ(phone->getIncomingCall(), nullptr);

  // The library's own outgoing calls are not new incoming calls.
  phone->onNewCall(calls.make(15, 2, 1, "15550104"));
  EXPECT_EQ(calls.commands->size(), 3u);
  phone->onCallFinished(phone->phoneClient()->pendingCalls().back(), "hangup");
}

TEST_F(PhoneControllerTest, AnIncomingCallIsShownByItsSoundTheMeetingAndTheWindowInFront) {
  struct Case {
    bool accepting, meeting, front;
    std::string shown;
    std::string line;
  } cases[] = {
      {true, false, true, "main", "[phone] Incoming call silentCall: no app active: yes"},
      {true, false, false, "main+window", "[phone] Incoming call silentCall: no app active: no"},
      {true, true, true, "-+window", "[phone] Incoming call silentCall: no app active: yes"},
      {false, false, false, "-", "[phone] Incoming call silentCall: yes app active: no"},
      {false, true, true, "-", "[phone] Incoming call silentCall: yes app active: yes"},
  };
  uint64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Application::App::getPreferences()->phone.accept_incoming_calls = c.accepting ? "on" : "off";
    inMeeting = c.meeting;
    meetingState = c.meeting ? 2 : 0;
    inFront = c.front;
    shown.clear();
    mark = log.sink->messages().size();
    const int rang = count("play ringing.wav");
    phone->onNewCall(calls.make(++id, 1, 1, "15550100"));
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(phone->getIncomingCall()->silent, !c.accepting);
    // Ringing aloud only when heard and no meeting runs.
    EXPECT_EQ(count("play ringing.wav") > rang, c.accepting && !c.meeting);
    shown.clear();
    phone->onCallFinished(phone->getIncomingCall()->libraryCall(), "canceled");
    EXPECT_EQ(shown, std::vector<std::string>{"-"});
    phone->stopSound();
  }
}

TEST_F(PhoneControllerTest, ACallStartedWhileAnotherRingsDeclinesTheRingingCallFirst) {
  ready();
  phone->onNewCall(calls.make(31, 1, 1, "15550100"));
  std::shared_ptr<Phone::IncomingCall> ringing = phone->getIncomingCall();
  ASSERT_NE(ringing, nullptr);
  phone->startCall("+1 (415) 555-0111");
  EXPECT_EQ(*calls.commands, std::vector<std::string>{"drop"});
  EXPECT_TRUE(ringing->droppedByUser);
  EXPECT_TRUE(ringing->dropped);
  ASSERT_FALSE(phone->phoneClient()->pendingCalls().empty());
  EXPECT_EQ(phone->phoneClient()->pendingCalls().back()->remote(), "+14155550111");
  // The declined call ends when the library reports it finished.
  phone->onCallFinished(ringing->libraryCall(), "declined");
  EXPECT_EQ(phone->getIncomingCall(), nullptr);
  phone->onCallFinished(phone->phoneClient()->pendingCalls().back(), "hangup");
}

TEST_F(PhoneControllerTest, AnOutgoingCallFollowsItsLibraryCallOnceTheServiceConfirmedIt) {
  int started = 0;
  Phone::PhoneServices::instance().startSoftPhoneCall = [&](std::shared_ptr<Phone::Call>) {
    ++started;
    return true;
  };
  ready();
  phone->startCall("4155550111");
  ASSERT_FALSE(phone->phoneClient()->pendingCalls().empty());
  SPC::ACall* pending = phone->phoneClient()->pendingCalls().back();
  // The service's CALL record gives the call its id; the new outgoing call
  // then joins its meeting, and its statuses make it the current call.
  pending->impl()->id = 4711;
  pending->impl()->direction = 2;
  pending->impl()->status = 1;
  phone->onCallChanged(pending);
  EXPECT_EQ(started, 1);
  pending->impl()->status = 3;
  phone->onCallChanged(pending);
  ASSERT_NE(phone->getCurrentCall(), nullptr);
  EXPECT_EQ(phone->getCurrentCall()->id(), 4711u);
  EXPECT_TRUE(phone->getState().currentCall);
  phone->onCallFinished(pending, "hangup");
  EXPECT_EQ(phone->getCurrentCall(), nullptr);
}

}  // namespace phone_controller_test
