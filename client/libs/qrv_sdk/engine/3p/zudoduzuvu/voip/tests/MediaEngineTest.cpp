// The media engine base over a fake transport, and the detached worker that
// closes engines away from the caller's thread.
#include <gtest/gtest.h>

#include <thread>

#include "MediaTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::MediaEngine;
using gn::fakes::RecordingEngine;
using Bytes = std::vector<uint8_t>;

// The base fixture supplies the client, the recording agent, the list of fake transports and the
// loop helpers pump() and runUntil(). The tests use engines of type RecordingEngine, which log
// their calls and count their ticks.
class MediaEngineTest : public gn::fakes::MediaTest {
 protected:
  // The key and stream are arbitrary marks; the key is read back later to show that the whole
  // endpoint was stored, not just its address.
  static MediaEngine::Endpoint at(const char* address, uint16_t port) {
    MediaEngine::Endpoint e;
    e.address = boost::asio::ip::udp::endpoint(boost::asio::ip::make_address(address), port);
    e.key = 77;
    e.stream = 5;
    return e;
  }
  // Builds a 12-byte RTP header of version 2, the contributing sources as big-endian words, and 20
  // bytes of payload. The source count sits in the low four bits of the first byte, so at most 15
  // fit. Three sources give 0x83 and 12 + 12 + 20 = 44 bytes.
  static Bytes rtpWith(const std::vector<uint32_t>& csrcs) {
    Bytes p(12, 0);
    p[0] = static_cast<uint8_t>(0x80 | csrcs.size());
    for (uint32_t w : csrcs)
      for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(w >> s));
    p.resize(p.size() + 20, 0x55);
    return p;
  }
};

TEST_F(MediaEngineTest, ContributingSourcesBecomeLevelReports) {
  qrv_test::ScopedCapture log;
  client->getAudioEngine()->setSpeakersReport(true);
  auto engine = std::make_shared<RecordingEngine>(1);
  engine->attachSession(client->session());
  using Levels = std::map<uint32_t, uint32_t>;
  // In a source word the low four bits are the level and the bits above them the participant:
  // 0x123 is participant 18 at level 3, 0x201 is 32 at level 1, and 0x455 is 69 at level 5. A
  // packet with no sources, or one too short for a header, adds no report.
  const struct {
    const char* label;
    Bytes packet;
    bool suspended;
    std::vector<Levels> reports;  // all reports so far
  } steps[] = {
      {"one word", rtpWith({0x00000123}), false, {{{18, 3}}}},
      {"first word of a participant wins", rtpWith({0x00000127, 0x00000123, 0x00000201}), false,
       {{{18, 3}}, {{18, 7}, {32, 1}}}},
      {"no sources", rtpWith({}), false, {{{18, 3}}, {{18, 7}, {32, 1}}}},
      {"malformed", Bytes{0x80, 0, 1}, false, {{{18, 3}}, {{18, 7}, {32, 1}}}},
      {"suspended", rtpWith({0x00000455}), true, {{{18, 3}}, {{18, 7}, {32, 1}}}},
      {"resumed", rtpWith({0x00000455}), false, {{{18, 3}}, {{18, 7}, {32, 1}}, {{69, 5}}}},
  };
  for (const auto& s : steps) {
    // The same packet is sent suspended and then resumed. Just one report results, so packets that
    // arrive during suspension are dropped and not kept for later.
    engine->setSuspended(s.suspended);
    engine->onRTPPacket(s.packet.data(), s.packet.size());
    pump();
    EXPECT_EQ(agent.speakers, s.reports) << s.label;
  }
  EXPECT_TRUE(log->contains(" RTP processing error: wrong RTP header size"));
  // Closed engines read nothing.
  engine->close();
  const Bytes late = rtpWith({0x00000999});
  engine->onRTPPacket(late.data(), late.size());
  pump();
  // Three is the count left by the steps above, so the packet after close() added nothing.
  EXPECT_EQ(agent.speakers.size(), 3u);
}

