// The application object's life in one process: controller creation and
// wiring, the start and stop sequences, the tear-down. The object is one per
// process, so every scenario runs in a child process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "qrv_test/LogCapture.h"
#include "analytics/AnalyticsController.h"
#include "apigate/SdkApp.h"
#include "application/App.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "application/ServiceSettings.h"
#include "application/StartupController.h"
#include "application/TBService.h"
#include "capture/ScreenCapture.h"
#include "capture/SharedItems.h"
#include "async/TaskList.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingClient.h"
#include "devices/AudioFeature.h"
#include "meetingclient/src/proxies/MeetingLobbyProxy.h"
#include "meetingclient/MeetingSessionProxy.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "screen/ModalBox.h"
#include "screen/ScreenController.h"
#include "system/SystemSessionController.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "voip/src/VoIPService.h"
#include "door/PingController.h"

namespace {

using Application::App;
using Strings = std::vector<std::string>;

// Runs body in a child process with HOME and the XDG folders in a fresh
// temporary folder; the child's failures fail the test.
void inChild(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        char pattern[] = "/tmp/qrv-app-XXXXXX";
        const std::filesystem::path root = ::mkdtemp(pattern);
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::unsetenv("QRV_MULTIPLE_INSTANCES");
        body();
        std::filesystem::remove_all(root);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The messages that begin with prefix, with the prefix cut off.
Strings linesAfter(qrv_test::ScopedCapture& log, const std::string& prefix) {
  Strings out;
  for (const auto& m : log->messages())
    if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
  return out;
}

const Strings kConstructionOrder = {
    "DevicesMonitor", "UIWindows",     "Preferences",  "Settings",     "Startup",
    "Meeting",        "Screen",        "TeamChat",     "RemoteFile",   "Account",
    "AudioDevices",   "VideoDevices",  "Streams",      "UpdateManager", "CommandLine",
    "Notification",   "ReportIssue",   "SystemSession", "Analytics",   "Phone",
    "Contacts",       "VideoAddon",    "VirtualBackground", "I18n",    "CheckConnection",
    "Shortcuts",      "Cobrand",       "Attention"};

const Strings kTearDownOrder = {
    "Shortcuts",     "Startup",       "UIWindows",   "Preferences", "Settings",     "Meeting",
    "Screen",        "TeamChat",      "RemoteFile",  "Account",     "AudioDevices", "VideoDevices",
    "VideoAddon",    "Streams",       "UpdateManager", "CommandLine", "Notification", "ReportIssue",
    "SystemSession", "Analytics",     "Contacts",    "I18n",        "CheckConnection", "Attention"};

TEST(AppRegistry, CreatesWiresAndTearsDownInOrder) {
  inChild([] {
    qrv_test::ScopedCapture log;
    App& app = App::instance();

    // Before init the accessors answer empty results and make nothing.
    EXPECT_FALSE(App::getMeetingController());
    EXPECT_EQ(App::getRemoteFileContainer(), nullptr);
    EXPECT_EQ(App::getStreamsController(), nullptr);
    EXPECT_EQ(App::getPreferences(), nullptr);
    EXPECT_FALSE(App::getPhoneClient());
    EXPECT_FALSE(App::getBroadcasterController());
    EXPECT_FALSE(app.controllers.account);

    app.init();
    const App::Controllers& c = app.controllers;
    EXPECT_EQ(linesAfter(log, "[app] create "), kConstructionOrder);
    EXPECT_EQ(linesAfter(log, "[app] init "),
              (Strings{"Meeting", "Account", "Screen", "TeamChat", "RemoteFile", "Settings",
                       "UpdateManager", "Contacts", "VideoAddon", "VirtualBackground", "Attention"}));
    // The application's own wiring sits between the two groups of second steps.
    const Strings all = log->messages();
    auto at = [&](const std::string& m) { return std::find(all.begin(), all.end(), m) - all.begin(); };
    EXPECT_LT(at("[app] init UpdateManager"), at("[app] connect SystemSession"));
    EXPECT_LT(at("[app] connect SystemSession"), at("[app] providers Analytics"));
    EXPECT_LT(at("[app] providers Analytics"), at("[app] init Contacts"));

    // What the second steps leave behind.
    EXPECT_TRUE(App::getBroadcasterController());
    EXPECT_TRUE(Team::TeamClientThread::exists());
    EXPECT_EQ(Team::TeamClientThread::instance()->name(), "TEAM");
    EXPECT_TRUE(ThreadDispatcher::exists());
    EXPECT_TRUE(c.teamChat->chatSummary());
    EXPECT_EQ(c.analytics->providers().size(), 1u);
    EXPECT_EQ(c.analytics->providers().count(0), 1u);
    EXPECT_EQ(c.analytics->providers().at(0).account, "");
    EXPECT_EQ(app.folders.resources,
              std::filesystem::path(::getenv("XDG_DATA_HOME")) / "QRV" / "resources");
    c.meeting->meetingActivity(true);
    EXPECT_TRUE(c.systemSession->meetingActive());
    EXPECT_TRUE(log->contains("[CheckConnection] CheckConnectionController constructor"));

    // A copy held elsewhere keeps its controller past the tear-down.
    std::shared_ptr<Meeting::MeetingController> meeting = App::getMeetingController();
    std::weak_ptr<::Controllers::SystemSessionController> systemSession = c.systemSession;

    app.finalize();
    EXPECT_EQ(linesAfter(log, "[app] release "), kTearDownOrder);
    EXPECT_EQ(linesAfter(log, "[app] teardown "),
              (Strings{"ChatSummary", "TeamClientThread", "ThreadDispatcher", "SdkToken",
                       "ContactsSubscription", "AttentionSubscriptions", "Broadcaster"}));
    EXPECT_FALSE(App::getMeetingController());
    EXPECT_EQ(App::getRemoteFileContainer(), nullptr);
    EXPECT_EQ(App::getDownloadStatus(), nullptr);
    EXPECT_EQ(App::getStreamsController(), nullptr);
    EXPECT_EQ(App::getAnalyticsController(), nullptr);
    // The four that live until the application object goes.
    EXPECT_TRUE(App::getDevicesMonitor());
    EXPECT_TRUE(App::getVirtualBackgroundController());
    EXPECT_NE(App::getPhoneController(), nullptr);
    EXPECT_TRUE(App::getCobrandController());
    EXPECT_FALSE(Team::TeamClientThread::exists());
    EXPECT_FALSE(ThreadDispatcher::exists());
    EXPECT_TRUE(log->contains("[CheckConnection] CheckConnectionController destructor"));
    bool dispatcherLine = false;
    for (const auto& e : log->entries())
      if (e.message == "ThreadDispatcher::~ThreadDispatcher()")
        dispatcherLine = e.level == Log::MA1 && e.file == "client/src/teamchat/threaddispatcher" &&
                         e.line == 25;
    EXPECT_TRUE(dispatcherLine);
    // Never started, so the token was never made; stopping the SDK is skipped.
    EXPECT_FALSE(log->contains("Trelbix API stopped"));

    // The meeting controller outlives the system-session controller: its
    // signal reaches nobody instead of a destroyed controller.
    EXPECT_TRUE(systemSession.expired());
    EXPECT_FALSE(meeting->broadcasterController());
    meeting->meetingActivity(false);
  });
}

// A controller added through the registry's door, as README.md's "Adding a
// controller" says (door/PingController.h, door/PingWiring.cpp): made after
// the slots' controllers, wired to its neighbours, started after theirs,
// reached through the registry, and released first.
TEST(AppRegistry, AnAddedControllerIsMadeWiredStartedReachedAndReleasedFirst) {
  inChild([] {
    qrv_test::ScopedCapture log;
    auto& app = static_cast<Application::Program&>(App::instance());
    door_test::addPing(app);
    // One controller per class: a second entry of the class is not taken.
    app.addController<door_test::PingController>("Ping again", {}, {});
    EXPECT_TRUE(log->contains("[app] A second controller of the class of Ping is not added"));
    EXPECT_FALSE(App::controller<door_test::PingController>()) << "nothing is made before init";

    app.init();
    Strings made = kConstructionOrder;
    made.push_back("Ping");
    EXPECT_EQ(linesAfter(log, "[app] create "), made);
    EXPECT_EQ(linesAfter(log, "[app] init ").back(), "Ping");
    const Strings all = log->messages();
    auto at = [&](const std::string& m) { return std::find(all.begin(), all.end(), m) - all.begin(); };
    EXPECT_LT(at("[app] connect Shortcuts"), at("[app] wire Ping"));
    EXPECT_LT(at("[app] wire Ping"), at("[app] init Contacts"));

    std::shared_ptr<door_test::PingController> ping = App::controller<door_test::PingController>();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->inits, 1);
    // It reaches its neighbours, and they reach it, through the registry.
    EXPECT_EQ(ping->meeting(), App::getMeetingController());
    EXPECT_TRUE(ping->meeting());
    EXPECT_FALSE(ping->signedIn());
    EXPECT_EQ(App::controller<door_test::PingController>()->ping(), 1);
    EXPECT_EQ(ping->pings, 1);
    // A class never added is not found.
    EXPECT_FALSE(App::controller<std::string>());

    std::weak_ptr<door_test::PingController> gone = ping;
    ping.reset();
    app.finalize();
    const Strings released = linesAfter(log, "[app] release ");
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.front(), "Ping");
    EXPECT_EQ(Strings(released.begin() + 1, released.end()), kTearDownOrder);
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(App::controller<door_test::PingController>());
  });
}

