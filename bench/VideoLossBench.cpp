// Video over a lossy link: client A presents a synthetic 1280x720 camera and
// client B shows it through the local service's media bridge, with a UDP
// relay of the bench's own between one client and the bridge that drops
// datagrams both ways at random (pings, media and RTCP alike; the random
// numbers come from --seed, 108 by default). Each run lasts --seconds (30)
// after B decodes; the loss is 5 % and then 15 %, on B's link (the bridge
// sends again what B lost) and on A's (the bridge asks A for what it never
// got).
//
// Figures per run, as a user of the program would see them: picture changes
// a second, B's picture read twice a second (as the program's headless
// stream dump writes it); the spells in which B's picture stood still for
// more than 1.5 s (the program then switches the tile to black; read every
// 100 ms) and the black pictures B showed; B's decoded frames a second, key
// frames and NACKs, and what the bridge sent again or asked A for. Goals:
// at least 1.2 changes a second at 5 % loss, at least 0.8 at 15 %, no black.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
//
//   video_loss_bench [--seconds S] [--seed N]
#include <srtp2/srtp.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ShownPicture.h"
#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "localservice/LocalService.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/logging.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/tests/LossyRelay.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/VideoChannel.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
// Conference session ids: A's session byte is 0x01, B's 0x02.
constexpr uint32_t kA = 0x0105;
constexpr uint32_t kB = 0x0207;
constexpr uint32_t kSidA = 9301;
constexpr uint32_t kSidB = 9401;
// The program's streams switch to black after this long without a frame.
constexpr auto kBlackAfter = std::chrono::milliseconds(1500);

