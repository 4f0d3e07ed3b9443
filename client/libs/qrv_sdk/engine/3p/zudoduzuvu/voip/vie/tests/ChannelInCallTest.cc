// The video channel as a call's dispatcher makes it, on a running VoIP
// service with a fake transport: where it sends, what it asks the bridge
// for, the layouts, flows and stream reports that reach the call's agent,
// and its placeholders giving way to the bridge's real streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/tests/MediaTestSupport.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/VideoChannel.h"

namespace channel_in_call {

using gn::ViE::ChannelSettings;
using gn::ViE::VideoChannel;
using Strings = std::vector<std::string>;

constexpr uint32_t kSelf = 0x1234;  // session byte 0x12
constexpr uint32_t kPresenterA = 0x5501;
constexpr uint32_t kPresenterB = 0x6602;

uint32_t swapped(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

// A channel that counts the summaries the dispatcher collects from it.
class CountingChannel : public VideoChannel {
 public:
  using VideoChannel::VideoChannel;
  int32_t renderedStreams(gn::ViE::Streams& streams) override {
    ++summaries;
    return VideoChannel::renderedStreams(streams);
  }
  std::atomic<int> summaries{0};
};

class Agent : public gn::VideoEngine::Agent {
 public:
  void onFlowChanged(int32_t enabled) override { add("flow(" + std::to_string(enabled) + ")"); }
  void onLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t) override {
    std::string text = "layout(" + std::to_string(layout);
    for (uint32_t id : presenters) text += "," + std::to_string(id);
    add(text + ")");
  }
  void add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  Strings seen() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  std::mutex lock;
  Strings calls;
};

// RTCP as it leaves: nothing is sent anywhere.
class QuietRtcp : public gn::MTE::SendTransport {
 public:
  bool SendRtp(const uint8_t*, size_t, const gn::MTE::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

std::vector<uint8_t> keyFramePacket(uint32_t ssrc, uint32_t csrc) {
  gn::MTE::RTPHeader header;
  header.payloadType = 120;
  header.ssrc = ssrc;
  header.csrcs = {csrc};
  std::vector<uint8_t> packet(16);
  header.serialize(packet.data(), packet.size());
  const std::vector<uint8_t> key = {0x10, 0x50, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0x68, 0x01, 0, 0};
  packet.insert(packet.end(), key.begin(), key.end());
  return packet;
}

class ChannelInCallTest : public gn::fakes::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The real engine in place of the service's fake one.
    gn::ViE::Engine::destroy();
    gn::ViE::EngineCore::Options options;
    options.channelFactory = [](gn::ViE::EngineCore& engine, uint32_t id) {
      return std::make_shared<CountingChannel>(engine.shared_from_this(), id);
    };
    gn::ViE::EngineCore::install(options);
    gn::ViE::Engine::create({});
    engine = std::dynamic_pointer_cast<gn::ViE::EngineCore>(gn::ViE::Engine::instance());
    ASSERT_TRUE(engine);
    client->getVideoEngine()->setAgent(&agent);
    dispatcher = gn::OLCManager::instance().findDispatcher(client->session());
    ASSERT_TRUE(dispatcher);
    dispatcher->setCallState(4);  // established: the dispatcher makes the channel
    channel = std::dynamic_pointer_cast<CountingChannel>(dispatcher->getMediaEngine(8));
    ASSERT_TRUE(channel);
  }
  void TearDown() override {
    client->getVideoEngine()->setAgent(nullptr);
    channel.reset();
    dispatcher.reset();
    MediaTest::TearDown();
    engine.reset();
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
  }