TEST_F(MediaEngineTest, StartMakesOneTransportAndRetargetsItOnlyOnChange) {
  auto engine = std::make_shared<RecordingEngine>(2);
  engine->attachSession(client->session());
  engine->start(at("10.0.0.1", 4000));
  // A repeated start with an equal endpoint has to be a no-op: one transport, one destination and
  // one tick are expected below.
  engine->start(at("10.0.0.1", 4000));
  ASSERT_EQ(transports.made.size(), 1u);
  auto transport = transports.made[0];
  EXPECT_EQ(transport->agent, engine.get());
  EXPECT_EQ(transport->mode, 1);
  EXPECT_EQ(transport->encryptions.size(), 1u);  // the (empty) encryption at creation
  EXPECT_EQ(transport->destinations, std::vector<std::string>{"10.0.0.1:4000"});
  EXPECT_EQ(engine->ticks.load(), 1);
  engine->start(at("10.0.0.1", 4002));
  EXPECT_EQ(transport->destinations, (std::vector<std::string>{"10.0.0.1:4000", "10.0.0.1:4002"}));
  EXPECT_EQ(engine->endpoint().key, 77u);
  // reconnect() sends the current destination again even though it has not changed, which start()
  // would not do.
  engine->reconnect();
  EXPECT_EQ(transport->destinations.back(), "10.0.0.1:4002");
  EXPECT_EQ(engine->ticks.load(), 1);

  engine->close();
  engine->start(at("10.0.0.2", 4000));
  // The three entries are port 4000, port 4002 and the repeat from reconnect(); the start after
  // close() added none.
  EXPECT_EQ(transport->destinations.size(), 3u);
  // close() lets go of the session but leaves the transport open; that ends only with the engine
  // itself.
  EXPECT_FALSE(engine->session());
  EXPECT_FALSE(transport->closed);
  engine.reset();
  EXPECT_TRUE(transport->closed);  // the destructor closes the transport

  // Started after close, an engine makes no transport; reconnect then throws.
  auto idle = std::make_shared<RecordingEngine>(4);
  idle->close();
  idle->start(at("10.0.0.3", 1));
  EXPECT_EQ(transports.made.size(), 1u);
  try {
    idle->reconnect();
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Failed to setup RTP transport: RTPTransport=0");
  }
}

TEST_F(MediaEngineTest, EncryptionReachesTheTransportWhenItsPresenceChanges) {
  // Each side negotiates against the other before the encryption object is built from the pair.
  gn::CryptoSuites local(true), remote(true);
  local.negotiate(remote);
  remote.negotiate(local);
  auto encryption = std::make_shared<gn::MediaEncryption>(local, remote);
  auto engine = std::make_shared<RecordingEngine>(2);
  engine->setEncryption(encryption);
  // Setting encryption again while some is already set is not applied a second time, as the call
  // log below shows. There is no transport yet, so the engine keeps the object and passes it on
  // when start() makes one.
  engine->setEncryption(encryption);
  engine->start(at("10.0.0.1", 4000));
  auto transport = transports.made.at(0);
  EXPECT_EQ(transport->encryptions, std::vector<std::shared_ptr<gn::MediaEncryption>>{encryption});
  engine->setEncryption(nullptr);
  engine->setEncryption(nullptr);
  // Four calls to setEncryption leave two entries: one for the first object and one for its
  // removal.
  EXPECT_EQ(engine->log.calls(), (std::vector<std::string>{"applyEncryption(1)", "start(10.0.0.1:4000)",
                                                           "applyEncryption(0)"}));
  EXPECT_EQ(transport->encryptions.back(), nullptr);
  engine->setEncryption(encryption);
  EXPECT_EQ(transport->encryptions.back(), encryption);
}

TEST_F(MediaEngineTest, WithoutAFactoryTheEngineGetsTheRealTransport) {
  // With the factory cleared, start() builds a real transport, so the checks go through
  // transport() and not through the list of fakes.
  gn::MTE::DualRTPTransport::setFactory(nullptr);
  client->getAudioEngine()->setSpeakersReport(true);
  auto engine = std::make_shared<RecordingEngine>(1);
  engine->attachSession(client->session());
  engine->start(at("10.0.0.1", 4000));
  auto transport = engine->transport();
  ASSERT_TRUE(transport && transport->bridge());
  EXPECT_EQ(transport->p2p(), nullptr);
  EXPECT_EQ(transport->bridge()->media(), 1);
  EXPECT_EQ(transport->bridge()->destinationAddress(), "10.0.0.1");
  EXPECT_EQ(transport->bridge()->destinationPort(), 4000u);
  EXPECT_EQ(transport->bridge()->stats().state, gn::MTE::ARTPTransport::PROBE);
  // Media arriving on the bridge reach the engine's level reader.
  const Bytes packet = rtpWith({0x00000123});
  // The packet is handed straight to the bridge's receive method, so the path up to the agent is
  // covered without any network traffic.
  transport->bridge()->onReceivedRTP(packet.data(), packet.size());
  pump();
  EXPECT_EQ(agent.speakers, (std::vector<std::map<uint32_t, uint32_t>>{{{18, 3}}}));
  engine.reset();
  EXPECT_TRUE(transport->isClosed());
}