const Strings kStartOrder = {
    "Preferences",   "InstallationId", "Logging",      "CrashReporter", "SDK",
    "I18n",          "DevicesMonitor", "RemoteFile",   "Account",       "AudioDevices",
    "VideoDevices",  "VirtualBackground", "Streams",   "UpdateManager", "CommandLine",
    "Notification",  "SystemSession",  "Analytics",    "Contacts",      "Phone",
    "Screen",        "Shortcuts",      "Cobrand",      "UIWindows",     "MainWindow",
    "TeamChat"};

const Strings kStopOrder = {
    "Shortcuts",    "Phone",         "DevicesMonitor", "Streams",     "AudioDevices",
    "VideoDevices", "VirtualBackground", "RemoteFile", "Account",     "TeamChat",
    "Preferences",  "UpdateManager", "Screen",         "CommandLine", "Notification",
    "ReportIssue",  "SystemSession", "Analytics",      "Contacts",    "Attention"};

TEST(AppLifecycle, PrimaryStartsRunsItsLoopClosesAndStopsInOrder) {
  inChild([] {
    qrv_test::ScopedCapture log;
    App& app = App::instance();
    app.init();
    // The desktop's proxy (here the environment's) reaches the SDK at start.
    ::setenv("http_proxy", "http://127.0.0.1:3128/", 1);
    ASSERT_TRUE(app.start());
    const App::Controllers& c = app.controllers;
    EXPECT_EQ(processProxyAddress, "127.0.0.1:3128");
    EXPECT_TRUE(log->contains("ConnectionManager::FindProxy for: " +
                              Application::serviceSettings().configServerUrl));

    // Team chat waits for the first pass of the task list.
    EXPECT_FALSE(c.teamChat->clientStarted());
    const std::string guid = App::getPreferences()->personal_number.guid;
    EXPECT_TRUE(std::regex_match(
        guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << guid;
    auto at = [&](const std::string& m) {
      const Strings all = log->messages();
      return std::find(all.begin(), all.end(), m) - all.begin();
    };
    EXPECT_LT(at("New application instance"), at("Installation ID: " + guid));
    EXPECT_LT(at("Installation ID: " + guid), at("[startup] start: SDK"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(::getenv("HOME")) / ".qrv" / "QRV.log"));

    // The SDK is up and the meeting client configured.
    EXPECT_TRUE(TBService::instance().started());
    auto client = TBService::instance().meetingClient();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->isStarted());
    EXPECT_TRUE(log->contains("added sdk module - meeting_client"));
    auto* lobby = dynamic_cast<tb::MeetingLobbyProxy*>(client->lobby());
    ASSERT_NE(lobby, nullptr);
    EXPECT_FALSE(lobby->extendedLogging());
    // The folders reached the VoIP service at start; the configuration's
    // values reach it on the SDK's worker.
    auto onWorker = [](std::function<void()> job) {
      std::promise<void> done;
      boost::asio::post(*tb::SdkApp::existing()->getIOService(), [&] {
        job();
        done.set_value();
      });
      done.get_future().wait();
    };
    std::string base, noise, name, platform, version;
    onWorker([&] {
      auto& voip = gn::VoIPService::instance();
      base = voip.resources().basePath();
      noise = voip.resources().noiseModelFolder();
      name = voip.name();
      platform = voip.platform();
      version = voip.versionText();
    });
    EXPECT_EQ(base.rfind(app.folders.resources.string(), 0), 0u) << base;
    EXPECT_NE(noise.find("krisp"), std::string::npos) << noise;
    EXPECT_EQ(name, "Quorvane");
    EXPECT_EQ(platform, "Linux");
    const Utils::Version v = app.getVersion();
    EXPECT_EQ(version, std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build));
    EXPECT_FALSE(TBService::instance().meetingSession() == nullptr);
    // No call was placed: the session exists but is not active.
    EXPECT_FALSE(TBService::instance().activeMeetingSession());
    // The device controllers reach the session's audio feature.
    auto audio = Devices::currentAudioFeature();
    ASSERT_TRUE(audio);
    auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(TBService::instance().meetingSession().get());
    ASSERT_TRUE(proxy && proxy->voipFeature());
    audio.reset();
    // The attendee model looks the session up as a meeting does; whatever it
    // keeps must go with the SDK's stop, not in the exit handlers.
    const std::weak_ptr<tb::meeting::MeetingSession> session = TBService::instance().meetingSession();
    EXPECT_FALSE(Meeting::Attendee::sdkSession().isActive());
    EXPECT_TRUE(Meeting::Attendee::sdkSession().activeSpeakerManager());
    EXPECT_FALSE(Meeting::Attendee::sdkSession().attendee(tb::types::SessionId{1}));

    // The loop runs until the close has waited for analytics.
    Application::runOnUIThread([&] { app.close(true, false); });
    Application::runMessageLoop();
    EXPECT_TRUE(app.isClosing());
    EXPECT_TRUE(c.teamChat->clientStarted());
    EXPECT_TRUE(log->contains("[exit] Application close. Exiting"));
    EXPECT_TRUE(log->contains("[command line] execute: " +
                              Application::Program::joinArguments(app.getCommandLine())));
    EXPECT_LT(at("[startup] start: MainWindow"), at("[startup] start: TeamChat"));

    app.stop();
    EXPECT_FALSE(c.startup->started());
    app.finalize();
    EXPECT_EQ(linesAfter(log, "[startup] start: "), kStartOrder);
    EXPECT_EQ(linesAfter(log, "[startup] stop: "), kStopOrder);
    int stopped = 0;
    for (const auto& m : log->messages()) stopped += m == "Trelbix API stopped";
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(TBService::instance().meetingSession());
    EXPECT_FALSE(TBService::instance().activeMeetingSession());
    EXPECT_FALSE(Devices::currentAudioFeature());
    EXPECT_TRUE(session.expired()) << "the meeting session outlives the SDK";
  });
}

