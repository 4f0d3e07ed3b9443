// The video channel's receive routing on a fake transport: the session
// check of the bridge's SSRCs, sources it cannot show yet (a key-frame
// request per statistics period), streams made on a key frame where the
// routed chain has a presenter, and a new source taking an occupied entry.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/VideoChannel.h"

namespace {

using gn::ViE::VideoChannel;

// Key-frame requests as they leave: the media SSRC of each picture-loss
// indication.
class RtcpSink : public gn::MTE::SendTransport {
 public:
  bool SendRtp(const uint8_t*, size_t, const gn::MTE::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    // A receiver report (8 bytes), then the feedback block: type 206,
    // format 1, sender, media SSRC.
    if (length >= 20 && packet[9] == 206 && (packet[8] & 0x1F) == 1) {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_pictureLoss.push_back(static_cast<uint32_t>(packet[16]) << 24 | packet[17] << 16 | packet[18] << 8 |
                              packet[19]);
    }
    return true;
  }
  std::vector<uint32_t> pictureLoss() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pictureLoss;
  }

 private:
  std::mutex m_mutex;
  std::vector<uint32_t> m_pictureLoss;
};

constexpr uint32_t kSession = 0x1234;  // session byte 0x12

// The bridge's SSRC for a presenter on a receive position of this session.
uint32_t bridgeSsrc(uint32_t position, uint32_t presenter, uint32_t sessionByte = 0x12) {
  return position << 24 | sessionByte << 16 | (presenter & 0xFFFF);
}

std::vector<uint8_t> vp8Packet(uint32_t ssrc, std::vector<uint32_t> csrcs, bool keyFrame) {
  gn::MTE::RTPHeader header;
  header.payloadType = 120;
  header.ssrc = ssrc;
  header.csrcs = std::move(csrcs);
  std::vector<uint8_t> packet(12 + 4 * header.csrcs.size());
  header.serialize(packet.data(), packet.size());
  // Descriptor (start of partition 0), frame tag, and for a key frame the
  // start code with a 640x360 size.
  const std::vector<uint8_t> key = {0x10, 0x50, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0x68, 0x01, 0, 0};
  const std::vector<uint8_t> delta = {0x10, 0x31, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44};
  const auto& payload = keyFrame ? key : delta;
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

class VideoChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gn::ViE::EngineCore::Options options;
    options.channelFactory = [](gn::ViE::EngineCore& engine, uint32_t id) {
      return std::make_shared<VideoChannel>(engine.shared_from_this(), id);
    };
    // The process's engine, as the streams find their decoders through it;
    // stopped until a test needs its thread.
    gn::ViE::Engine::destroy();
    gn::ViE::EngineCore::install(options);
    gn::ViE::Engine::create({});
    engine = std::dynamic_pointer_cast<gn::ViE::EngineCore>(gn::ViE::Engine::instance());
    ASSERT_TRUE(engine);
    engine->stop();
    channel = std::dynamic_pointer_cast<VideoChannel>(engine->createChannel());
    ASSERT_TRUE(channel);
    channel->setRtcpTransport(&sink);
  }
  void TearDown() override {
    channel.reset();
    EXPECT_EQ(engine->channelCount(), 0u);
    engine.reset();
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
  }
  void receive(const std::vector<uint8_t>& packet) { channel->onRTP(packet.data(), packet.size()); }
  size_t channelLines(qrv_test::ScopedCapture& log) {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m.rfind("Channel(id=", 0) == 0;
    return n;
  }

  RtcpSink sink;
  std::shared_ptr<gn::ViE::EngineCore> engine;
  std::shared_ptr<VideoChannel> channel;
};

TEST_F(VideoChannelTest, PacketsOfAnotherSessionOrWithoutSourceAreDropped) {
  qrv_test::ScopedCapture log;
  // No session yet: nothing is looked at.
  receive(vp8Packet(bridgeSsrc(0, 7), {7}, true));
  EXPECT_FALSE(channel->hasEntry(0));
  channel->setSessionId(kSession);
  const size_t before = channelLines(log);
  // Another session's byte: dropped without a word.
  receive(vp8Packet(bridgeSsrc(0, 7, 0x13), {7}, true));
  EXPECT_FALSE(channel->hasEntry(0));
  EXPECT_EQ(channelLines(log), before);
  EXPECT_TRUE(sink.pictureLoss().empty());
  // No contributing source: a fault line, not one per packet.
  for (int i = 0; i < 50; ++i) receive(vp8Packet(bridgeSsrc(0, 7), {}, true));
  size_t faults = 0;
  for (const auto& m : log->messages())
    faults += m.rfind("Channel(id=1) failed to process RTP: Unindentified source", 0) == 0;
  EXPECT_GE(faults, 1u);
  EXPECT_LE(faults, 2u);  // a second may turn over between two packets
  EXPECT_FALSE(channel->hasEntry(0));
  // A malformed packet is a fault of its own, nothing more.
  const uint8_t junk[5] = {0x80, 0, 0, 0, 0};
  channel->onRTP(junk, sizeof junk);
  EXPECT_FALSE(channel->hasEntry(0));
}