TEST_F(MediaEngineTest, PeriodicTimerTicksOnTheServiceLoopUntilClosed) {
  auto engine = std::make_shared<RecordingEngine>(1);
  engine->startPeriodic(1);
  ASSERT_TRUE(runUntil([&] { return engine->ticks.load() == 1; }));
  engine->startPeriodic(1);
  ASSERT_TRUE(runUntil([&] { return engine->ticks.load() == 2; }));
  engine->close();
  engine->startPeriodic(1);  // nothing once closed
  pump();
  // Two is the count from before the close, so the timer call made after it never fired.
  EXPECT_EQ(engine->ticks.load(), 2);
}

TEST_F(MediaEngineTest, DetachedWorkerClosesEnginesOnItsThreadInPointerOrder) {
  gn::fakes::CallLog order;
  auto destroyedA = std::make_shared<std::atomic<bool>>(false);
  auto destroyedB = std::make_shared<std::atomic<bool>>(false);
  auto a = std::make_shared<RecordingEngine>(1);
  auto b = std::make_shared<RecordingEngine>(4);
  a->order = b->order = &order;
  // The flags are held by shared pointers outside the engines, so they can still be read after the
  // engines are gone.
  a->destroyed = destroyedA;
  b->destroyed = destroyedB;
  std::weak_ptr<RecordingEngine> weakA = a, weakB = b;
  gn::MediaEngines handed{a, b};
  // The addresses differ from run to run, so the expected order is worked out here from the
  // pointers themselves.
  auto* first = std::min(a.get(), b.get());
  auto* second = std::max(a.get(), b.get());

  gn::MediaEngineDetachedWorker::launch(handed);
  // The test drops all its own references, which leaves the engines to the worker; otherwise the
  // destruction checks at the end could not succeed.
  handed.clear();
  a.reset();
  b.reset();
  EXPECT_EQ(gn::OLCManager::instance().workerCount(), 1u);
  // Closed on the worker's thread, without the service loop running.
  auto closed = [&] { return order.calls().size() == 2; };
  // Waits up to 10 seconds without running the loop. Running it would let the manager drop the
  // worker, and the engines could be gone before their closing thread is checked.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !closed() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::yield();
  ASSERT_TRUE(closed());
  EXPECT_EQ(order.calls(), (std::vector<std::string>{std::to_string(reinterpret_cast<uintptr_t>(first)),
                                                     std::to_string(reinterpret_cast<uintptr_t>(second))}));
  {
    // These locks live in an inner block so that the strong references are released before the
    // engines are expected to be destroyed.
    auto la = weakA.lock();
    auto lb = weakB.lock();
    ASSERT_TRUE(la && lb);  // the worker still holds them
    EXPECT_NE(la->closeThread, std::this_thread::get_id());
    EXPECT_EQ(la->closeThread, lb->closeThread);
  }
  // The OLC manager joins and drops the worker on the loop; the engines go with it.
  ASSERT_TRUE(runUntil([] { return gn::OLCManager::instance().workerCount() == 0; }));
  EXPECT_TRUE(destroyedA->load());
  EXPECT_TRUE(destroyedB->load());
}

TEST_F(MediaEngineTest, WorkerWithoutATaskLogsAndFinishes) {
  qrv_test::ScopedCapture log;
  struct Worker : gn::DetachedWorker<int> {
    std::atomic<bool> finished{false};
    void onFinished() override { finished = true; }
  };
  auto worker = std::make_shared<Worker>();
  // Without a task the worker still runs to its end: onFinished() is called and isRunning() turns
  // false, so whoever waits for it is not left hanging.
  worker->start(nullptr, 3);
  worker->join();
  EXPECT_TRUE(worker->finished.load());
  EXPECT_FALSE(worker->isRunning());
  bool found = false;
  for (const auto& e : log->entries())
    found |= e.level == Log::FLT && e.message.find(") started without a task") != std::string::npos;
  EXPECT_TRUE(found);

  // Kept workers are joined when the service stops.
  auto engine = std::make_shared<RecordingEngine>(2);
  gn::MediaEngineDetachedWorker::launch({engine});
  engine.reset();
  // joinWorkers() empties the manager's list by itself, with no turn of the loop needed.
  gn::OLCManager::instance().joinWorkers();
  EXPECT_EQ(gn::OLCManager::instance().workerCount(), 0u);
}

}  // namespace
