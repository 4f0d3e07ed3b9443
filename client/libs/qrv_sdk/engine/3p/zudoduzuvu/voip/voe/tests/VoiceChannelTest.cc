// The voice channel: its setup rules, its tones and timeouts on ticks of the
// test, unparsable packets, and two channels talking through the local
// service's media bridge (sound, mutes, playout, DTMF, levels and the
// quality report handed to the signalling engine).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <pulse/simple.h>
#include <random>
#include <regex>
#include <srtp2/srtp.h>
#include <thread>

#include <rapidjson/document.h>

#include "EngineTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "ScriptedSoundSource.h"
#include "qrv_test/WavFile.h"
#include "adm/AudioLayer.h"
#include "api/audio_codecs/audio_encoder.h"
#include "api/audio_codecs/audio_encoder_factory.h"
#include "localservice/LocalService.h"
#include "voe/FileSource.h"
#include "voe/VoiceChannel.h"
#include "voe/VoiceEngine.h"
#include "voip/mte/ARTPTransport.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/Notice.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPSession.h"

namespace {

using gn::VoE::ChannelParams;
using gn::VoE::VoiceChannel;
using gn::VoE::VoiceEngine;
using qrv_test::waitFor;
namespace fs = std::filesystem;
namespace asio = boost::asio;

// An Opus sender of the test's own: 20 ms packets of a tone, stamped and
// numbered as a sending engine stamps them. Its clock runs only while it
// encodes: a sender that stood still goes on from where it stopped.
class ToneSender {
 public:
  ToneSender(std::unique_ptr<webrtc::AudioEncoder> encoder, int payloadType)
      : m_encoder(std::move(encoder)), m_payloadType(payloadType) {}

  // 20 ms of `hz` at `amplitude` of full scale (0: silence).
  std::vector<uint8_t> next(double hz, double amplitude = 0.3) {
    const int rate = m_encoder->SampleRateHz();
    const size_t channels = m_encoder->NumChannels();
    const size_t frames = static_cast<size_t>(rate / 100);
    rtc::Buffer payload;
    webrtc::AudioEncoder::EncodedInfo info;
    while (payload.empty()) {
      const std::vector<int16_t> pcm = qrv_test::tone(hz, rate, frames, channels, amplitude, &m_phase);
      info = m_encoder->Encode(m_timestamp, pcm, &payload);
      m_timestamp += static_cast<uint32_t>(frames * 48000 / rate);
    }
    std::vector<uint8_t> packet(12 + payload.size());
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>(m_payloadType);
    const uint32_t ts = info.encoded_timestamp;
    const uint32_t ssrc = 0x51C0FFEE;
    const uint8_t header[10] = {uint8_t(m_seq >> 8), uint8_t(m_seq),     uint8_t(ts >> 24),   uint8_t(ts >> 16),
                                uint8_t(ts >> 8),    uint8_t(ts),         uint8_t(ssrc >> 24), uint8_t(ssrc >> 16),
                                uint8_t(ssrc >> 8),  uint8_t(ssrc)};
    std::memcpy(packet.data() + 2, header, sizeof header);
    std::memcpy(packet.data() + 12, payload.data(), payload.size());
    ++m_seq;
    return packet;
  }
  // A sender whose stream was made anew: it numbers and stamps from elsewhere.
  void renumber(uint16_t seq, uint32_t timestamp) {
    m_seq = seq;
    m_timestamp = timestamp;
  }