TEST_F(VideoChannelTest, AnUnknownSourceIsAskedForAKeyFrameOncePerStatisticsPeriod) {
  channel->setSessionId(kSession);
  channel->setRoutedChain({9, 0, 0, 5, 0});
  const uint32_t ssrc = bridgeSsrc(3, 5);
  receive(vp8Packet(ssrc, {5}, false));
  receive(vp8Packet(ssrc, {5}, false));
  EXPECT_EQ(sink.pictureLoss(), std::vector<uint32_t>{ssrc});
  channel->collectStatistics();  // seen
  receive(vp8Packet(ssrc, {5}, false));
  receive(vp8Packet(ssrc, {5}, false));
  EXPECT_EQ(sink.pictureLoss().size(), 2u);
  channel->collectStatistics();
  channel->collectStatistics();  // gone after a pass that found it seen
  receive(vp8Packet(ssrc, {5}, false));
  EXPECT_EQ(sink.pictureLoss().size(), 3u);
  EXPECT_FALSE(channel->hasEntry(3));

  // The first key frame makes the stream; its packets ask for nothing more.
  receive(vp8Packet(ssrc, {5}, true));
  ASSERT_TRUE(channel->hasEntry(3));
  EXPECT_EQ(channel->entryInfo(3).owner, 5u);
  EXPECT_EQ(channel->entryInfo(3).ssrc, ssrc);
  receive(vp8Packet(ssrc, {5}, false));
  EXPECT_EQ(sink.pictureLoss().size(), 3u);
}

TEST_F(VideoChannelTest, StreamsAreMadeWhereTheRoutedChainHasAPresenter) {
  qrv_test::ScopedCapture log;
  channel->setSessionId(kSession);
  channel->setRoutedChain({9, 0, 0, 5, 0, 0, 0, 0, 0});
  // Position 7 has nobody: no stream.
  receive(vp8Packet(bridgeSsrc(7, 8), {8}, true));
  EXPECT_TRUE(log->contains("Skipping receive stream(7)"));
  EXPECT_FALSE(channel->hasEntry(7));
  // Position 0 is always made.
  receive(vp8Packet(bridgeSsrc(0, 9), {9}, true));
  EXPECT_TRUE(channel->hasEntry(0));
  // A bss placeholder source makes its stream without a key frame; the
  // first real key frame of another source takes the entry over.
  receive(vp8Packet(bridgeSsrc(3, 5), {0x80000005u}, false));
  ASSERT_TRUE(channel->hasEntry(3));
  EXPECT_TRUE(channel->entryInfo(3).bss);
  receive(vp8Packet(bridgeSsrc(3, 6), {6}, true));
  EXPECT_EQ(channel->entryInfo(3).owner, 6u);
  EXPECT_FALSE(channel->entryInfo(3).bss);
  EXPECT_TRUE(sink.pictureLoss().empty());
}

// Runs `f` on the engine's loop and waits for it.
void onEngineLoop(gn::ViE::EngineCore& engine, const std::function<void()>& f) {
  auto done = std::make_shared<std::promise<void>>();
  engine.postJob([f, done] {
    f();
    done->set_value();
  });
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(VideoChannelTest, SetupMakesTheCallAppliesChangesOnlyAndEndsWithStop) {
  qrv_test::ScopedCapture log;
  // Not running: nothing to apply on.
  channel->setup({{}, kSession, false});
  EXPECT_TRUE(log->contains("Channel(id=1): the video engine is not running"));
  engine->start();
  channel->setup({{}, kSession, false});
  channel->setup({{}, kSession, false});
  size_t sessionLines = 0;
  for (const auto& m : log->messages()) sessionLines += m == "Channel(id=1) got sessionID=4660";
  EXPECT_EQ(sessionLines, 1u);

  // With its call the channel decodes: a key frame makes a stream whose
  // packets go into the call.
  channel->setRoutedChain({9, 0, 0, 5, 0});
  const uint32_t ssrc = bridgeSsrc(3, 5);
  onEngineLoop(*engine, [&] {
    receive(vp8Packet(ssrc, {5}, true));
    receive(vp8Packet(ssrc, {5}, true));
    receive(vp8Packet(ssrc, {5}, false));
  });
  ASSERT_TRUE(channel->hasEntry(3));
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("packet delivery status"), std::string::npos) << m;

  // Disabling receiving keeps the streams; enabling it again closes them
  // all, to be made anew with decoders.
  channel->setup({{}, kSession, true});
  EXPECT_TRUE(channel->hasEntry(3));
  channel->setup({{}, kSession, false});
  EXPECT_FALSE(channel->hasEntry(3));

  channel->stop();
  channel->setup({{}, kSession + 1, false});
  EXPECT_TRUE(log->contains("Channel(id=1) can't be configured: already stopped"));
  EXPECT_FALSE(log->contains("Channel(id=1) got sessionID=4661"));
  channel.reset();
  engine->stop();
}

}  // namespace
