// The conference client and its streams against the local service's
// data-protocol server.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "GlintorTestSupport.h"
#include "common/Processor.h"
#include "qrv_test/LogCapture.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/SessionMgr.h"
#include "libnode/Session.h"
#include "libnode/tests/DPAdmin.h"
#include "localservice/LocalService.h"

namespace glintor_client_service_test {
using namespace glintor_test;

bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const auto& m : log->messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

class ClientRoadTest : public ::testing::Test {
 protected:
  ClientRoadTest() : service(Testing::LocalServiceOptions{}), loop("GLTEST") { loop.start(); }
  void SetUp() override {
    dp_test::createStaticObjects();
    ASSERT_NO_THROW(service.start());
    admin = std::make_unique<node_test::DPAdmin>(service);
  }
  void TearDown() override {
    for (TestClient* c : clients)
      onLoop(loop, [c] {
        c->disconnect();
        c->release();
      });
    clients.clear();
    // Sessions are parked on the loop; the manager lets go of them there.
    for (int i = 0; i < 3; ++i) onLoop(loop, [] {});
    DP::SessionMgr::instance().releaseAll();
    for (int i = 0; i < 3; ++i) onLoop(loop, [] {});
    loop.stop(true);
  }
  // A list of what reaches a client; it lives as long as the fixture, since
  // the clients go (and may still take data on the loop) only in TearDown.
  Events& newEvents() { return eventLists.emplace_back(); }
  TestClient* make(uint32_t sid, const std::string& host, Events& events) {
    auto* c = new TestClient(loop, sid, host, events);
    c->setOperationTiming(100, Glintor::AClient::kOperationLimitMs);
    clients.push_back(c);
    return c;
  }
  void connect(TestClient* c, const std::string& conference = "VOIP_1") {
    onLoop(loop, [&] { c->connect(service.dpServerAddress(), service.dpServerPort(), conference); });
  }
  uint32_t streamIdOf(Glintor::ADPStream* s) {
    return onLoop(loop, [s] { return s->dpStreamId(); });
  }
  uint32_t nodeIdOf(TestClient* c) {
    return onLoop(loop, [c] { return c->session() ? c->session()->getMyNodeId() : 0u; });
  }
  // A whiteboard host stream of session 11, added to the client on the loop.
  Board* addBoard(TestClient* c, Events& events) {
    return onLoop(loop, [&] {
      auto* made = new Board(c, "11", 5, events);
      c->addStream(made);
      return made;
    });
  }
  // The client's first viewer stream, held as a watcher's current stream is.
  Viewer* holdViewer(TestClient* c) {
    return onLoop(loop, [c] {
      c->viewers.at(0)->addRef();
      return c->viewers.at(0);
    });
  }