// Runs the UI thread's posted work until the condition holds or ten seconds
// pass; true when it held.
bool pumpUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A command line forwarded while a box is on display waits for the box to
// close and then runs; its sender is told that it was kept. The program
// busy otherwise turns it away and says so.
TEST(AppLifecycle, ForwardedCommandLinesWaitForTheBox) {
  inChild([] {
    qrv_test::ScopedCapture log;
    Application::Program& app = Application::Program::instance();
    app.init();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(pumpUntil([&] { return log->contains("[command line] execute: " + Application::Program::joinArguments(app.getCommandLine())); }));
    auto screen = App::getScreenController();
    ASSERT_TRUE(screen);
    screen->showModalBox(Screen::ModalBox("Something to read", "Quorvane", Screen::CommonBoxType::ok, 0, nullptr));
    Strings answers;
    const IPC::Answer answer = [&](const std::string& a) { answers.push_back(a); };
    app.onInstanceMessage("/p forwarded one", answer);
    app.onInstanceMessage("/p forwarded two", answer);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (Strings{"kept", "kept"}));
    EXPECT_FALSE(log->contains("[command line] execute: /p forwarded one"));

    screen->modalBoxResponse("ok", true);
    EXPECT_TRUE(pumpUntil([&] { return log->contains("[command line] execute: /p forwarded two"); }));
    const Strings all = log->messages();
    EXPECT_LT(std::find(all.begin(), all.end(), "[command line] execute: /p forwarded one"),
              std::find(all.begin(), all.end(), "[command line] execute: /p forwarded two"));

    // Busy without a box (the settings dialog is open): turned away.
    screen->showSettings(0);
    app.onInstanceMessage("/p forwarded three", answer);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.back(), "busy");
    EXPECT_TRUE(log->contains("[exit] Busy -> reject instance message handling"));

    Application::runOnUIThread([&] { app.close(true, false); });
    Application::runMessageLoop();
    app.stop();
    app.finalize();
  });
}

