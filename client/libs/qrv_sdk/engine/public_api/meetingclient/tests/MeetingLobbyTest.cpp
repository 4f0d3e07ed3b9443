#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/asio/post.hpp>

#include "apigate/Api.h"
#include "apigate/SdkApp.h"
#include "capture/DesktopCaptureThread.h"
#include "capture/ScreenCaptureProxy.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingLobbyProxy.h"
#include "voip/src/VoIPService.h"

namespace {

// The SDK's worker for the whole binary: the lobby runs its jobs there.
class SdkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(tb::InitAPI()); }
  void TearDown() override { tb::Release(); }
};
const auto* const kSdk = ::testing::AddGlobalTestEnvironment(new SdkEnvironment);

// Lines logged after the marker this object writes when made.
class LogSince {
 public:
  LogSince() { LOG_DBG("lobby test marker %d", ++s_marks); }
  // The lobby's lines; the SDK's worker logs lines of its own meanwhile.
  std::vector<std::string> lines() {
    auto all = capture->messages();
    auto mark = std::find(all.begin(), all.end(), "lobby test marker " + std::to_string(s_marks));
    std::vector<std::string> out;
    for (auto it = mark == all.end() ? all.begin() : mark + 1; it != all.end(); ++it)
      if (it->rfind("[SDK]", 0) == 0) out.push_back(*it);
    return out;
  }
  bool has(const std::string& prefix) {
    for (const auto& line : lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  static inline int s_marks = 0;
  qrv_test::ScopedCapture capture;
};

// A VoIP start that does not end until the test lets it.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock guard(lock);
    cv.wait_for(guard, std::chrono::seconds(60), [this] { return open; });
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    cv.notify_all();
  }
};