 private:
  std::unique_ptr<webrtc::AudioEncoder> m_encoder;
  int m_payloadType;
  uint16_t m_seq = 4000;
  uint32_t m_timestamp = 123456;
  double m_phase = 0;
};

class VoiceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gn::VoE::AudioLayerSetting layer;
    layer.kind = gn::VoE::AudioLayerSetting::kNull;
    gn::VoE::setAudioLayer(layer);
    VoiceEngine::Options options;
    // The test ticks the channels itself.
    options.housekeepingPeriod = std::chrono::hours(1);
    options.resources = [] {
      gn::MediaResources r;
      r.defaultFolder = std::string(QRV_SOUNDS_DIR) + "/";
      return r;
    };
    options.channelFactory = [this](VoiceEngine& e, int32_t id) {
      VoiceChannel::Options o;
      o.snapshot = [this] { return snapshot; };
      o.timeoutSink = [this](int kind) { timeouts.push_back(kind); };
      if (shareScript) o.soundSharingSource = qrv_test::scripted(*shareScript);
      return std::make_shared<VoiceChannel>(std::static_pointer_cast<VoiceEngine>(e.shared_from_this()), id, o);
    };
    engine = VoiceEngine::make(options);
    engine->start();
    ASSERT_TRUE(engine->isStarted());
  }
  void TearDown() override {
    for (auto& c : channels)
      if (c) c->onStop();
    channels.clear();
    engine->stop();
    engine.reset();
    gn::VoE::setAudioLayer({});
  }

  std::shared_ptr<VoiceChannel> newChannel() {
    channels.push_back(std::static_pointer_cast<VoiceChannel>(engine->createChannel()));
    return channels.back();
  }
  // Runs `f` on the engine's loop and hands back its result.
  template <class F>
  auto onLoop(F f) {
    std::promise<decltype(f())> done;
    engine->post([&] {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    return done.get_future().get();
  }
  void tick(const std::shared_ptr<VoiceChannel>& c, int n = 1) {
    onLoop([&] {
      for (int i = 0; i < n; ++i) c->onTimer();
    });
  }
  int32_t codecIndex(const std::string& name) {
    const auto codecs = engine->codecInfos();
    for (size_t i = 0; i < codecs.size(); ++i)
      if (codecs[i].name == name) return static_cast<int32_t>(i);
    return -1;
  }
  // Opus on the first devices, with the local SSRC 10.
  ChannelParams opusParams() {
    ChannelParams p;
    p.localSsrc = 10;
    p.codecIndex = codecIndex("opus");
    p.playoutDeviceIndex = 0;
    p.recordDeviceIndex = 0;
    return p;
  }
  // The peer of a channel set up with `p`: it sends in the channel's codec.
  ToneSender toneSenderFor(const ChannelParams& p) {
    const auto codec = engine->codecInfos()[static_cast<size_t>(p.codecIndex)];
    return ToneSender(onLoop([&] {
                        return engine->encoderFactory()->MakeAudioEncoder(codec.payloadType,
                                                                          engine->findEncoderFormat(codec), {});
                      }),
                      codec.payloadType);
  }

  std::shared_ptr<VoiceEngine> engine;
  std::vector<std::shared_ptr<VoiceChannel>> channels;
  gn::VoIPClient::MediaSnapshot snapshot;  // engine loop
  std::vector<int> timeouts;               // engine loop
  qrv_test::Script* shareScript = nullptr;  // set before newChannel; else the sound server
};

// ---- setup rules ---------------------------------------------------------------

TEST_F(VoiceChannelTest, SetupAppliesOnlyChangesAndRefusesABadCodecOrAStoppedChannel) {
  qrv_test::ScopedCapture log;
  auto c = newChannel();
  const std::string ch = "Channel(id=" + std::to_string(c->id()) + ")";
  ChannelParams p;
  p.localSsrc = 0x1234;
  p.codecIndex = codecIndex("opus");
  ASSERT_GE(p.codecIndex, 0);
  p.ringingEnabled = true;
  p.ringingTimeout = 30;
  p.sendMuted = true;
  c->setup(p);
  const auto starts = [&] {
    size_t n = 0;
    for (auto& m : log->messages()) n += m == ch + ": starting...";
    return n;
  };
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(log->contains(ch + ": send stream(local=0x1234) is started"));
  EXPECT_TRUE(onLoop([&] { return c->hasSendStream() && c->sendMuteApplied(); }));

  // Equal parameters, or equal but for a codec index of -1: nothing.
  c->setup(p);
  ChannelParams noCodec = p;
  noCodec.codecIndex = -1;
  c->setup(noCodec);
  EXPECT_EQ(starts(), 1u);

  // A codec beyond the table fails the start: ringing, busy and mute stay.
  ChannelParams bad = p;
  bad.codecIndex = 99;
  bad.ringingEnabled = false;
  bad.busyEnabled = true;
  bad.sendMuted = false;
  c->setup(bad);
  EXPECT_TRUE(log->contains(ch + " setup failure: Codec(id=99) is out of range"));
  onLoop([&] {
    EXPECT_TRUE(c->params().ringingEnabled);
    EXPECT_FALSE(c->params().busyEnabled);
    EXPECT_TRUE(c->params().sendMuted);
    EXPECT_EQ(c->params().codecIndex, p.codecIndex);
  });

  // The capture mix reaches the capture transport while the channel lives;
  // there is no sound sharing on this platform.
  EXPECT_TRUE(c->setCaptureMixMode(3));
  EXPECT_EQ(c->captureMixMode(), 3);
  EXPECT_FALSE(c->setSoundSharing(1));
  EXPECT_FALSE(c->isSoundSharing());

  c->onStop();
  EXPECT_FALSE(onLoop([&] { return c->isAlive() || c->hasSendStream(); }));
  c->setup(p);
  EXPECT_TRUE(log->contains(ch + " can't be configured: already stopped"));
  EXPECT_FALSE(c->setCaptureMixMode(1));
  EXPECT_EQ(c->captureMixMode(), 0);
  EXPECT_EQ(c->sendAudioLevel(), 0);
  EXPECT_EQ(c->noiseActivity(), gn::VoE::NcIndicators{});
}

// ---- tones, presence and timeouts on the test's ticks ------------------------------

TEST_F(VoiceChannelTest, RingsAloneReportsTimeoutsOnceAndPlaysBusyWhenTheLastOneLeaves) {
  auto tonePath = [&](const std::shared_ptr<VoiceChannel>& c) {
    return onLoop([&]() -> bool { return c->tone() != nullptr; });
  };
  ChannelParams p;
  p.localSsrc = 10;
  p.codecIndex = codecIndex("PCMU");
  p.ringingEnabled = true;
  p.ringingTimeout = 30;
  p.busyEnabled = true;
  p.busyTimeout = 5;

  // Alone: the ringing tone plays and kind 0 comes at the 30th tick, once.
  auto a = newChannel();
  a->setup(p);
  EXPECT_TRUE(tonePath(a));
  tick(a, 29);
  EXPECT_TRUE(onLoop([&] { return timeouts.empty(); }));
  tick(a);
  EXPECT_EQ(onLoop([&] { return timeouts; }), std::vector<int>{0});
  tick(a, 40);
  EXPECT_EQ(onLoop([&] { return timeouts; }), std::vector<int>{0});

  // Another party stops the tone; when it leaves, busy plays, and kind 1
  // does not follow since kind 0 came first. Our own line never counts.
  onLoop([&] { snapshot.lines = {{10, false, {}}, {77, false, {}}}; });
  a->updatePresence();
  EXPECT_FALSE(tonePath(a));
  onLoop([&] { snapshot.lines = {{10, false, {}}}; });
  a->updatePresence();
  EXPECT_TRUE(onLoop([&] { return a->tones().busyMode() && a->tone() != nullptr; }));
  tick(a, 10);
  EXPECT_EQ(onLoop([&] { return timeouts; }), std::vector<int>{0});

  // A second call where the other party is there from the start (its media
  // checked and broadcasting): no ringing, and busy's kind 1 after 5 ticks.
  onLoop([&] {
    timeouts.clear();
    snapshot.lines = {{20, true, {{4, 1}}}};
  });
  auto b = newChannel();
  b->setup(p);
  EXPECT_FALSE(tonePath(b));
  onLoop([&] { snapshot.lines = {{20, true, {{4, 0}}}}; });  // checked but not broadcasting: gone
  b->updatePresence();
  EXPECT_TRUE(tonePath(b));
  tick(b, 4);
  EXPECT_TRUE(onLoop([&] { return timeouts.empty(); }));
  tick(b);
  EXPECT_EQ(onLoop([&] { return timeouts; }), std::vector<int>{1});
}

TEST_F(VoiceChannelTest, ALineToneMutesTheSendStreamUntilItEnds) {
  // A WAV-file device pulls the mixer in real time, so the tone plays out.
  const fs::path folder = fs::temp_directory_path() / ("qrv_linetone_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
  layer.wavInput = (folder / "in.wav").string();
  layer.wavOutput = (folder / "out.wav").string();
  qrv_test::writeFile(layer.wavInput, qrv_test::wavBytes(48000, 1, std::vector<int16_t>(48000 * 10, 0)));
  gn::VoE::setAudioLayer(layer);
  onLoop([&] { snapshot.lines = {{77, false, {}}}; });
  ChannelParams p;
  p.localSsrc = 10;
  p.codecIndex = codecIndex("PCMU");
  p.playoutDeviceIndex = 0;
  p.recordDeviceIndex = 0;
  auto c = newChannel();
  c->setup(p);
  EXPECT_FALSE(onLoop([&] { return c->sendMuteApplied(); }));
  c->playLineTone(true);
  EXPECT_TRUE(onLoop([&] { return c->sendMuteApplied() && c->tone() != nullptr; }));
  // The null device pulls the mixer in real time; the short tone ends.
  ASSERT_TRUE(waitFor([&] { return onLoop([&] { return !c->tone() || c->tone()->isFinished(); }); }));
  EXPECT_TRUE(onLoop([&] { return c->sendMuteApplied(); })) << "until the tick sees the end";
  tick(c);
  EXPECT_FALSE(onLoop([&] { return c->sendMuteApplied() || c->tone() != nullptr; }));

  // While the user is muted, a line tone changes no mute.
  c->setSendMute(true);
  c->playLineTone(false);
  ASSERT_TRUE(waitFor([&] { return onLoop([&] { return !c->tone() || c->tone()->isFinished(); }); }));
  tick(c);
  EXPECT_TRUE(onLoop([&] { return c->sendMuteApplied(); }));
  c->onStop();
  fs::remove_all(folder);
}

TEST_F(VoiceChannelTest, SoundSharingStartsOnceStopsOnceAndReportsACaptureThatEnded) {
  qrv_test::Script script;
  shareScript = &script;
  ChannelParams p;
  p.localSsrc = 10;
  p.codecIndex = codecIndex("PCMU");
  auto c = newChannel();
  EXPECT_FALSE(c->setSoundSharing(1)) << "no call yet";
  c->setup(p);
  EXPECT_FALSE(c->isSoundSharing());
  EXPECT_FALSE(c->setSoundSharing(0));
  EXPECT_TRUE(c->setSoundSharing(1));
  EXPECT_TRUE(c->isSoundSharing());
  EXPECT_FALSE(c->setSoundSharing(1));
  EXPECT_EQ(script.opens.load(), 1);
  EXPECT_TRUE(c->setSoundSharing(0));
  EXPECT_FALSE(c->isSoundSharing());
  EXPECT_FALSE(c->setSoundSharing(0));

  EXPECT_TRUE(c->setSoundSharing(1));
  script.failRead = true;
  EXPECT_TRUE(waitFor([&] { return !c->isSoundSharing(); }));
  EXPECT_TRUE(c->setSoundSharing(0));
  script.failOpen = true;
  EXPECT_FALSE(c->setSoundSharing(1));
  EXPECT_FALSE(c->isSoundSharing());
  c->onStop();
}

// ---- incoming garbage ------------------------------------------------------------------

TEST_F(VoiceChannelTest, UnparsableHeadersAreDroppedWithOneLogLineAndTheLoopGoesOn) {
  qrv_test::ScopedCapture log;
  ChannelParams p;
  p.localSsrc = 10;
  p.codecIndex = codecIndex("PCMU");
  auto c = newChannel();
  c->setup(p);
  const uint8_t shortPacket[5] = {0x80, 0, 0, 1, 0};
  const uint8_t badVersion[12] = {0x40, 0, 0, 1};
  onLoop([&] {
    c->onRTP(shortPacket, sizeof shortPacket);
    c->onRTP(badVersion, sizeof badVersion);
    c->onRTP(shortPacket, sizeof shortPacket);
  });
  size_t lines = 0;
  for (auto& m : log->messages()) lines += m.find("RTP packet(s) with a bad header") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(c->hasReceiveStream());
  // The loop kept running its handlers: a waited call still answers.
  EXPECT_TRUE(c->setCaptureMixFlag(1));
  EXPECT_EQ(c->captureMixFlag(), 1);
}

// ---- a sender that stood still, or whose packets were held -------------------------


// The samples written so far into a WAV file that is still open.
std::vector<int16_t> samplesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() <= 44) return {};
  std::vector<int16_t> out((bytes.size() - 44) / 2);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
  return out;
}