TEST(AppLifecycle, CloseWithAMeetingRunningEndsTheMeetingFirst) {
  inChild([] {
    App& app = App::instance();
    app.init();
    auto meeting = App::getMeetingController();
    struct Row {
      bool flag, restart;
      int flags;
    };
    for (const Row& row : {Row{true, false, 0x09}, Row{false, false, 0x08}, Row{true, true, 0x29}}) {
      meeting->setState(3);
      app.close(row.flag, row.restart);
      ASSERT_TRUE(meeting->stopRequest());
      EXPECT_EQ(meeting->stopRequest()->reason, 8);
      EXPECT_EQ(meeting->stopRequest()->flags, row.flags);
      EXPECT_FALSE(app.isClosing());
    }
    // Once the meeting has ended, the close is carried out (without a
    // restart, which would start this test program again).
    app.close(true, false);
    meeting->setState(std::nullopt);
    Application::runOnUIThread([&] { meeting->onMeetingEnded(nullptr); });
    Application::runMessageLoop();
    EXPECT_TRUE(app.isClosing());
    EXPECT_FALSE(meeting->stopRequest());
    app.stop();
    app.finalize();
  });
}

TEST(AppLifecycle, ExtendedLoggingFromThePreferenceOrTheEnvironment) {
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "QRV_LOG_EXTENDED" : "log_level extended");
    inChild([fromEnvironment] {
      App& app = App::instance();
      app.init();
      if (fromEnvironment) ::setenv("QRV_LOG_EXTENDED", "", 1);
      else App::getPreferences()->general.log_level = "extended";
      SdkToken token(app);
      auto client = TBService::instance().meetingClient();
      ASSERT_TRUE(client);
      auto* lobby = dynamic_cast<tb::MeetingLobbyProxy*>(client->lobby());
      ASSERT_NE(lobby, nullptr);
      EXPECT_TRUE(lobby->extendedLogging());
    });
  }
}

