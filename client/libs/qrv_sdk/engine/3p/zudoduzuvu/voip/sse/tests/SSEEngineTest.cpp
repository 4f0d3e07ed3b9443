// The session engine against the local service: which connection and which
// stream it keeps as presenter, conference and agent change.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SSETestSupport.h"
#include "capture/DesktopCaptureThread.h"
#include "capture/tests/CaptureFakes.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "libglintor/GlintorClient.h"
#include "libnode/SessionMgr.h"
#include "localservice/LocalService.h"
#include "voip/src/VoIPService.h"
#include "voip/sse/SSEStreams.h"

using namespace sse_test;
using Endpoint = gn::ScreenSharingEngine::Endpoint;

namespace {

bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const auto& m : log->messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

class SessionEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool created = [] {
      Utils::SOM::instance().createAll();
      return true;
    }();
    (void)created;
  }
  // A capture thread over a fake desktop runs the capture streams' tasks.
  void SetUp() override {
    ASSERT_NO_THROW(service.start());
    auto platform = std::make_shared<capture_test::FakePlatform>();
    platform->monitorScript = {capture_test::monitor(1, 0, 0, 640, 480)};
    capture = GNDesktopCaptureThread::create(nullptr, 3600 * 1000, platform, [] { return 0; });
    GNDesktopCaptureThread::setGlobal(capture);
    capture->start();
  }
  void TearDown() override {
    capture->stop();
    GNDesktopCaptureThread::setGlobal(nullptr);
    GNDesktopCaptureThread::release(capture);
    gn::VoIPService::destroyInstance();
  }
  Endpoint server() {
    return Endpoint(boost::asio::ip::make_address(service.dpServerAddress()), service.dpServerPort());
  }
  static std::string streamName(Side& side) {
    return side.run([&] { return side.engine().currentStream() ? side.engine().currentStream()->name() : ""; });
  }

  Testing::LocalService service{Testing::LocalServiceOptions{}};
  GNDesktopCaptureThread* capture = nullptr;
};

}  // namespace

TEST_F(SessionEngineTest, TheEngineFollowsPresenterSourceConferenceAndAgent) {
  qrv_test::ScopedCapture log;
  SessionWatch watch;
  Journal journal;
  // The agents outlive the engines they are installed on.
  RecordingAgent agentA("a:", &journal), agentB("b:", &journal), agentA2("a2:", &journal);
  Side a("SSEA"), b("SSEB");
  a.facade->setAgent(&agentA, 1);
  b.facade->setAgent(&agentB, 1);
  EXPECT_EQ(agentA.engine, a.facade.get());
  EXPECT_TRUE(a.facade->OnStart(101, server(), Endpoint(), "", "")) << "always true";
  EXPECT_TRUE(b.facade->OnStart(202, server(), Endpoint(), "", ""));
  EXPECT_TRUE(logHas(log, "SSE:: set my node name as [101:host]"));
  EXPECT_TRUE(logHas(log, "SSE: client already inactive (conf: 1, agent: ")) << "nobody presents yet";
  EXPECT_FALSE(a.run([&] { return a.engine().connectWanted(); }));

  // A presents its whiteboard; B views it.
  a.facade->setBroadcastSource(2, 320, 200);
  a.facade->onBroadcasterChanged(101, 0);
  b.facade->onBroadcasterChanged(101, 0);
  ASSERT_TRUE(eventually([&] { return agentA.has("started 101") && agentB.has("started 202"); }))
      << ::testing::PrintToString(journal.lines);
  EXPECT_EQ(a.kind(), gn::SSE::Engine::kWhiteboard);
  EXPECT_EQ(b.kind(), gn::SSE::Engine::kViewer);
  EXPECT_TRUE(logHas(log, "Connect to dp server: [" + service.dpServerAddress() + ":" +
                              std::to_string(service.dpServerPort()) + "], conference: [VOIP_1] ..."));
  EXPECT_TRUE(eventually([&] { return agentB.images.load() > 0; })) << "the board's picture";

  // Only the size of the board changes: the stream stays and is resized.
  auto* board = a.run([&] { return a.engine().currentStream(); });
  a.facade->setBroadcastSource(2, 400, 300);
  EXPECT_TRUE(eventually([&] { return logHas(log, "change image size from 320x200 to 400x300"); }));
  EXPECT_EQ(a.run([&] { return a.engine().currentStream(); }), board);

  // Nothing to broadcast on a viewer stream.
  b.facade->sendData("x", 1, 0);
  EXPECT_TRUE(logHas(log, "SSE:: can't brodcast data for stream 2"));
  EXPECT_FALSE(b.facade->setProperty(5, "x", 1));

  // Another presenter replaces the viewer stream; the earlier one, whose
  // stream still runs, is found again by name.
  b.facade->onBroadcasterChanged(303, 0);
  EXPECT_TRUE(logHas(log, "SSE:: need change current stream, brodcaster changed from 101 to 303"));
  EXPECT_EQ(streamName(b), "303");
  b.facade->onBroadcasterChanged(303, 0);
  EXPECT_TRUE(logHas(log, "SSE:: brodcaster unchanged"));
  b.facade->onBroadcasterChanged(101, 0);
  EXPECT_TRUE(logHas(log, "SSE:: found old stream "));
  EXPECT_EQ(streamName(b), "101");

  // A new agent: the old one hears the stop before the new one the start.
  a.facade->setAgent(&agentA2, 1);
  EXPECT_EQ(agentA.engine, nullptr);
  ASSERT_TRUE(eventually([&] { return agentA2.has("started 101"); }));
  ASSERT_GE(journal.indexOf("a:stopped 101"), 0);
  EXPECT_LT(journal.indexOf("a:stopped 101"), journal.indexOf("a2:started 101"));

  // The screen replaces the board, and back.
  a.facade->setBroadcastSource(1, 400, 300);
  EXPECT_EQ(a.kind(), gn::SSE::Engine::kCapture);
  EXPECT_TRUE(logHas(log, "SSE:: need change current stream type from 3 to 1"));
  a.facade->setBroadcastSource(2, 400, 300);
  EXPECT_EQ(a.kind(), gn::SSE::Engine::kWhiteboard);

  // A sub-conference: a new conference name, a reconnect 500 ms (here 50)
  // later.
  b.facade->onBroadcasterChanged(101, 9);
  EXPECT_TRUE(logHas(log, "SSE:: conference changed from [VOIP_1] to [VOIP_9], reconnect to DP server"));
  EXPECT_TRUE(eventually([&] {
    return b.run([&] { return b.engine().conferenceName() == "VOIP_9" && b.engine().conferenceId() != 0; });
  }));

  // Nobody presents: no stream, no connection.
  a.facade->onBroadcasterChanged(0, 0);
  EXPECT_EQ(a.kind(), gn::SSE::Engine::kNone);
  EXPECT_FALSE(a.run([&] { return a.engine().connectWanted(); }));
  a.facade->stop();
  b.facade->stop();
  Side::closeBoth(a, b, watch);
  EXPECT_TRUE(watch.allGone());
}