std::string keyText(std::mt19937& random) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<uint8_t, 30> key{};
  for (auto& b : key) b = static_cast<uint8_t>(random());
  std::string out;
  for (size_t i = 0; i < key.size(); i += 3) {
    const uint32_t v = uint32_t(key[i]) << 16 | uint32_t(key[i + 1]) << 8 | key[i + 2];
    for (int k = 0; k < 4; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

// The bridge's counters of one video leg: NACKs it took, NACKs it sent,
// packets its first slot was sent again.
struct LegCounters {
  int nacksReceived = 0;
  int nacksSent = 0;
  int resent = 0;
};

LegCounters legCounters(const Testing::LocalService& service, uint32_t sid) {
  rapidjson::Document doc;
  doc.Parse(service.admin("GET", "/_admin/bridge/video/legs").body.c_str());
  LegCounters out;
  if (!doc.IsObject() || !doc.HasMember("legs")) return out;
  for (const auto& leg : doc["legs"].GetArray()) {
    if (leg["sid"].GetUint() != sid) continue;
    // A bridge that does not answer NACKs has none of these counters.
    auto number = [](const rapidjson::Value& v, const char* name) {
      return v.IsObject() && v.HasMember(name) && v[name].IsInt() ? v[name].GetInt() : 0;
    };
    out.nacksReceived = number(leg, "nacks_received");
    out.nacksSent = number(leg, "nacks_sent");
    if (leg.HasMember("slots") && leg["slots"].IsArray() && leg["slots"].Size() > 0)
      out.resent = number(leg["slots"][0], "resent");
  }
  return out;
}

// Runs the VoIP loop until `done` holds or `limit` passes; false on the limit.
bool runLoop(ASIO::EventLoop& loop, Clock::duration limit, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + limit;
  loop.m_ioService.restart();
  while (!done()) {
    if (Clock::now() > deadline) return false;
    loop.m_ioService.run_one_for(std::chrono::milliseconds(20));
    loop.m_ioService.restart();
  }
  return true;
}

class BenchClient : public gn::VoIPClient {
 public:
  void onTransportCallStarted(int32_t) override {}
  void onTransportCallHungUp(int32_t) override {}
  void onTransportCallStateChanged(int32_t) override {}
  void onTransportMediaStateChanged(int32_t, int32_t) override {}
};

struct Party {
  std::unique_ptr<BenchClient> client;
  std::shared_ptr<gn::VoIPSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<gn::ViE::VideoChannel> channel;
};

uint32_t decodedOf(gn::ViE::VideoChannel& channel) {
  const auto s = channel.getStatistics().receive[0];
  return s.keyFrames + s.deltaFrames;
}

struct Run {
  bool ok = false;
  double changesPerSecond = 0;
  int stillSpells = 0;      // B's picture unchanged for longer than kBlackAfter
  double longestStillS = 0;
  int blackPictures = 0;
  double decodedPerSecond = 0;
  uint32_t keyFrames = 0;
  uint32_t nacks = 0;       // B's NACK packets
  LegCounters bridgeB, bridgeA;
  uint64_t dropped = 0, relayed = 0;
};

Run lossyRun(const Testing::LocalService& service, double loss, bool presenterLink, std::chrono::seconds span,
             uint32_t seed) {
  Run run;
  std::mt19937 random(seed);
  ASIO::EventLoop loop;
  auto work = asio::make_work_guard(loop.m_ioService);
  gn::fakes::EngineFactories engines;
  gn::VoIPService::instance().start(loop, nullptr);
  gn::ViE::Engine::destroy();
  gn::ViE::EngineCore::install();
  gn::ViE::Engine::create({});
  auto engine = std::dynamic_pointer_cast<gn::ViE::EngineCore>(gn::ViE::Engine::instance());
  const auto cameras = engine ? engine->getDevices() : std::vector<gn::ViE::Device>{};
  qrv_test::LossyRelay relay(service.videoBridgePort(), 0, seed);
  Party a, b;
  auto join = [&](Party& p, uint32_t sid, uint32_t sessionId) {
    p.client = std::make_unique<BenchClient>();
    p.session = p.client->session();
    {
      auto info = p.session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = sid + 1;
    }
    const std::string clientKey = keyText(random), answerKey = keyText(random);
    service.admin("POST", "/_admin/bridge/video/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(sid + 1) +
              ", \"session_id\": " + std::to_string(sessionId) +
              ", \"conference\": \"loss\", \"direction\": \"sendrecv\", \"suite\": 1, \"client_key\": \"" +
              clientKey + "\", \"answer_key\": \"" + answerKey + "\"}");
    p.dispatcher = gn::OLCManager::instance().findDispatcher(p.session);
    if (!p.dispatcher) return false;
    p.dispatcher->setCallState(4);
    p.channel = std::dynamic_pointer_cast<gn::ViE::VideoChannel>(p.dispatcher->getMediaEngine(8));
    if (!p.channel) return false;
    p.channel->setEncryption(
        std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(clientKey, 1), gn::CryptoSuites(answerKey, 1)));
    return true;
  };
  auto settingsOf = [&](uint32_t sessionId, bool throughRelay) {
    gn::ViE::ChannelSettings r;
    r.sessionId = sessionId;
    r.destination = throughRelay
                        ? asio::ip::udp::endpoint{asio::ip::make_address("127.0.0.1"), relay.port()}
                        : asio::ip::udp::endpoint{asio::ip::make_address(service.mediaBridgeAddress()),
                                                  service.videoBridgePort()};
    r.settings.conferenceModeChanged = true;
    r.settings.maxTileSize = {kWidth, kHeight};
    r.settings.minTileSize = {320, 180};
    return r;
  };
  auto teardown = [&] {
    for (Party* p : {&a, &b}) {
      p->channel.reset();
      p->dispatcher.reset();
      p->session.reset();
      p->client.reset();
    }
    work.reset();
    loop.m_ioService.restart();
    while (loop.poll(false)) {
    }
    gn::VoIPService::instance().stop();
    gn::VoIPService::destroyInstance();
    engine.reset();
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
    service.admin("DELETE", "/_admin/bridge/video/legs");
  };
  if (cameras.empty() || !join(a, kSidA, kA) || !join(b, kSidB, kB)) {
    std::fprintf(stderr, "no video engine, no synthetic camera or no video channel\n");
    teardown();
    return run;
  }
  auto sending = settingsOf(kA, presenterLink);
  sending.settings.captureDevice = cameras[0];
  sending.settings.captureCapability = {kWidth, kHeight, kFps};
  a.channel->setup(sending);
  b.channel->setup(settingsOf(kB, !presenterLink));
  const std::string roster = "NOTIFY-JOIN " + std::to_string(kA) +
                             " audio,video:p Normal 0 Speaker False False False\r\nNOTIFY-JOIN " +
                             std::to_string(kB) +
                             " audio,video:p Normal 0 Speaker False False False\r\nNOTIFY-ENDOFJOINING";
  a.session->controller().processText(roster, false);
  b.session->controller().processText(roster, false);
  if (!runLoop(loop, std::chrono::seconds(30), [&] { return decodedOf(*b.channel) > 10; })) {
    std::fprintf(stderr, "B never decoded A\n");
    teardown();
    return run;
  }
  // A few seconds for the bandwidth estimate to settle, then the loss.
  runLoop(loop, std::chrono::seconds(3), [] { return false; });
  relay.setLoss(loss);
  const uint32_t decoded0 = decodedOf(*b.channel);
  const uint32_t keys0 = b.channel->getStatistics().receive[0].keyFrames;
  const uint32_t nacks0 = b.channel->getStatistics().receive[0].nackPackets;
  const auto start = Clock::now();
  int changes = 0, samples = 0;
  std::optional<qrv_test::ShownPicture> lastSample, lastPoll;
  auto changedAt = start;
  bool inSpell = false;
  for (int tick = 1; Clock::now() < start + span; ++tick) {
    runLoop(loop, std::chrono::seconds(1), [&] { return Clock::now() >= start + std::chrono::milliseconds(100 * tick); });
    const auto now = Clock::now();
    const auto shown = qrv_test::shownIn(*b.channel, 0);
    if (shown) {
      run.blackPictures += shown->black;
      if (!lastPoll || shown->digest != lastPoll->digest) {
        changedAt = now;
        inSpell = false;
      }
      lastPoll = shown;
    }
    const double still = std::chrono::duration<double>(now - changedAt).count();
    if (still > run.longestStillS) run.longestStillS = still;
    if (now - changedAt > kBlackAfter && !inSpell) {
      inSpell = true;
      ++run.stillSpells;
    }
    if (tick % 5 == 0) {  // twice a second
      ++samples;
      if (shown && lastSample && shown->digest != lastSample->digest) ++changes;
      if (shown) lastSample = shown;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.changesPerSecond = samples > 1 ? changes / (samples / 2.0) : 0;
  run.decodedPerSecond = (decodedOf(*b.channel) - decoded0) / seconds;
  run.keyFrames = b.channel->getStatistics().receive[0].keyFrames - keys0;
  run.nacks = b.channel->getStatistics().receive[0].nackPackets - nacks0;
  run.bridgeB = legCounters(service, kSidB);
  run.bridgeA = legCounters(service, kSidA);
  run.dropped = relay.dropped();
  run.relayed = relay.relayed();
  run.ok = true;
  teardown();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  uint32_t seed = 108;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(5, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  srtp_init();
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  webrtc::VideoCaptureCapability hd;
  hd.width = kWidth;
  hd.height = kHeight;
  hd.maxFPS = kFps;
  hd.videoType = webrtc::VideoType::kI420;
  gn::ViE::setSyntheticCameras({{"Front", "synthetic:front", {hd}}});
  Testing::LocalService service;
  service.start();

  std::printf("A presents 1280x720 at %d fps to B through the bridge; %d s a run, seed %u\n", kFps, seconds, seed);
  std::printf("%-16s %5s %10s %8s %9s %6s %9s %5s %6s %8s %8s %7s\n", "link", "loss", "changes/s", "black", "still max",
              "fps", "key", "nacks", "resent", "asked A", "dropped", "goal");
  bool met = true, ran = true;
  for (const bool presenterLink : {false, true}) {
    for (const double loss : {0.05, 0.15}) {
      const Run r = lossyRun(service, loss, presenterLink, std::chrono::seconds(seconds), seed);
      if (!r.ok) {
        ran = false;
        continue;
      }
      const double goal = loss < 0.1 ? 1.2 : 0.8;
      const bool good = r.changesPerSecond >= goal && r.stillSpells == 0 && r.blackPictures == 0;
      met = met && good;
      std::printf("%-16s %4.0f%% %10.2f %3d+%-4d %8.1fs %6.1f %9u %5u %6d %8d %8llu %4s%.1f%s\n",
                  presenterLink ? "presenter's (A)" : "receiver's (B)", loss * 100, r.changesPerSecond, r.stillSpells,
                  r.blackPictures, r.longestStillS, r.decodedPerSecond, r.keyFrames, r.nacks, r.bridgeB.resent,
                  r.bridgeA.nacksSent, static_cast<unsigned long long>(r.dropped), ">=", goal, good ? " met" : " MISSED");
    }
  }
  std::printf("black: spells of more than 1.5 s without a new picture (the program shows black then) + black "
              "pictures shown\n");
  service.stop();
  gn::ViE::setSyntheticCameras({});
  if (!ran) return 1;
  std::printf("goals %s\n", met ? "met" : "missed");
  return met ? 0 : 2;
}