// What reaches the receiving channel while its peer's packets stop: a drop
// on the way (the sender runs on, its packets are lost), or a sender that
// stood still (stopped, or its machine stalled) and then sends what its
// microphone kept meanwhile at once, the whole pause or only its last part.
struct PauseCase {
  const char* name;
  int pauseMs;
  bool senderRuns;  // its stamps went on through the pause (it was recording, or sending into a drop)
  int backlogMs;    // the pause's last part, which the sender sends at once afterwards
};

class HeldPackets : public VoiceChannelTest, public ::testing::WithParamInterface<PauseCase> {};

// The receiver plays the sender's present within a second of its return:
// what the sender recorded during the pause is not played out first (it
// would put everything after it that much late), and packets stamped
// earlier than what the receiver has played are not thrown away as late.
TEST_P(HeldPackets, TheReceiverPlaysTheSendersPresentWithinASecondOfItsReturn) {
  const PauseCase& c = GetParam();
  const fs::path folder = fs::temp_directory_path() / ("qrv_held_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
  layer.wavInput = (folder / "in.wav").string();
  layer.wavOutput = (folder / "out.wav").string();
  qrv_test::writeFile(layer.wavInput, qrv_test::wavBytes(48000, 1, std::vector<int16_t>(48000 * 60, 0)));
  gn::VoE::setAudioLayer(layer);
  const ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  auto b = newChannel();
  b->setup(p);
  ToneSender sender = toneSenderFor(p);
  const std::string out = layer.wavOutput;
  auto deliver = [&](const std::vector<uint8_t>& packet) { onLoop([&] { b->onRTP(packet.data(), packet.size()); }); };
  // Real-time packets of `hz` for `ms`.
  auto live = [&](double hz, int ms) {
    auto at = std::chrono::steady_clock::now();
    for (int i = 0; i < ms / 20; ++i) {
      deliver(sender.next(hz));
      at += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(at);
    }
  };
  auto heard = [&](size_t from, size_t to, double hz, double other) {
    if (!waitFor([&] { return samplesOf(out).size() >= to; })) return false;
    const auto all = samplesOf(out);
    const std::vector<int16_t> part(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
    return qrv_test::toneAt(part, 1, hz, 48000, {other, 500, 2500, 4000}) && qrv_test::rms(part, 1) > 300;
  };

  // Before the pause the receiver plays the sender's 1 kHz.
  live(1000, 3000);
  size_t at = samplesOf(out).size();
  EXPECT_TRUE(heard(at - 48000, at, 1000, 1500));

  // The pause: what the sender records meanwhile is 1 kHz; after it, 1.5 kHz.
  std::vector<std::vector<uint8_t>> backlog;
  const auto pauseStart = std::chrono::steady_clock::now();
  for (int ms = 0; ms < c.pauseMs; ms += 20) {
    const bool kept = ms >= c.pauseMs - c.backlogMs;
    if (c.senderRuns || kept) {
      auto packet = sender.next(1000);
      if (kept) backlog.push_back(std::move(packet));
    }
  }
  std::this_thread::sleep_until(pauseStart + std::chrono::milliseconds(c.pauseMs));
  const size_t back = samplesOf(out).size();
  for (const auto& packet : backlog) deliver(packet);
  live(1500, 2500);
  // Within a second of its return the receiver plays 1.5 kHz, and keeps on.
  EXPECT_TRUE(heard(back + 48000, back + 72000, 1500, 1000)) << "not yet at 1 s";
  EXPECT_TRUE(heard(back + 72000, back + 120000, 1500, 1000)) << "not at 1.5 to 2.5 s";
  b->onStop();
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, HeldPackets,
    ::testing::Values(PauseCase{"ADropOnTheWay", 6000, true, 0},
                      PauseCase{"AStoppedSenderSendsItsWholeBacklog", 8000, true, 8000},
                      PauseCase{"AStoppedSenderSendsTheLastSecondsOfItsBacklog", 8000, false, 2000},
                      PauseCase{"AStoppedSenderWhoseBacklogWasLost", 3000, false, 0}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// A sender that stood still for long (its process stopped, then continued),
// beeping all along: 400 ms of tone in every 600 ms, silence between. What
// it recorded meanwhile beeps at 1.5 kHz, before and after at 1 kHz; going on
// it sends that backlog at once, stamped and numbered on from before, then
// goes on in real time. Its sound server may have kept only part of the
// pause for it (its recording buffer full), and then its stamps lag behind.
struct FreezeCase {
  const char* name;
  int seconds;
  int keptFrom;  // the part of the pause the sender recorded, in ms
  int keptTo;
};

class FrozenSender : public VoiceChannelTest, public ::testing::WithParamInterface<FreezeCase> {};

// A stretch of the receiver's output: the share of its 100 ms frames that
// hold the 1 kHz beep (over at least half the frame, against the level of a
// whole frame of it), the frames that hold a beep of the backlog (1.5 kHz,
// over a quarter of the frame), and the loudest pause, in dBFS: every 600 ms
// of it (one beep and one pause, from any start) holds a pause, whose
// quietest 50 ms are taken.
struct Heard {
  double on = 0;
  int backlog = 0;
  double pauseDbfs = -120;
};

Heard judge(const std::vector<int16_t>& samples, size_t from, size_t to, double beepLevel) {
  constexpr size_t kFrame = 4800, kBlock = 480, kPeriodBlocks = 60, kQuietBlocks = 5;
  Heard heard;
  size_t frames = 0, on = 0;
  for (size_t f = from; f + kFrame <= to; f += kFrame, ++frames) {
    const std::vector<int16_t> frame(samples.begin() + static_cast<long>(f),
                                     samples.begin() + static_cast<long>(f + kFrame));
    if (qrv_test::toneLevel(frame, 1000, 48000) >= beepLevel / 4) ++on;
    if (qrv_test::toneLevel(frame, 1500, 48000) >= beepLevel / 16) ++heard.backlog;
  }
  heard.on = frames ? double(on) / double(frames) : 0;
  std::vector<double> energy;  // of each 10 ms block
  for (size_t b = from; b + kBlock <= to; b += kBlock) {
    double sum = 0;
    for (size_t i = b; i < b + kBlock; ++i) sum += double(samples[i]) * samples[i];
    energy.push_back(sum / kBlock);
  }
  for (size_t start = 0; start + kPeriodBlocks <= energy.size(); start += kFrame / kBlock) {
    double quietest = 32767.0 * 32767.0;
    for (size_t i = start; i + kQuietBlocks <= start + kPeriodBlocks; ++i) {
      double sum = 0;
      for (size_t k = i; k < i + kQuietBlocks; ++k) sum += energy[k];
      quietest = std::min(quietest, sum / kQuietBlocks);
    }
    heard.pauseDbfs = std::max(heard.pauseDbfs, 20 * std::log10(std::max(std::sqrt(quietest), 0.01) / 32767));
  }
  return heard;
}

// From 2 s after the sender goes on the receiver plays its beeps as they
// are sent, second by second, with silent pauses: not the backlog, not cut
// up by concealment and noise.
TEST_P(FrozenSender, IsHeardCleanlyFromTwoSecondsAfterItGoesOn) {
  const FreezeCase& c = GetParam();
  std::string pattern = (fs::temp_directory_path() / "qrv-frozen-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  struct Removal {
    fs::path folder;
    ~Removal() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removal{folder};
  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
  layer.wavInput = (folder / "in.wav").string();
  layer.wavOutput = (folder / "out.wav").string();
  qrv_test::writeFile(layer.wavInput, qrv_test::wavBytes(48000, 1, std::vector<int16_t>(48000 * 60, 0)));
  gn::VoE::setAudioLayer(layer);
  const ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  auto b = newChannel();
  b->setup(p);
  ToneSender sender = toneSenderFor(p);
  const std::string out = layer.wavOutput;
  int64_t packets = 0;
  auto beep = [&](double hz) { return sender.next(hz, packets++ % 30 < 20 ? 0.3 : 0.0); };
  auto live = [&](int ms) {
    auto at = std::chrono::steady_clock::now();
    for (int i = 0; i < ms / 20; ++i) {
      auto packet = beep(1000);
      onLoop([&] { b->onRTP(packet.data(), packet.size()); });
      at += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(at);
    }
  };
  auto played = [&](size_t upTo) {
    EXPECT_TRUE(waitFor([&] { return samplesOf(out).size() >= upTo; }));
    return samplesOf(out);
  };

  // Seven whole beeps and pauses, ending with a pause: the receiver plays
  // on after the last packet, concealing it, until the file is read, which
  // on a busy machine comes hundreds of milliseconds later. Ended within a
  // beep, that concealment (the beep fading out) would be the last of what
  // is judged, a stretch with no pause.
  live(4200);
  size_t at = samplesOf(out).size();
  ASSERT_GE(at, 2u * 48000);
  auto before = played(at);
  double beepLevel = 0;
  for (size_t f = at - 2 * 48000; f + 4800 <= at; f += 4800)
    beepLevel = std::max(beepLevel, qrv_test::toneLevel({before.begin() + static_cast<long>(f),
                                                         before.begin() + static_cast<long>(f + 4800)},
                                                        1000, 48000));
  const Heard clean = judge(before, at - 2 * 48000, at, beepLevel);
  ASSERT_GE(clean.on, 0.5) << "before the freeze";
  ASSERT_LT(clean.pauseDbfs, -55) << "before the freeze";

  std::vector<std::vector<uint8_t>> backlog;
  const auto frozen = std::chrono::steady_clock::now();
  for (int ms = 0; ms < c.seconds * 1000; ms += 20)
    if (ms >= c.keptFrom && ms < c.keptTo) backlog.push_back(beep(1500));
  std::this_thread::sleep_until(frozen + std::chrono::seconds(c.seconds));
  const size_t back = samplesOf(out).size();
  onLoop([&] {
    for (const auto& packet : backlog) b->onRTP(packet.data(), packet.size());
  });
  live(12500);
  const auto after = played(back + 12 * 48000);
  std::string seconds;
  for (int w = 0; w < 10; ++w) {
    const size_t from = back + static_cast<size_t>(2 + w) * 48000;
    const Heard heard = judge(after, from, from + 48000, beepLevel);
    char text[64];
    std::snprintf(text, sizeof text, " %.1f/%d/%.0f", heard.on, heard.backlog, heard.pauseDbfs);
    seconds += text;
    EXPECT_GE(heard.on, 0.5) << "second " << 2 + w;
    EXPECT_EQ(heard.backlog, 0) << "second " << 2 + w;
    EXPECT_LT(heard.pauseDbfs, -55) << "second " << 2 + w;
  }
  std::printf("on/backlog frames/loudest pause (dBFS) in seconds 2 to 11 after the freeze:%s\n", seconds.c_str());
  b->onStop();
}

INSTANTIATE_TEST_SUITE_P(Freezes, FrozenSender,
                         ::testing::Values(FreezeCase{"For15Seconds", 15, 0, 15000},
                                           FreezeCase{"For30Seconds", 30, 0, 30000},
                                           FreezeCase{"For30SecondsOfWhichItKeptTheFirst20", 30, 0, 20000}),
                         [](const ::testing::TestParamInfo<FreezeCase>& info) { return std::string(info.param.name); });

// ---- the first remote audio -------------------------------------------------------

// On the sound server the playout runs from the channel's start and keeps
// its queue of silence ahead of the speaker. The first packet of a receive
// stream that began where none ran drops that queue, once; the packets
// after it and a sender that took over from another do not; playout turned
// off and on again begins anew.
TEST_F(VoiceChannelTest, TheFirstRemoteAudioDropsThePlayoutQueuedAheadOfIt) {
  qrv_test::PulseDaemon daemon({{"spk", "Speaker"}}, 0);
  ASSERT_TRUE(daemon.error().empty()) << daemon.error();
  gn::VoE::setAudioLayer({});
  qrv_test::ScopedCapture log;
  const ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  auto b = newChannel();
  b->setup(p);
  ToneSender sender = toneSenderFor(p);
  auto deliver = [&](std::vector<uint8_t> packet, uint8_t ssrcLow) {
    packet[11] = ssrcLow;
    onLoop([&] { b->onRTP(packet.data(), packet.size()); });
  };
  auto drops = [&] {
    int n = 0;
    for (const std::string& m : log->messages())
      if (m.find("the queued playout is dropped") != std::string::npos) ++n;
    return n;
  };

  for (int i = 0; i < 10; ++i) deliver(sender.next(1000), 0xEE);
  EXPECT_EQ(drops(), 1) << "the first packets";
  for (int i = 0; i < 5; ++i) deliver(sender.next(1000), 0xEF);
  EXPECT_EQ(drops(), 1) << "another sender took over";
  b->setPlayoutEnabled(false);
  deliver(sender.next(1000), 0xEF);
  b->setPlayoutEnabled(true);
  onLoop([] {});
  for (int i = 0; i < 5; ++i) deliver(sender.next(1000), 0xEF);
  EXPECT_EQ(drops(), 2) << "playout turned on again";
  b->onStop();
  gn::VoE::setAudioLayer({});
}

// ---- a renumbered remote stream ------------------------------------------------------

// After ten packets numbered 4000 to 4009 the far end's next ones come
// numbered as given (its SSRC unchanged): a stream made anew, once or twice,
// forward or back, is carried on in the old numbering by the same receive
// stream; a loss, a late packet or a lone stray one are taken as they are.
struct NumberingCase {
  const char* name;
  std::vector<uint16_t> next;
  int renumberings;
};

class RemoteNumbering : public VoiceChannelTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(RemoteNumbering, AStreamMadeAnewIsCarriedOnByTheSameReceiveStream) {
  const NumberingCase& c = GetParam();
  qrv_test::ScopedCapture log;
  const ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  auto b = newChannel();
  b->setup(p);
  ToneSender sender = toneSenderFor(p);
  auto deliver = [&](std::optional<uint16_t> seq) {
    std::vector<uint8_t> packet = sender.next(700);
    if (seq) {
      packet[2] = static_cast<uint8_t>(*seq >> 8);
      packet[3] = static_cast<uint8_t>(*seq);
    }
    onLoop([&] { b->onRTP(packet.data(), packet.size()); });
  };
  auto count = [&](const char* text) {
    int n = 0;
    for (const std::string& m : log->messages()) n += m.find(text) != std::string::npos;
    return n;
  };
  for (int i = 0; i < 10; ++i) deliver(std::nullopt);
  ASSERT_EQ(count("creating receive stream"), 1);
  for (uint16_t seq : c.next) deliver(seq);
  EXPECT_EQ(count("is renumbered"), c.renumberings);
  EXPECT_EQ(count("creating receive stream"), 1);
  EXPECT_TRUE(onLoop([&] { return b->hasReceiveStream() && b->receiveSsrc() == 0x51C0FFEE; }));
  b->onStop();
}

INSTANTIATE_TEST_SUITE_P(
    Numbering, RemoteNumbering,
    ::testing::Values(NumberingCase{"RenumberedAhead", {12000, 12001, 12002, 12003}, 1},
                      NumberingCase{"RenumberedBehind", {1000, 1001, 1002}, 1},
                      NumberingCase{"RenumberedAcrossTheWrap", {65534, 65535, 0, 1}, 1},
                      NumberingCase{"RenumberedTwice", {12000, 12001, 12002, 30000, 30001}, 2},
                      NumberingCase{"ALossOfTwentySeconds", {5010, 5011, 5012}, 0},
                      NumberingCase{"LatePackets", {4011, 4010, 4012, 3950, 4013}, 0},
                      NumberingCase{"ALoneStrayPacket", {30000, 4011, 4012, 30001, 4013}, 0}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) { return std::string(info.param.name); });

// ---- the echo canceller across switches of the path ---------------------------------

// Plays a sine of 8000 peak into a sink of the sound server until destroyed;
// the microphone over that sink's monitor records it.
class SinkTone {
 public:
  SinkTone(const std::string& sink, double hz) {
    m_thread = std::thread([this, sink, hz] {
      const pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
      int error = 0;
      pa_simple* out = pa_simple_new(nullptr, "voice channel test", PA_STREAM_PLAYBACK, sink.c_str(), "tone",
                                     &format, nullptr, nullptr, &error);
      if (!out) {
        m_failed = true;
        return;
      }
      std::vector<int16_t> chunk(48000 / 50);
      for (int64_t n = 0; m_playing;) {
        for (int16_t& x : chunk) x = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * double(n++) / 48000));
        if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &error) != 0) break;
      }
      pa_simple_free(out);
    });
  }
  ~SinkTone() {
    m_playing = false;
    m_thread.join();
  }
  bool failed() const { return m_failed; }

 private:
  std::atomic<bool> m_playing{true};
  std::atomic<bool> m_failed{false};
  std::thread m_thread;
};

// The far end talks (700 Hz) while the microphone records a tone of its own
// (1 kHz), the echo canceller on; nothing of the speaker reaches the
// microphone. Once the canceller has found no echo, the send stream carries
// the tone at its level. The path switched to the bridge and back at once (a
// peer-to-peer path that falls back and returns) leaves it so, time after
// time, and the far end is still played; the server's mute follows the
// path.
TEST_F(VoiceChannelTest, TwoQuickPathSwitchesKeepTheMicrophoneAudibleThroughTheEchoCanceller) {
  qrv_test::PulseDaemon daemon({{"spk", "Speaker"}, {"mic", "Mic"}}, 0);
  ASSERT_TRUE(daemon.error().empty()) << daemon.error();
  gn::VoE::setAudioLayer({});
  qrv_test::ScopedCapture log;
  auto vqe = engine->getVQEConfig();
  vqe.ec.enabled = true;
  vqe.ns.enabled = false;
  vqe.agc.enabled = false;
  engine->setVQEConfig(vqe);
  ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  p.playoutDeviceIndex = 0;  // the speaker's sink
  p.recordDeviceIndex = 1;   // the monitor of the tone's sink
  SinkTone mouth("mic", 1000);
  auto b = newChannel();
  b->setup(p);
  bool onTheMicrophone = false;
  for (const std::string& m : log->messages())
    onTheMicrophone = onTheMicrophone || m.find("set record device to [Mic-Mic]") != std::string::npos;
  ASSERT_TRUE(onTheMicrophone);

  // The far end's packets in real time for `ms`; the levels (0..9) sent and
  // played every 100 ms.
  ToneSender sender = toneSenderFor(p);
  auto at = std::chrono::steady_clock::now();
  std::vector<int32_t> levels, heard;
  auto talk = [&](int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      auto packet = sender.next(700);
      onLoop([&] { b->onRTP(packet.data(), packet.size()); });
      if (i % 5 == 4) {
        levels.push_back(b->sendAudioLevel());
        heard.push_back(b->receiveAudioLevel());
      }
      at += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(at);
    }
  };
  auto text = [](const std::vector<int32_t>& v, size_t from) {
    std::string out;
    for (size_t i = from; i < v.size(); ++i) out += std::to_string(v[i]);
    return out;
  };
  // A second of the tone at its level (8000 of 32767 is step 2).
  auto heldTheTone = [&] {
    if (levels.size() < 10) return false;
    return std::all_of(levels.end() - 10, levels.end(), [](int32_t l) { return l >= 2; });
  };

  // While it is still unsure of the echo the canceller may hold the tone
  // back for some seconds; then it lets it through.
  talk(8000);
  for (int i = 0; i < 100 && !heldTheTone(); ++i) talk(100);
  ASSERT_TRUE(heldTheTone()) << "before the switches: " << text(levels, 0) << (mouth.failed() ? " (no tone)" : "");

  // Rounds of two switches 40 ms apart: each time the tone is at its level
  // again in the round's last second. (The canceller went wrong in about
  // every other round, within 2 s of the switches and from then on, so one
  // round alone would often miss it.)
  for (int round = 0; round < 8; ++round) {
    const size_t from = levels.size();
    for (bool p2p : {false, true}) {
      onLoop([&] { b->onTransportSelected(gn::MTE::ARTPTransport::P2P, p2p); });
      talk(40);
    }
    // The far end switched as well: its stream, made anew, numbers and
    // stamps from elsewhere (ahead in one round, behind in the next).
    sender.renumber(static_cast<uint16_t>(1000 + 7919 * round), round % 2 ? 5000u : 4000000000u);
    talk(3500);
    const auto sent = std::count_if(levels.end() - 10, levels.end(), [](int32_t l) { return l >= 2; });
    ASSERT_EQ(sent, 10) << "round " << round << ", the levels sent after the switches: " << text(levels, from);
    const auto played = std::count_if(heard.end() - 10, heard.end(), [](int32_t l) { return l >= 2; });
    ASSERT_EQ(played, 10) << "round " << round << ", the far end's levels after the switches: " << text(heard, from);
  }
  // The server's mute holds on the peer-to-peer path alone.
  b->setServerMute(true);
  EXPECT_TRUE(onLoop([&] { return b->sendMuteApplied(); }));
  onLoop([&] { b->onTransportSelected(gn::MTE::ARTPTransport::P2P, false); });
  EXPECT_FALSE(onLoop([&] { return b->sendMuteApplied(); }));
  b->onStop();
}