// Returns once every job posted to the SDK's worker before it has run.
void drainWorker() {
  std::promise<void> done;
  boost::asio::post(*tb::SdkApp::existing()->getIOService(), [&done] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST(MeetingLobbyTest, StartThatOutlivesTheWaitFails) {
  auto gate = std::make_shared<Gate>();
  tb::MeetingLobbyProxy::Options options;
  options.waitTimeout = std::chrono::seconds(1);
  options.startVoIP = [gate] { gate->wait(); };
  options.stopVoIP = [] {};
  {
    tb::MeetingLobbyProxy lobby(options);
    LogSince log;
    EXPECT_FALSE(lobby.start(nullptr));
    EXPECT_TRUE(log.has("[SDK] MeetingLobby::start failed (VoIPService::start timeout)"));
    EXPECT_FALSE(log.has("[SDK] MeetingLobby::start succeeded"));
    EXPECT_FALSE(lobby.isStarted());
    EXPECT_TRUE(lobby.getSession().expired());
    // The capture thread made by a failed start keeps running.
    ASSERT_NE(GNDesktopCaptureThread::global(), nullptr);
    EXPECT_TRUE(GNDesktopCaptureThread::global()->isRunning());
    gate->release();
    drainWorker();
  }
  // The lobby let go of its reference; the running thread holds its own.
  GNDesktopCaptureThread::Ref left = GNDesktopCaptureThread::global();
  ASSERT_TRUE(left);
  GNDesktopCaptureThread::setGlobal(nullptr);
  left->stop();
}

TEST(MeetingLobbyTest, StartStopAndTheCaptureThreadItOwns) {
  int starts = 0, stops = 0;
  tb::MeetingLobbyProxy::Options options;
  options.startVoIP = [&] { ++starts; };
  options.stopVoIP = [&] { ++stops; };
  tb::MeetingLobbyProxy lobby(options);
  {
    LogSince log;
    EXPECT_FALSE(lobby.stop());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[SDK] MeetingLobby::stop"});
  }
  {
    LogSince log;
    ASSERT_TRUE(lobby.start(nullptr));
    EXPECT_TRUE(log.has("[SDK] Global capture thread started"));
    EXPECT_TRUE(log.has("[SDK] MeetingLobby::start succeeded ("));
    EXPECT_EQ(starts, 1);
    ASSERT_NE(GNDesktopCaptureThread::global(), nullptr);
    EXPECT_EQ(GNDesktopCaptureThread::global()->periodMs(), 40u);
    auto session = lobby.getSession().lock();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isConfigured());
  }
  {
    LogSince log;
    EXPECT_FALSE(lobby.start(nullptr));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(starts, 1);
  }
  {
    LogSince log;
    EXPECT_TRUE(lobby.stop());
    EXPECT_TRUE(log.has("[SDK] MeetingLobby::stop completed successfully("));
    EXPECT_TRUE(log.has("[SDK] global capture thread stopped..."));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(lobby.isStarted());
    EXPECT_TRUE(lobby.getSession().expired());
    EXPECT_EQ(GNDesktopCaptureThread::global(), nullptr);
  }
}

// The lobby and the screen-capture module share the capture thread that one
// of them made: whichever made it ends first, the other still holds it.
TEST(MeetingLobbyTest, LobbyAndCaptureModuleEndInEitherOrder) {
  tb::MeetingLobbyProxy::Options options;
  options.startVoIP = [] {};
  options.stopVoIP = [] {};
  for (bool moduleFirst : {true, false}) {
    SCOPED_TRACE(moduleFirst ? "module first" : "lobby first");
    ASSERT_FALSE(GNDesktopCaptureThread::global());
    auto lobby = std::make_unique<tb::MeetingLobbyProxy>(options);
    std::shared_ptr<tb::ScreenCaptureProxy> module;
    if (moduleFirst) {
      module = std::make_shared<tb::ScreenCaptureProxy>();
      module->start();
      ASSERT_TRUE(lobby->start(nullptr));
    } else {
      ASSERT_TRUE(lobby->start(nullptr));
      module = std::make_shared<tb::ScreenCaptureProxy>();
    }
    EXPECT_EQ(module->ownsThread(), moduleFirst);
    EXPECT_EQ(GNDesktopCaptureThread::global().get(), module->thread());
    if (moduleFirst) {
      module.reset();
      EXPECT_FALSE(GNDesktopCaptureThread::global());
      EXPECT_TRUE(lobby->stop());
      lobby.reset();
    } else {
      EXPECT_TRUE(lobby->stop());
      lobby.reset();
      EXPECT_FALSE(GNDesktopCaptureThread::global());
      // The module goes on using the thread it was given.
      EXPECT_EQ(module->getCaptureMethod(), 65536);
      module->refresh();
      EXPECT_FALSE(module->thread()->isRunning());
      module.reset();
    }
  }
}

// A capture thread made by another component is used, not taken over.
TEST(MeetingLobbyTest, ForeignCaptureThreadIsLeftRunning) {
  GNDesktopCaptureThread* foreign = GNDesktopCaptureThread::create(nullptr, 100);
  foreign->start();
  GNDesktopCaptureThread::setGlobal(foreign);
  tb::MeetingLobbyProxy::Options options;
  options.startVoIP = [] {};
  options.stopVoIP = [] {};
  {
    tb::MeetingLobbyProxy lobby(options);
    LogSince log;
    ASSERT_TRUE(lobby.start(nullptr));
    EXPECT_FALSE(log.has("[SDK] Global capture thread started"));
    EXPECT_TRUE(lobby.stop());
    EXPECT_FALSE(log.has("[SDK] global capture thread stopped..."));
  }
  EXPECT_EQ(GNDesktopCaptureThread::global(), foreign);
  EXPECT_TRUE(foreign->isRunning());
  GNDesktopCaptureThread::setGlobal(nullptr);
  foreign->stop();
  GNDesktopCaptureThread::release(foreign);
}

// The real VoIP service, its voice engine installed by the lobby, and the
// settings the lobby hands it.
TEST(MeetingLobbyTest, StartsTheVoIPServiceWithItsSettings) {
  {
    tb::MeetingLobbyProxy lobby;
    lobby.setResourcesPath("/tmp/qrv-lobby-resources/");
    lobby.setAudioCodecMode(3);
    EXPECT_EQ(lobby.getAudioCodecMode(), 3);
    ASSERT_TRUE(lobby.start(nullptr));
    EXPECT_TRUE(gn::VoIPService::isRunning());
    EXPECT_EQ(gn::VoIPService::instance().name(), "TB_SDK");
    lobby.setProxy("proxy.example:3128");
    lobby.setPlatformName("Linux");
    EXPECT_EQ(lobby.getProxy(), "proxy.example:3128");
    EXPECT_TRUE(gn::VoIPService::instance().isProxyEnabled());
    lobby.setProxy("");
    EXPECT_EQ(lobby.getProxy(), "");
    EXPECT_FALSE(gn::VoIPService::instance().isProxyEnabled());
    EXPECT_TRUE(lobby.stop());
  }
  EXPECT_FALSE(gn::VoIPService::isRunning());
}

}  // namespace
