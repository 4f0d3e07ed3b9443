/*
 * Runs the VoIP service against fake media engines and checks its life cycle from first look-up to
 * stop. The service, the SIP engine and the environment variable are process-wide, so the
 * fixture's TearDown puts them back after each test. Most checks combine the service's state with
 * counts of log lines, which show whether a start or stop really did its work or returned early. A
 * normal stop leads back to idle and allows another start, while a failed start leaves the service
 * stopped for good.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "libnode/Session.h"
#include "libnode/SessionMgr.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPService.h"
#include "voip/vie/VoIPException.h"

namespace {

// Counts the messages that begin with prefix, since rfind from position 0 can match nowhere else.
size_t count(qrv_test::ScopedCapture& log, const std::string& prefix) {
  auto m = log->messages();
  return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

class ServiceTest : public ::testing::Test {
 protected:
  // The service is stopped before the SIP engine, and both before the fixture's loop and fake
  // engines are destroyed. The forced failure and the variable are cleared so that they cannot
  // reach the next test.
  void TearDown() override {
    gn::VoIPService::instance().stop();
    gn::SIPEngine::setFailStart(false);
    if (auto engine = gn::SIPEngine::existing()) engine->stop(true);
    gn::SIPEngine::release();
    gn::VoIPService::destroyInstance();
    unsetenv("ZV_IS_DEVELOP");
  }
  gn::fakes::EngineFactories engines;
  ASIO::EventLoop loop;
};

TEST_F(ServiceTest, StartsAndStopsTwiceLeavingSRTPToTheFirstMediaSession) {
  qrv_test::ScopedCapture log;
  engines.configureVoice = [](gn::fakes::FakeVoiceEngine& e) {
    e.codecs = {{0, 8000, "PCMU", 1}, {111, 48000, "opus", 2}};
    e.playoutIndex = 1;
  };
  auto& service = gn::VoIPService::instance();
  // Set once before the first start, the list must reach the video engine of both rounds.
  service.setExcludedCaptureDevices({"WebcamMax Capture Fast"});
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(gn::VoIPService::isRunning());
    service.start(loop, nullptr);
    EXPECT_TRUE(gn::VoIPService::isRunning());
    EXPECT_EQ(service.state(), gn::VoIPService::kRunning);
    ASSERT_TRUE(engines.voice);
    EXPECT_EQ(service.audioCodecs().size(), 2u);
    EXPECT_EQ(service.playoutDeviceIndex(), 1);
    EXPECT_EQ(engines.video->excludedDevices, std::vector<std::string>{"WebcamMax Capture Fast"});
    // A second start while running does nothing.
    service.start(loop, nullptr);
    // The log counts of 2 below stand for one start and one stop per round, so the repeated start
    // above must leave no line.
    service.stop();
    EXPECT_FALSE(gn::VoIPService::isRunning());
    EXPECT_EQ(service.state(), gn::VoIPService::kIdle);
    // The factories still hold the fake after the service has dropped it, which allows this look
    // at its final state.
    EXPECT_TRUE(engines.voice->stopped);
    EXPECT_FALSE(gn::VoE::Engine::instance());
  }
  EXPECT_EQ(count(log, "libsrtp is initialized with status="), 0u);
  EXPECT_EQ(count(log, "Starting VoIPService (version: 0.4.74) ..."), 2u);
  EXPECT_EQ(count(log, "SIPEngine has been started"), 2u);
  EXPECT_EQ(count(log, "SIPEngine stopped"), 2u);
  EXPECT_EQ(count(log, "VoIPService has been stopped"), 2u);
  EXPECT_EQ(service.platform(), "Linux");
}

// Connections on several loops look the service up at once: one service.
TEST_F(ServiceTest, ConcurrentFirstLookUpsFindOneService) {
  for (int round = 0; round < 20; ++round) {
    // Without this the later rounds would find the service of the round before, and no look-up
    // would be a first one.
    gn::VoIPService::destroyInstance();
    std::atomic<bool> go{false};
    gn::VoIPService* seen[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        // The threads spin here until all eight exist, so their look-ups fall as close together as
        // possible.
        while (!go) {
        }
        seen[i] = &gn::VoIPService::instance();
      });
    go = true;
    for (auto& t : threads) t.join();
    for (gn::VoIPService* s : seen) ASSERT_EQ(s, seen[0]) << "round " << round;
    EXPECT_EQ(&gn::VoIPService::instance(), seen[0]);
  }
}

TEST_F(ServiceTest, SIPEngineStoppingFirstFailsTheStart) {
  qrv_test::ScopedCapture log;
  gn::SIPEngine::setFailStart(true);
  auto& service = gn::VoIPService::instance();
  try {
    service.start(loop, nullptr);
    FAIL() << "start succeeded";
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Failed to start SIP engine");
  }
  EXPECT_EQ(count(log, "SIPEngine hasn't been started"), 1u);
  // The state is kStopped and not kIdle, which is why the later start is ignored. That no voice
  // engine was made shows that the SIP engine comes first.
  EXPECT_EQ(service.state(), gn::VoIPService::kStopped);
  EXPECT_FALSE(gn::VoIPService::isRunning());
  EXPECT_FALSE(engines.voice);
  // A later start does nothing; stop of a service that never ran neither.
  service.start(loop, nullptr);
  service.stop();
  EXPECT_EQ(count(log, "Starting VoIPService"), 1u);
}

TEST_F(ServiceTest, StopWithoutStartDoesNothing) {
  qrv_test::ScopedCapture log;
  gn::VoIPService::instance().stop();
  EXPECT_EQ(count(log, "Stopping VoIPService"), 0u);
}

TEST_F(ServiceTest, DebugPortOnlyForExactYes) {
  setenv("ZV_IS_DEVELOP", "yes", 1);
  auto& service = gn::VoIPService::instance();
  service.start(loop, nullptr);
  EXPECT_EQ(service.debugPort(), 0);
  service.stop();
  gn::VoIPService::destroyInstance();

  setenv("ZV_IS_DEVELOP", "YES", 1);
  // The old reference died with its instance, so the new service needs a reference of its own.
  auto& again = gn::VoIPService::instance();
  again.start(loop, nullptr);
  uint16_t port = again.debugPort();
  // Ten ports are accepted, so the test does not depend on a particular one being free.
  ASSERT_GE(port, 3912);
  ASSERT_LE(port, 3921);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  // The system completes a connection to a listening socket by itself, so the service's loop need
  // not run here.
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(ServiceTest, StopReleasesTheParkedDataProtocolSessions) {
  qrv_test::ScopedCapture log;
  auto& service = gn::VoIPService::instance();
  service.start(loop, nullptr);
  // The screen-sharing engine's sessions run on the service's loop.
  DP::releaseSession(DP::getSession("dp://ss:1/", &loop, nullptr), false);
  // Handlers queued by the release run first, so that the count shows the session parked and not
  // still on its way.
  while (loop.poll(true)) {
  }
  ASSERT_EQ(DP::SessionMgr::instance().parkedCount(), 1u);
  service.stop();
  // The stop may leave work on the loop, so it is drained again before the session's end is
  // checked.
  while (loop.poll(true)) {
  }
  EXPECT_EQ(DP::SessionMgr::instance().parkedCount(), 0u);
  EXPECT_EQ(count(log, "DP::Session::~Session(dp://ss:1/)"), 1u);
}

}  // namespace