// The speaker stopped and started again at once while the microphone
// records: the playout turned off and on (the receive stream made anew with
// the far end's next packet), or both devices restarted twice in quick
// succession. Set-up as above: the far end talks at 700 Hz on the speaker,
// the microphone hears only its own 1 kHz tone. After each restart the send
// stream carries the tone at its level again within a few seconds (a
// restarted microphone may make the canceller start over, and it is unsure
// of the echo for a while, as at the start), and the far end is played.
struct SpeakerRestart {
  const char* name;
  bool playoutOffAndOn;  // else the devices restarted twice
};

class QuickSpeakerRestarts : public VoiceChannelTest, public ::testing::WithParamInterface<SpeakerRestart> {};

TEST_P(QuickSpeakerRestarts, KeepTheMicrophoneAudibleThroughTheEchoCanceller) {
  const SpeakerRestart& c = GetParam();
  qrv_test::PulseDaemon daemon({{"spk", "Speaker"}, {"mic", "Mic"}}, 0);
  ASSERT_TRUE(daemon.error().empty()) << daemon.error();
  gn::VoE::setAudioLayer({});
  auto vqe = engine->getVQEConfig();
  vqe.ec.enabled = true;
  vqe.ns.enabled = false;
  vqe.agc.enabled = false;
  engine->setVQEConfig(vqe);
  ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  p.playoutDeviceIndex = 0;
  p.recordDeviceIndex = 1;
  SinkTone mouth("mic", 1000);
  auto b = newChannel();
  b->setup(p);

  ToneSender sender = toneSenderFor(p);
  auto at = std::chrono::steady_clock::now();
  std::vector<int32_t> levels, heard;
  auto talk = [&](int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      auto packet = sender.next(700);
      onLoop([&] { b->onRTP(packet.data(), packet.size()); });
      if (i % 5 == 4) {
        levels.push_back(b->sendAudioLevel());
        heard.push_back(b->receiveAudioLevel());
      }
      at += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(at);
    }
  };
  auto text = [](const std::vector<int32_t>& v, size_t from) {
    std::string out;
    for (size_t i = from; i < v.size(); ++i) out += std::to_string(v[i]);
    return out;
  };
  auto lastSecondAtLevel = [](const std::vector<int32_t>& v) {
    return v.size() >= 10 && std::all_of(v.end() - 10, v.end(), [](int32_t l) { return l >= 2; });
  };

  talk(8000);
  for (int i = 0; i < 100 && !lastSecondAtLevel(levels); ++i) talk(100);
  ASSERT_TRUE(lastSecondAtLevel(levels)) << "before the restarts: " << text(levels, 0)
                                         << (mouth.failed() ? " (no tone)" : "");

  for (int round = 0; round < 6; ++round) {
    const size_t from = levels.size();
    if (c.playoutOffAndOn) {
      b->setPlayoutEnabled(false);
      talk(100);
      b->setPlayoutEnabled(true);
    } else {
      b->restartDevices();
      talk(60);
      b->restartDevices();
    }
    talk(7000);
    ASSERT_TRUE(lastSecondAtLevel(levels)) << "round " << round << ", the levels sent after the restart: "
                                           << text(levels, from);
    ASSERT_TRUE(lastSecondAtLevel(heard)) << "round " << round << ", the far end's levels after the restart: "
                                          << text(heard, from);
  }
  b->onStop();
}