  // Runs `f` on the engine's loop and waits for it.
  void onEngine(const std::function<void()>& f) {
    auto done = std::make_shared<std::promise<void>>();
    engine->postJob([f, done] {
      f();
      done->set_value();
    });
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  ChannelSettings record(bool receiveDisabled = false) {
    ChannelSettings r;
    r.sessionId = kSelf;
    r.receiveDisabled = receiveDisabled;
    r.settings.conferenceModeChanged = true;
    return r;
  }
  static boost::asio::ip::udp::endpoint at(const char* address, uint16_t port) {
    return {boost::asio::ip::make_address(address), port};
  }
  bool agentSaw(const std::string& call) {
    return runUntil([&] {
      for (const auto& c : agent.seen())
        if (c == call) return true;
      return false;
    });
  }

  Agent agent;
  std::shared_ptr<gn::ViE::EngineCore> engine;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<CountingChannel> channel;
};

TEST_F(ChannelInCallTest, TheTransportFollowsTheDestination) {
  qrv_test::ScopedCapture log;
  // (destination, line expected, transports made, destinations applied)
  struct Step {
    boost::asio::ip::udp::endpoint destination;
    const char* line;
    size_t made;
    Strings applied;
  };
  const std::vector<Step> steps = {
      {at("0.0.0.0", 0), nullptr, 0, {}},
      {at("127.0.0.1", 5000), "Channel(id=1) got new destination (127.0.0.1:5000)", 1, {"127.0.0.1:5000"}},
      {at("127.0.0.1", 5000), nullptr, 1, {"127.0.0.1:5000"}},
      {at("127.0.0.1", 5002), "Channel(id=1) got new destination (127.0.0.1:5002)", 1,
       {"127.0.0.1:5000", "127.0.0.1:5002"}},
      {at("::1", 5004), "Channel(id=1) got new destination ([::1]:5004)", 1,
       {"127.0.0.1:5000", "127.0.0.1:5002", "::1:5004"}},
  };
  for (const auto& step : steps) {
    const size_t lines = log->messages().size();
    auto r = record();
    r.destination = step.destination;
    channel->setup(r);
    const Strings all = log->messages();
    const Strings added(all.begin() + static_cast<long>(lines), all.end());
    size_t destinationLines = 0;
    for (const auto& m : added) destinationLines += m.find(") got new destination (") != std::string::npos;
    if (step.line) {
      EXPECT_TRUE(std::find(added.begin(), added.end(), step.line) != added.end()) << step.line;
      EXPECT_EQ(destinationLines, 1u);
    } else {
      EXPECT_EQ(destinationLines, 0u);
    }
    ASSERT_EQ(transports.made.size(), step.made);
    if (step.made) {
      std::lock_guard<std::mutex> guard(transports.made[0]->lock);
      EXPECT_EQ(transports.made[0]->destinations, step.applied);
      EXPECT_EQ(transports.made[0]->mode, 8);
    }
  }
  channel->stop();
  EXPECT_TRUE(transports.made[0]->closed.load());
}

TEST_F(ChannelInCallTest, AnEqualRecordChangesNothingUnlessRefreshed) {
  qrv_test::ScopedCapture log;
  auto count = [&] {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m.find(" got Sidebar view layout:") != std::string::npos;
    return n;
  };
  channel->setup(record());
  const size_t first = count();
  EXPECT_GE(first, 1u);
  channel->setup(record());
  EXPECT_EQ(count(), first);
  auto refreshed = record();
  refreshed.settings.forceRefresh = true;
  channel->setup(refreshed);
  EXPECT_TRUE(log->contains("Channel(id=1) got Sidebar view layout: streams=25, primary_discard=0, flags=0x0, force=1"));
  EXPECT_EQ(count(), first + 1);
}

TEST_F(ChannelInCallTest, ACallWithoutVideoMediaStillReportsItsFirstLayout) {
  // No conference mode yet: no layout.
  auto r = record(true);
  r.settings.conferenceModeChanged = false;
  channel->setup(r);
  pump();
  EXPECT_TRUE(agent.seen().empty());
  channel->setup(record(true));
  EXPECT_TRUE(runUntil([&] { return !agent.seen().empty(); }));
  EXPECT_EQ(agent.seen().front().rfind("layout(0", 0), 0u) << agent.seen().front();
}

TEST_F(ChannelInCallTest, ALayoutPlacesPresentersAndLocksThemInTheBridgesSlots) {
  qrv_test::ScopedCapture log;
  QuietRtcp rtcp;
  auto r = record();
  r.destination = at("127.0.0.1", 5000);
  channel->setup(r);
  channel->setRtcpTransport(&rtcp);
  gn::ViE::StreamsLayout layout;
  for (uint32_t id : {kPresenterA, 0u, kPresenterB, kSelf}) layout.append(id);
  // The bridge's real stream for B: top byte the slot, this session's byte,
  // the presenter's id below; the presenter as CSRC.
  const uint32_t bridgeSsrc = 1u << 24 | 0x12u << 16 | (kPresenterB & 0xFFFF);
  const auto packet = keyFramePacket(bridgeSsrc, kPresenterB);
  gn::ViE::StreamInfo main, second, real, again;
  gn::ViE::ClientConfig config;
  // In one job: the relay's own next layout (this call has no participants)
  // would follow it.
  onEngine([&] {
    channel->applyStreamsLayout(0, layout);
    main = channel->entryInfo(0);
    second = channel->entryInfo(1);
    config = channel->clientConfig();
    channel->onRTP(packet.data(), packet.size());
    real = channel->entryInfo(1);
    // The same layout again keeps the real stream.
    channel->applyStreamsLayout(0, layout);
    again = channel->entryInfo(1);
  });

  // The agent sees its own session at its place, where the self view is
  // drawn; the bridge is not asked for it (below).
  EXPECT_TRUE(agentSaw("layout(0," + std::to_string(kPresenterA) + ",0," + std::to_string(kPresenterB) + "," +
                       std::to_string(kSelf) + ")"));
  EXPECT_TRUE(log->contains("Channel(id=1): presenters front chain is [21761](    0)(26114)( 4660)"));
  EXPECT_TRUE(log->contains("Self PeerID is set to 3"));
  // Placeholders until the bridge's streams come: A on the main entry, B on
  // the first free receive position.
  EXPECT_EQ(main.owner, kPresenterA);
  EXPECT_TRUE(main.bss);
  EXPECT_EQ(main.ssrc, swapped(kPresenterA << 8 | 0));
  EXPECT_EQ(second.owner, kPresenterB);
  EXPECT_TRUE(second.bss);
  EXPECT_EQ(second.ssrc, swapped(kPresenterB << 8 | 1));
  EXPECT_EQ(second.ssrc >> 24, 1u);  // the position ends up in the top byte

  // The bridge is asked for both slots, each locked to its presenter.
  EXPECT_EQ(config.slotMask, 0x3u);
  EXPECT_EQ(config.locks, (std::map<uint32_t, uint32_t>{{0, kPresenterA}, {1, kPresenterB}}));
  EXPECT_TRUE(log->contains("Channel(id=1): number of streams is 2(0x3) and mask(0x3)"));

  // The real stream takes the placeholder's place on its first key frame.
  EXPECT_EQ(real.ssrc, bridgeSsrc);
  EXPECT_EQ(real.owner, kPresenterB);
  EXPECT_FALSE(real.bss);
  EXPECT_EQ(again.ssrc, bridgeSsrc);
  EXPECT_FALSE(log->contains("Skipping receive stream"));

  // Stopping shows the agent an empty chain (the relay's own last one, all
  // its positions empty).
  channel->stop();
  EXPECT_TRUE(runUntil([&] {
    const auto calls = agent.seen();
    return !calls.empty() && calls.back().rfind("layout(0,0,0,0,0", 0) == 0 &&
           calls.back().find_first_not_of("layout(0,)") == std::string::npos;
  }));
}

TEST_F(ChannelInCallTest, LayerFlowsAreLoggedAndTheAgentHearsWhetherAnythingFlows) {
  qrv_test::ScopedCapture log;
  channel->setup(record());
  onEngine([&] { channel->onLayersFlowChanged(7); });
  for (const char* line : {"Channel(id=1): 720p flow is enabled", "Channel(id=1): 360p flow is enabled",
                           "Channel(id=1): 180p flow is enabled", "Channel(id=1): flow is enabled"})
    EXPECT_TRUE(log->contains(line)) << line;
  EXPECT_TRUE(agentSaw("flow(1)"));
  // Only the smallest layer wanted: two layers stop, something still flows.
  onEngine([&] { channel->onLayersFlowChanged(4); });
  EXPECT_TRUE(log->contains("Channel(id=1): 720p flow is disabled"));
  EXPECT_TRUE(log->contains("Channel(id=1): 360p flow is disabled"));
  EXPECT_FALSE(log->contains("Channel(id=1): flow is disabled"));
  onEngine([&] { channel->onLayersFlowChanged(0); });
  EXPECT_TRUE(log->contains("Channel(id=1): flow is disabled"));
  EXPECT_TRUE(agentSaw("flow(0)"));
  pump();
  Strings flows;
  for (const auto& c : agent.seen())
    if (c.rfind("flow(", 0) == 0) flows.push_back(c);
  EXPECT_EQ(flows, (Strings{"flow(1)", "flow(0)"}));
}

TEST_F(ChannelInCallTest, OneStreamsReportIsInFlightAtATime) {
  qrv_test::ScopedCapture log;
  // The service loop is not run: the first report stays out.
  channel->onStreamsMaskChanged(0x13);
  EXPECT_TRUE(log->contains("Channel(id=1): number of streams is 3(0x13) and mask(0x13)"));
  channel->onStreamsMaskChanged(0x3);
  channel->onStreamsMaskChanged(0x7);
  pump();
  // The first, and exactly one more for the two changes while it was out.
  EXPECT_EQ(channel->summaries.load(), 2);
  channel->onStreamsMaskChanged(0x7);
  pump();
  EXPECT_EQ(channel->summaries.load(), 3);
}

TEST_F(ChannelInCallTest, TheMostActiveOtherSpeakerBecomesThePresenterAtTheThirdPass) {
  qrv_test::ScopedCapture log;
  constexpr uint32_t kQuiet = 0x2001, kTalker = 0x3001;
  channel->setup(record());
  auto& roster = client->session()->controller();
  roster.processText("NOTIFY-JOIN " + std::to_string(kSelf) + " audio Normal 0 Speaker False False False\r\n" +
                         "NOTIFY-JOIN " + std::to_string(kQuiet) + " audio Normal 0 Speaker False False False\r\n" +
                         "NOTIFY-JOIN " + std::to_string(kTalker) + " audio Normal 0 Speaker False False False\r\n" +
                         "NOTIFY-ENDOFJOINING",
                     false);
  // A participant's change while nobody is shown makes it the presenter.
  gn::ParticipantInfo quiet;
  quiet.id = kQuiet;
  channel->updatePresenters(quiet);
  onEngine([] {});
  uint32_t presenter = 0;
  channel->getCurrentPresenter(presenter);
  EXPECT_EQ(presenter, kQuiet);
  // The other one speaks.
  const uint32_t speaker = kTalker;
  roster.updateAudioLevels({{speaker, 3}});
  roster.updateAudioLevels({{speaker, 9}});
  ASSERT_GT(roster.getParticipants()[speaker].speakerRank, 0);
  for (int pass = 1; pass <= 3; ++pass) {
    onEngine([&] { channel->collectStatistics(); });
    uint32_t now = 0;
    channel->getCurrentPresenter(now);
    EXPECT_EQ(now, pass < 3 ? presenter : speaker) << "pass " << pass;
  }
  // A pin for the self-view stream (256) is no pin.
  channel->selectPresenter(256, kQuiet);
  channel->selectPresenter(2, kQuiet);
  onEngine([] {});
  EXPECT_FALSE(log->contains("Channel(id=1)'s requested presenter for stream(256) is set to 8193"));
  EXPECT_TRUE(log->contains("Channel(id=1)'s requested presenter for stream(2) is set to 8193"));
}

// The order a slow start gives: the user alone makes himself the primary
// presenter while his receiving is still off, the other joins and starts
// video meanwhile, then the user's own video comes on. Nothing chooses the
// other here, so the main slot stays locked to the user's own session; the
// bridge then sends another presenter's video in that slot (it never sends
// a sender its own), and the channel makes that presenter the primary one
// and locks the main slot to it.
TEST_F(ChannelInCallTest, AnotherPresentersStreamInTheMainSlotMakesItThePrimaryPresenter) {
  qrv_test::ScopedCapture log;
  QuietRtcp rtcp;
  auto& roster = client->session()->controller();
  const auto joined = [](uint32_t id) {
    return "NOTIFY-JOIN " + std::to_string(id) + " none Normal 0 Speaker False False False\r\n";
  };
  const auto media = [](uint32_t id) { return "NOTIFY-SET_MEDIA " + std::to_string(id) + " audio,video:p\r\n"; };
  gn::ParticipantInfo self, other;
  self.id = kSelf;
  other.id = kPresenterA;
  auto r = record(true);
  r.destination = at("127.0.0.1", 5000);
  channel->setup(r);
  channel->setRtcpTransport(&rtcp);
  roster.processText(joined(kSelf) + "NOTIFY-ENDOFJOINING", false);
  channel->updatePresenters(self);
  roster.processText(joined(kPresenterA) + media(kPresenterA), false);
  channel->updatePresenters(other);
  r.receiveDisabled = false;
  channel->setup(r);
  roster.processText(media(kSelf), false);
  channel->updatePresenters(self);
  const auto mainLock = [&] {
    std::map<uint32_t, uint32_t> locks;
    onEngine([&] { locks = channel->clientConfig().locks; });
    return locks.count(0) ? locks[0] : 0u;
  };
  ASSERT_EQ(mainLock(), kSelf);

  // The bridge's stream in the main slot: slot 0 in the top byte, this
  // session's byte, the presenter's id below; the presenter as CSRC.
  const auto packet = keyFramePacket(0x12u << 16 | (kPresenterA & 0xFFFF), kPresenterA);
  onEngine([&] { channel->onRTP(packet.data(), packet.size()); });
  EXPECT_TRUE(runUntil([&] { return mainLock() == kPresenterA; }));
  // The agent sees the other presenter at the head of the chain.
  EXPECT_TRUE(runUntil([&] {
    const std::string head = "layout(0," + std::to_string(kPresenterA);
    const auto calls = agent.seen();
    return !calls.empty() && calls.back().rfind(head, 0) == 0 &&
           (calls.back()[head.size()] == ',' || calls.back()[head.size()] == ')');
  }));
  uint32_t presenter = 0;
  channel->getCurrentPresenter(presenter);
  EXPECT_EQ(presenter, kPresenterA);
}

TEST_F(ChannelInCallTest, StatisticsArePassedOnEverySecond) {
  channel->setup(record());
  EXPECT_FALSE(channel->getStatistics().active);
  onEngine([&] { channel->collectStatistics(); });
  const auto stats = channel->getStatistics();
  EXPECT_TRUE(stats.active);
  EXPECT_EQ(stats.render.requestedSlots, 25u);
}

}  // namespace channel_in_call