  Testing::LocalService service;
  std::unique_ptr<node_test::DPAdmin> admin;
  ASIO::Processor loop;
  std::vector<TestClient*> clients;
  std::list<Events> eventLists;
};

uint32_t overlayPixel(Glintor::ADPStream* s, int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  auto* p = s->painter();
  if (!p) return 0xDEADBEEF;
  auto image = p->copyImage(&w, &h);
  return image[static_cast<size_t>(y) * w + x];
}

TEST_F(ClientRoadTest, StrokesReachTheBoardAreAcknowledgedAndDrawInformationNamesTheirOwner) {
  qrv_test::ScopedCapture log;
  Events &ea = newEvents(), &eb = newEvents();
  TestClient* a = make(11, "alpha.example.org", ea);
  TestClient* b = make(22, "beta", eb);
  Board* board = onLoop(loop, [&] {
    auto* made = new Board(a, "11", 5, ea);
    a->addStream(made);  // before the join: started once joined
    return made;
  });
  connect(a);
  connect(b);
  ASSERT_TRUE(eventually([&] { return eb.has("viewer 11"); }));
  Viewer* viewer = onLoop(loop, [&] { return b->viewers.at(0); });
  onLoop(loop, [&] { viewer->requestPainterId(-2); });
  ASSERT_TRUE(eventually([&] { return viewer->images.load() > 0 && eb.has("painter-id 5"); }));
  ASSERT_TRUE(eventually([&] { return onLoop(loop, [&] { return viewer->painter() != nullptr; }); }));
  const uint32_t white = viewer->pixel(60, 20);
  EXPECT_EQ(white, 0xFFF8F8F8u) << "the empty board is white at the stream's colour depth";

  const uint32_t drawn = onLoop(loop, [&] {
    auto* p = viewer->painter();
    p->setColour(0xFFFF0000u);
    p->startItem(20, 20);
    p->moveItem(100, 20);
    p->finishItem();
    return overlayPixel(viewer, 60, 20);
  });
  EXPECT_NE(drawn >> 24, 0u) << "the viewer's own stroke shows on its overlay";
  EXPECT_TRUE(eventually([&] { return ea.has("board-updated"); })) << "items arrived as reliable data kind 1";
  EXPECT_TRUE(eventually([&] { return onLoop(loop, [&] { return overlayPixel(board, 60, 20); }) != 0xFFFFFFFFu; }))
      << "the stroke is on the host's board";
  EXPECT_TRUE(eventually([&] { return viewer->pixel(60, 20) != white; })) << "and in the picture viewers get";
  EXPECT_TRUE(eventually([&] { return (onLoop(loop, [&] { return overlayPixel(viewer, 60, 20); }) >> 24) == 0; }))
      << "acknowledged: the overlay lets go of the stroke";

  onLoop(loop, [&] { viewer->painter()->requestDrawInfo(60, 22); });
  EXPECT_TRUE(eventually([&] { return eb.count("draw-info 60 22 22 ") == 1; })) << "the viewer drew nearest";

  // Requests of 7 bytes are refused, of 8 answered.
  const uint8_t request[8] = {200, 0, 0, 0, 100, 0, 0, 0};
  onLoop(loop, [&] { viewer->netStream()->sendRData(22, Glintor::kRDataDrawInfo, request, 7, true); });
  EXPECT_TRUE(eventually([&] { return logHas(log, "Glintor:: too small bytes for draw info request packet: 7"); }));
  onLoop(loop, [&] { viewer->netStream()->sendRData(22, Glintor::kRDataDrawInfo, request, 8, true); });
  EXPECT_TRUE(eventually([&] { return eb.count("draw-info 200 100 ") == 1; })) << ::testing::PrintToString(eb.lines());
  onLoop(loop, [&] { board->release(); });
}

TEST_F(ClientRoadTest, ADeclinedStartIsAskedAgainAndAStreamTheApplicationDroppedIsStopped) {
  qrv_test::ScopedCapture log;
  Events& ea = newEvents();
  TestClient* a = make(11, "alpha", ea);
  connect(a);
  ASSERT_TRUE(eventually([&] { return ea.has("joined"); }));
  admin->post("script", R"({"decline_stream": "busy now"})");
  Board* board = onLoop(loop, [&] {
    auto* made = new Board(a, "11", 5, ea);
    a->addStream(made);  // after the join: requested at once
    return made;
  });
  EXPECT_TRUE(eventually([&] { return ea.has("error 2 -1 busy now"); }));
  EXPECT_TRUE(eventually([&] { return streamIdOf(board) != 0; })) << "asked again by the operation timer";
  ASSERT_TRUE(eventually([&] { return onLoop(loop, [&] { return a->pendingOperation(); }) == 0u; }));

  onLoop(loop, [&] {
    auto* dropped = new Board(a, "extra", 6, ea);
    a->addStream(dropped);
    dropped->release();  // the application lets go before the server answers
  });
  EXPECT_TRUE(eventually([&] { return logHas(log, "My stream started, but APP close it. Stop stream now"); }));
  EXPECT_TRUE(eventually([&] {
    auto s = admin->state();
    for (const auto& stream : s["streams"].GetArray())
      if (std::string(stream["name"].GetString()) == "extra") return false;
    return true;
  })) << "the server stopped it";
  onLoop(loop, [&] { board->release(); });
}

TEST_F(ClientRoadTest, ALostLinkIsReportedAndTheClientRejoinsAndRestartsItsStream) {
  Events &ea = newEvents(), &eb = newEvents();
  TestClient* a = make(11, "alpha", ea);
  TestClient* b = make(22, "beta", eb);
  Board* board = addBoard(a, ea);
  connect(a);
  connect(b);
  ASSERT_TRUE(eventually([&] { return streamIdOf(board) != 0 && eb.has("viewer 11"); }));
  // Held, the viewer stream outlives its stopped stream and is attached again.
  Viewer* viewer = holdViewer(b);
  admin->post("drop", "{\"did\": " + std::to_string(nodeIdOf(a)) + "}");
  EXPECT_TRUE(eventually([&] { return ea.has("error 1 -1 Fail connect to server"); }));
  EXPECT_TRUE(eventually([&] { return ea.count("joined") == 2 && streamIdOf(board) != 0; }))
      << ::testing::PrintToString(ea.lines());
  EXPECT_TRUE(eventually([&] {
    return onLoop(loop, [&] { return viewer->netStream() != nullptr && viewer->dpStreamId() == board->dpStreamId(); });
  })) << "the viewer stream of that name is attached again";
  EXPECT_EQ(eb.count("viewer 11"), 1u);
  onLoop(loop, [&] {
    board->release();
    viewer->release();
  });
}

TEST_F(ClientRoadTest, NodesAreKnownByTheirNamesAndTheFirstClaimOfASessionIdKeepsIt) {
  qrv_test::ScopedCapture log;
  Events &ea = newEvents(), &eb = newEvents(), &ec = newEvents();
  TestClient* a = make(5, "alpha", ea);
  connect(a);
  ASSERT_TRUE(eventually([&] { return ea.has("joined"); }));
  TestClient* b = make(5, "impostor", eb);
  connect(b);
  TestClient* c = make(0, "gamma", ec);  // no session id in its name
  connect(c);
  ASSERT_TRUE(eventually([&] { return eb.has("joined") && ec.has("joined"); }));
  const uint32_t nodeA = nodeIdOf(a), nodeB = nodeIdOf(b);
  ASSERT_TRUE(eventually([&] { return onLoop(loop, [&] { return c->sessionOf(nodeA); }) == 5u; }));
  EXPECT_TRUE(eventually([&] {
    return logHas(log, "node " + std::to_string(nodeB) + " claims session 5 of node " + std::to_string(nodeA) +
                           ", not entered");
  }));
  EXPECT_EQ(onLoop(loop, [&] { return c->sessionOf(nodeB); }), 0u);

  // Data for session 5 goes to the first claimant; the impostor's data does
  // not arrive as session 5's, nor does data of a node without a number.
  // (Sent again until the links to the proxy that carry node data are up.)
  EXPECT_TRUE(eventually([&] {
    onLoop(loop, [&] { return c->sendNodeData("to five", 7, 5); });
    return ea.has("node-data 0 to five");
  }));
  EXPECT_TRUE(eventually([&] {
    onLoop(loop, [&] { return b->sendNodeData("from b", 6, 5); });
    return ea.has("node-data 0 from b");
  }));
  EXPECT_FALSE(ea.has("node-data 5 from b"));
  EXPECT_FALSE(onLoop(loop, [&] {
    auto* idle = new TestClient(loop, 9, "idle", ec);
    const bool sent = idle->sendNodeData("x", 1, 5);
    idle->release();
    return sent;
  })) << "without a session";
  EXPECT_TRUE(logHas(log, "Glintor:: fail send data to 5, client not ready"));
}

TEST_F(ClientRoadTest, AnOperationTheServerLeavesUnansweredIsIssuedAgain) {
  qrv_test::ScopedCapture log;
  Events& ea = newEvents();
  TestClient* a = make(11, "alpha", ea);
  onLoop(loop, [&] { a->setOperationTiming(50, 200); });
  admin->post("script", R"({"stop_writing": true})");
  connect(a);
  EXPECT_TRUE(eventually([&] { return logHas(log, "operation 1 unanswered for 200 ms, try again"); }));
  EXPECT_TRUE(eventually([&] {
    return onLoop(loop, [&] { return a->pendingOperation(); }) == Glintor::AClient::kOpConnect;
  })) << "asked again";
  EXPECT_FALSE(ea.has("joined")) << "nothing came from the server";
  admin->post("script", R"({"stop_writing": false})");
}

TEST_F(ClientRoadTest, AStreamThatIsStillGoingLeavesItsNameToTheStreamThatReplacesIt) {
  Events &ea = newEvents(), &eb = newEvents();
  TestClient* a = make(11, "alpha", ea);
  TestClient* b = make(22, "beta", eb);
  Board* first = addBoard(a, ea);
  connect(a);
  connect(b);
  ASSERT_TRUE(eventually([&] { return streamIdOf(first) != 0 && eb.has("viewer 11"); }));
  const uint32_t firstId = streamIdOf(first);
  // Held, it waits for the next stream of its name.
  Viewer* viewer = holdViewer(b);
  // The application lets go: the loop's check stops the stream, and a task
  // still queued for it (taken here) keeps it from going at once.
  onLoop(loop, [&] {
    first->release();
    loop.post([first] { first->addRef(); });
  });
  EXPECT_EQ(streamIdOf(first), 0u);
  Board* second = addBoard(a, ea);
  EXPECT_TRUE(eventually([&] { return streamIdOf(second) != 0; })) << "the new stream of the name is started";
  EXPECT_NE(streamIdOf(second), firstId);
  EXPECT_EQ(streamIdOf(first), 0u) << "the stopped stream takes nothing";
  EXPECT_TRUE(eventually([&] {
    return onLoop(loop, [&] { return viewer->netStream() != nullptr && viewer->dpStreamId() == second->dpStreamId(); });
  })) << "the viewer follows the new stream";
  EXPECT_EQ(eb.count("viewer 11"), 1u);
  onLoop(loop, [&] {
    first->release();
    second->release();
    viewer->release();
  });
}

}  // namespace glintor_client_service_test