INSTANTIATE_TEST_SUITE_P(
    Speaker, QuickSpeakerRestarts,
    ::testing::Values(SpeakerRestart{"PlayoutOffAndOn", true}, SpeakerRestart{"BothDevicesRestartedTwice", false}),
    [](const ::testing::TestParamInfo<SpeakerRestart>& info) { return std::string(info.param.name); });

// The whole process stopped (SIGSTOP) for 15 s, then for 30 s, and
// continued, as a stalled machine or a debugger stops it: going on, it
// finds the sound server holding the microphone's recording of the whole
// pause (silence: the tone's sink is muted meanwhile), and the far end's
// packets queued meanwhile come in a burst. From 2 s after it goes on the
// send stream carries the microphone's tone at its level, second by second:
// read and processed as it came, the pause's recording took the first
// seconds after a stop of 30 s, longer on a busy machine.
TEST_F(VoiceChannelTest, AProcessThatStoodStillKeepsTheMicrophoneAudibleThroughTheEchoCanceller) {
  qrv_test::PulseDaemon daemon({{"spk", "Speaker"}, {"mic", "Mic"}}, 0);
  ASSERT_TRUE(daemon.error().empty()) << daemon.error();
  gn::VoE::setAudioLayer({});
  auto vqe = engine->getVQEConfig();
  vqe.ec.enabled = true;
  vqe.ns.enabled = false;
  vqe.agc.enabled = false;
  engine->setVQEConfig(vqe);
  ChannelParams p = opusParams();
  ASSERT_GE(p.codecIndex, 0);
  p.playoutDeviceIndex = 0;
  p.recordDeviceIndex = 1;
  // Played by the sound server itself, which goes on while this process
  // stands still: a player of this process ran dry over the stop and came
  // back with gaps for seconds, however the microphone went.
  ASSERT_TRUE(daemon.pactl({"load-module module-sine sink=mic frequency=1000"}));
  auto b = newChannel();
  b->setup(p);

  ToneSender sender = toneSenderFor(p);
  auto at = std::chrono::steady_clock::now();
  std::vector<int32_t> levels;
  auto talk = [&](int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      auto packet = sender.next(700);
      onLoop([&] { b->onRTP(packet.data(), packet.size()); });
      if (i % 5 == 4) levels.push_back(b->sendAudioLevel());
      at += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(at);
    }
  };
  auto text = [](const std::vector<int32_t>& v, size_t from) {
    std::string out;
    for (size_t i = from; i < v.size(); ++i) out += std::to_string(v[i]);
    return out;
  };
  auto lastSecondAtLevel = [&] {
    return levels.size() >= 10 && std::all_of(levels.end() - 10, levels.end(), [](int32_t l) { return l >= 2; });
  };
  talk(8000);
  for (int i = 0; i < 100 && !lastSecondAtLevel(); ++i) talk(100);
  ASSERT_TRUE(lastSecondAtLevel()) << "before the stop: " << text(levels, 0);

  // The kernel sends SIGHUP and SIGCONT to a group with a stopped member
  // once no member has a parent outside the group in its session (a run
  // whose starting shell has gone, say): this process stops itself on
  // purpose and must not end for it.
  struct HangupIgnored {
    struct sigaction before {};
    HangupIgnored() {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGHUP, &ignore, &before);
    }
    ~HangupIgnored() { ::sigaction(SIGHUP, &before, nullptr); }
  } hangupIgnored;
  for (const int seconds : {15, 30}) {
    // What the microphone records of the pause is silence, and its tone
    // comes back once this process goes on.
    ASSERT_TRUE(daemon.pactl({"set-sink-mute mic 1"}));
    // A helper stops this process and continues it later; only calls that
    // are safe after a fork in a threaded process run in it.
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
      const pid_t parent = ::getppid();
      ::kill(parent, SIGSTOP);
      struct timespec pause = {seconds, 0};
      while (::nanosleep(&pause, &pause) != 0) {
      }
      ::kill(parent, SIGCONT);
      ::_exit(0);
    }
    int status = 0;
    while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(daemon.pactl({"set-sink-mute mic 0"}));
    // The far end's packets of the pause, queued on the way, come at once.
    for (int i = 0; i < seconds * 1000 / 20; ++i) {
      auto packet = sender.next(700);
      onLoop([&] { b->onRTP(packet.data(), packet.size()); });
    }
    at = std::chrono::steady_clock::now();
    const size_t from = levels.size();
    talk(2000);
    for (int second = 2; second < 12; ++second) {
      talk(1000);
      ASSERT_TRUE(lastSecondAtLevel()) << "second " << second << " after a stop of " << seconds
                                       << " s, the levels sent: " << text(levels, from);
    }
  }
  b->onStop();
}