TEST(AppState, DataFoldersMerge) {
  inChild([] {
    App& app = App::instance();
    app.folders.resources = "/r";
    App::DataFolders none;
    app.setDataFolders(none);
    EXPECT_EQ(app.folders.resources, "/r");
    EXPECT_FALSE(app.folders.ready);
    App::DataFolders some;
    some.downloads = "/d";
    some.ready = true;
    app.setDataFolders(some);
    EXPECT_EQ(app.folders.downloads, "/d");
    EXPECT_EQ(app.folders.resources, "/r");
    EXPECT_TRUE(app.folders.ready);
    app.setDataFolders(none);
    EXPECT_TRUE(app.folders.ready);
  });
}

TEST(AppState, SharedItemsConfigurationsAreKeptPerMonitor) {
  inChild([] {
    App& app = App::instance();
    EXPECT_EQ(app.getSharedItemsConfig(false, 1), nullptr);  // no SDK yet
    ASSERT_TRUE(TBService::instance().start());
    auto* one = app.getSharedItemsConfig(false, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->selectedMonitor, 1);
    EXPECT_EQ(app.getSharedItemsConfig(false, 1), one);
    EXPECT_NE(app.getSharedItemsConfig(false, 2), one);
    auto* first = app.getSharedItemsConfig(false, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, one);
    EXPECT_NE(app.getSharedItemsConfig(true, 0), first);  // the main configuration
    TBService::instance().stop();
    // The SDK starts once per process.
    EXPECT_FALSE(TBService::instance().start());
  });
}

TEST(Installation, IdsAreRandomVersion4Uuids) {
  const std::string a = Controllers::makeInstallationId();
  const std::string b = Controllers::makeInstallationId();
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

}  // namespace