// ---- two channels through the media bridge ------------------------------------------

std::string base64(const uint8_t* data, size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
    for (size_t k = 0; k < 4 && i + k <= n; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

std::string randomKeyText() {
  static std::mt19937 random(std::random_device{}());
  uint8_t key[30];
  for (auto& b : key) b = static_cast<uint8_t>(random());
  return base64(key, sizeof key);
}

class BridgeCall : public VoiceChannelTest {
 protected:
  static void SetUpTestSuite() {
    service = new Testing::LocalService;
    service->start();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(service->stop(), 0);
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    VoiceChannelTest::SetUp();
    folder = fs::temp_directory_path() / ("qrv_voice_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    gn::SIPEngine::setSink([this](const gn::Notice& n) {
      std::lock_guard<std::mutex> guard(noticeLock);
      notices.push_back(n);
    });
  }
  void TearDown() override {
    VoiceChannelTest::TearDown();
    gn::SIPEngine::setSink(nullptr);
    admin("DELETE", "/_admin/bridge/legs");
    fs::remove_all(folder);
  }

  // One admin request to the web API's server; the reply body.
  static std::string admin(const std::string& method, const std::string& path, const std::string& body = "") {
    return service->admin(method, path, body).body;
  }
  // RTP packets of a payload type that the bridge took from a leg.
  static int64_t payloadCount(uint32_t sid, int pt) {
    rapidjson::Document doc;
    doc.Parse(admin("GET", "/_admin/bridge/legs").c_str());
    for (const auto& leg : doc["legs"].GetArray()) {
      if (leg["sid"].GetUint() != sid) continue;
      const auto& counts = leg["payload_counts"];
      const std::string key = std::to_string(pt);
      return counts.HasMember(key.c_str()) ? counts[key.c_str()].GetInt64() : 0;
    }
    return -1;
  }

  // A channel on its own WAV-file device, registered with the bridge as a
  // leg of the conference and given its SRTP keys.
  std::shared_ptr<VoiceChannel> party(uint32_t sid, const std::string& input, const std::string& output) {
    auto session = std::make_shared<gn::VoIPSession>();
    {
      auto info = session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = sid + 1;
    }
    sessions.push_back(session);
    const std::string clientKey = randomKeyText(), answerKey = randomKeyText();
    admin("POST", "/_admin/bridge/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(sid + 1) +
              ", \"conference\": \"voice-1\", \"suite\": 1, \"client_key\": \"" + clientKey +
              "\", \"answer_key\": \"" + answerKey + "\"}");
    auto c = newChannel();
    c->attachSession(session);
    c->setEncryption(std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(clientKey, 1),
                                                           gn::CryptoSuites(answerKey, 1)));
    gn::VoE::AudioLayerSetting layer;
    layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
    layer.wavInput = input;
    layer.wavOutput = output;
    gn::VoE::setAudioLayer(layer);
    return c;
  }
  ChannelParams paramsFor(uint32_t ssrc) {
    ChannelParams p;
    p.endpoint = {asio::ip::make_address(service->mediaBridgeAddress()), service->mediaBridgePort()};
    p.localSsrc = ssrc;
    p.codecIndex = codecIndex("opus");
    p.playoutDeviceIndex = 0;
    p.recordDeviceIndex = 0;
    return p;
  }

  // Waits for `seconds` more of the output file, then tells whether the
  // 1 kHz tone stands out in that stretch.
  bool toneInNext(const std::string& output, double seconds) {
    const size_t from = samplesOf(output).size();
    const size_t want = from + static_cast<size_t>(seconds * 48000);
    if (!waitFor([&] { return samplesOf(output).size() >= want; })) return false;
    auto all = samplesOf(output);
    std::vector<int16_t> part(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(want));
    return qrv_test::toneAt(part, 1, 1000, 48000, {500, 1500, 2500, 4000}) &&
           qrv_test::rms(part, 1) > 300;
  }

  // Whether the tone falls silent within the next few seconds: the audio
  // already on its way (longer on a loaded machine) plays out first.
  bool silentWithin(const std::string& output, int seconds) {
    for (int i = 0; i < seconds; ++i)
      if (!toneInNext(output, 1.0)) return true;
    return false;
  }

  // Whether the tone comes back within the next few seconds.
  bool toneWithin(const std::string& output, int seconds) {
    for (int i = 0; i < seconds; ++i)
      if (toneInNext(output, 1.0)) return true;
    return false;
  }

  static Testing::LocalService* service;
  fs::path folder;
  std::vector<std::shared_ptr<gn::VoIPSession>> sessions;
  std::mutex noticeLock;
  std::vector<gn::Notice> notices;
};

Testing::LocalService* BridgeCall::service = nullptr;

TEST_F(BridgeCall, ToneCrossesTheBridgeAndFollowsMutesPlayoutDTMFAndTheQualityReport) {
  // A plays a 1 kHz tone, B silence; noise suppression stays off (it would
  // take the steady tone for noise).
  const std::string toneIn = (folder / "a_in.wav").string(), silenceIn = (folder / "b_in.wav").string();
  const std::string outA = (folder / "a_out.wav").string(), outB = (folder / "b_out.wav").string();
  qrv_test::writeFile(toneIn, qrv_test::wavBytes(48000, 1, qrv_test::tone(1000, 48000, 48000 * 40, 1, 0.3)));
  qrv_test::writeFile(silenceIn, qrv_test::wavBytes(48000, 1, std::vector<int16_t>(48000 * 40, 0)));
  auto vqe = engine->getVQEConfig();
  ASSERT_FALSE(vqe.ns.enabled);
  onLoop([&] { snapshot.sessionKey = "k42-1700000000"; });

  auto a = party(9101, toneIn, outA);
  a->sendDTMF(5);  // before the start: nothing is sent
  a->setup(paramsFor(9101));
  auto b = party(9201, silenceIn, outB);
  b->setup(paramsFor(9201));

  ASSERT_TRUE(waitFor([&] { return onLoop([&] { return b->receiveSsrc() == 9101u; }); }));
  EXPECT_TRUE(toneInNext(outB, 1.5));
  EXPECT_GE(a->sendAudioLevel(), 1);
  EXPECT_GE(b->receiveAudioLevel(), 1);

  // The user's mute silences the send stream; unmuting brings the tone back.
  a->setSendMute(true);
  ASSERT_TRUE(waitFor([&] { return onLoop([&] { return a->sendMuteApplied(); }); }));
  EXPECT_TRUE(silentWithin(outB, 10));
  a->setSendMute(false);
  EXPECT_TRUE(toneWithin(outB, 10));

  // The server's mute on the bridge path is the bridge's business.
  a->setServerMute(true);
  EXPECT_FALSE(onLoop([&] { return a->sendMuteApplied(); }));
  EXPECT_TRUE(toneInNext(outB, 1.0));

  // Playout off drops the receive stream; the next packet after it is back
  // on makes a new one.
  b->setPlayoutEnabled(false);
  EXPECT_FALSE(onLoop([&] { return b->hasReceiveStream(); }));
  // A third of a second of A's packets goes through the bridge to B while its
  // playout is off (its output file does not grow then).
  const int64_t sentWhileOff = payloadCount(9101, 120);
  EXPECT_TRUE(waitFor([&] { return payloadCount(9101, 120) >= sentWhileOff + 15; }));
  EXPECT_FALSE(onLoop([&] { return b->hasReceiveStream(); }));
  b->setPlayoutEnabled(true);
  EXPECT_TRUE(waitFor([&] { return onLoop([&] { return b->hasReceiveStream(); }); }));

  // DTMF: telephone events of payload type 101, none before the start.
  EXPECT_EQ(payloadCount(9101, 101), 0);
  EXPECT_GT(payloadCount(9101, 120), 0);
  a->sendDTMF(5);
  EXPECT_TRUE(waitFor([&] { return payloadCount(9101, 101) > 0; }));

  // Stopping B closes its quality record into a kind-11 notice.
  b->onStop();
  std::vector<gn::Notice> reports;
  {
    std::lock_guard<std::mutex> guard(noticeLock);
    for (const auto& n : notices)
      if (n.kind() == gn::Notice::Report && n.session() == sessions[1]) reports.push_back(n);
  }
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = reports[0].get("report");
  static const std::regex format(
      R"(\{"key":"k42", "cp":"Client", "dir":"in", "eqp":"", "from":"", "to":"", "fmt":"opus", "seqnum":"1", )"
      R"("start":"17000000\d\d\.\d+", "stop":"17000000\d\d\.\d+", "rx_count":"[1-9]\d*", "rx_lost":"\d+", )"
      R"("rx_plost":"\d\.\d{4}", "rx_jitter":"\d+\.\d{4}", "rx_jitter_max":"\d+\.\d{4}", "rx_jitter_avg":"\d+\.\d{4}"\})");
  EXPECT_TRUE(std::regex_match(text, format)) << text;
  // Log lines show the notice with the key masked.
  EXPECT_EQ(reports[0].toLogText().find("k42"), std::string::npos);
  EXPECT_NE(reports[0].toLogText().find(R"("key":"***")"), std::string::npos);
}

}  // namespace
