// Two VoIP clients' video in one conference of the local service's media
// bridge: A presents a synthetic camera at 1280x720, B shows A in its main
// entry and decodes it; what B asks of A decides which of A's layers flow.
// The legs are either registered through the bridge's admin route or made
// by calls through the local SIP gateway with audio and SRTP video; a lossy
// relay of the test's own stands between one client and the bridge.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <srtp2/srtp.h>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "ChannelFakes.h"
#include "ShownPicture.h"
#include "api/video/video_frame.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "modules/video_capture/video_capture_defines.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/MediaParams.h"
#include "voip/src/Notice.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/tests/LossyRelay.h"
#include "voip/tests/MediaTestSupport.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/RtcpObserver.h"
#include "voip/vie/VideoChannel.h"

namespace bridge_video {

namespace asio = boost::asio;
using gn::ViE::ChannelSettings;
using gn::ViE::VideoChannel;

// Conference session ids: A's session byte is 0x01, B's 0x02.
constexpr uint32_t kA = 0x0105;
constexpr uint32_t kB = 0x0207;

std::string keyText() {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static std::mt19937 random(std::random_device{}());
  uint8_t key[30];
  for (auto& b : key) b = static_cast<uint8_t>(random());
  std::string out;
  for (size_t i = 0; i < sizeof key; i += 3) {
    const uint32_t v = uint32_t(key[i]) << 16 | uint32_t(key[i + 1]) << 8 | key[i + 2];
    for (int k = 0; k < 4; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

// What the call's agent hears, kept for the test thread.
class Agent : public gn::VideoEngine::Agent {
 public:
  void onRenderStreamsChanged(const gn::ViE::Streams&, int32_t) override {
    std::lock_guard<std::mutex> guard(lock);
    ++streamsReports;
  }
  void onLayoutChanged(int32_t, const std::vector<uint32_t>& presenters, int32_t) override {
    std::lock_guard<std::mutex> guard(lock);
    layouts.push_back(presenters);
  }
  void onFlowChanged(int32_t enabled) override {
    std::lock_guard<std::mutex> guard(lock);
    flows.push_back(enabled);
  }
  std::mutex lock;
  int streamsReports = 0;
  std::vector<std::vector<uint32_t>> layouts;
  std::vector<int32_t> flows;
};

struct Party {
  std::unique_ptr<gn::fakes::MediaClient> client;
  std::shared_ptr<gn::VoIPSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<VideoChannel> channel;
  Agent agent;
  uint32_t sessionId = 0;
};



class VideoBridgeCall : public gn::fakes::MediaTest {
 protected:
  static void SetUpTestSuite() {
    service = new Testing::LocalService;
    service->start();
    // B's changed requests go out after a tenth of a second instead of the
    // five seconds a slot's quality is held (its own tests check the hold).
    gn::ViE::SlotQualityTable::setHoldUs(100000);
  }
  static void TearDownTestSuite() {
    gn::ViE::SlotQualityTable::setHoldUs(gn::ViE::SlotQualityTable::kDefaultHoldUs);
    EXPECT_EQ(service->stop(), 0);
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    webrtc::VideoCaptureCapability capability;
    capability.width = 1280;
    capability.height = 720;
    capability.maxFPS = 30;
    capability.videoType = webrtc::VideoType::kI420;
    gn::ViE::setSyntheticCameras({{"Front", "synthetic:front", {capability}}});
    // The calls' audio, if placed: channels that are media engines, in PCMU.
    voice = std::make_shared<gn::fakes::TableVoiceEngine>();
    voice->codecs = {{0, 8000, "PCMU", 1}};
    gn::VoE::Engine::setFactory([engine = voice] { return engine; });
    MediaTest::SetUp();
    // Real transports and the real engine.
    gn::MTE::DualRTPTransport::setFactory(nullptr);
    gn::ViE::Engine::destroy();
    gn::ViE::EngineCore::install();
    gn::ViE::Engine::create({});
    engine = std::dynamic_pointer_cast<gn::ViE::EngineCore>(gn::ViE::Engine::instance());
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->isStarted());
  }
  void TearDown() override {
    for (Party* p : {&a, &b}) {
      if (p->client) p->client->getVideoEngine()->setAgent(nullptr);
      p->channel.reset();
      p->dispatcher.reset();
      p->session.reset();
      p->client.reset();
    }
    MediaTest::TearDown();
    engine.reset();
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
    gn::ViE::setSyntheticCameras({});
    admin("DELETE", "/_admin/bridge/video/legs");
  }

  // One admin request to the web API's server; the reply body.
  static std::string admin(const std::string& method, const std::string& path, const std::string& body = "") {
    return service->admin(method, path, body).body;
  }
  // The bridge's view of a leg; a null document member when absent.
  static rapidjson::Document leg(uint32_t sid) {
    rapidjson::Document doc;
    doc.Parse(admin("GET", "/_admin/bridge/video/legs").c_str());
    rapidjson::Document out;
    out.SetObject();
    if (!doc.IsObject() || !doc.HasMember("legs")) return out;
    for (auto& l : doc["legs"].GetArray())
      if (l["sid"].GetUint() == sid) out.CopyFrom(l, out.GetAllocator());
    return out;
  }
  static std::vector<int> requestedOf(uint32_t sid) { return requestedOfLeg(leg(sid)); }
  // The same by the leg's conference session id.
  static std::vector<int> requestedOfSession(uint32_t sessionId) {
    rapidjson::Document doc;
    doc.Parse(admin("GET", "/_admin/bridge/video/legs").c_str());
    rapidjson::Document l;
    l.SetObject();
    if (doc.IsObject() && doc.HasMember("legs"))
      for (auto& x : doc["legs"].GetArray())
        if (x["session_id"].GetUint() == sessionId) l.CopyFrom(x, l.GetAllocator());
    return requestedOfLeg(l);
  }
  static std::vector<int> requestedOfLeg(const rapidjson::Document& l) {
    std::vector<int> types;
    if (!l.HasMember("requested") || !l["requested"].IsObject()) return types;
    for (const auto& t : l["requested"]["types"].GetArray()) types.push_back(t.GetInt());
    return types;
  }

  // A client in the conference: its session's bridge keys, the bridge's
  // video leg and the established call's video channel.
  void join(Party& p, uint32_t sid, uint32_t sessionId) {
    p.sessionId = sessionId;
    p.client = std::make_unique<gn::fakes::MediaClient>();
    p.session = p.client->session();
    {
      auto info = p.session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = sid + 1;
    }
    const std::string clientKey = keyText(), answerKey = keyText();
    admin("POST", "/_admin/bridge/video/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(sid + 1) +
              ", \"session_id\": " + std::to_string(sessionId) +
              ", \"conference\": \"video-1\", \"direction\": \"sendrecv\", \"suite\": 1, \"client_key\": \"" +
              clientKey + "\", \"answer_key\": \"" + answerKey + "\"}");
    p.client->getVideoEngine()->setAgent(&p.agent);
    p.dispatcher = gn::OLCManager::instance().findDispatcher(p.session);
    ASSERT_TRUE(p.dispatcher);
    p.dispatcher->setCallState(4);
    p.channel = std::dynamic_pointer_cast<VideoChannel>(p.dispatcher->getMediaEngine(8));
    ASSERT_TRUE(p.channel);
    p.channel->setEncryption(
        std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(clientKey, 1), gn::CryptoSuites(answerKey, 1)));
  }
  // A client calls the gateway's conference with audio and video: the media,
  // then the call. Its session id is the conference's once the call is
  // established.
  void call(Party& p) {
    p.client = std::make_unique<gn::fakes::MediaClient>();
    p.session = p.client->session();
    p.client->getVideoEngine()->setAgent(&p.agent);
    p.dispatcher = gn::OLCManager::instance().findDispatcher(p.session);
    ASSERT_TRUE(p.dispatcher);
    const gn::MediaOptions both{gn::MediaParams::kSendRecv, -1};
    p.client->addMedia({{gn::kMediaAudio, both}, {gn::kMediaVideo, both}});
    gn::CallStartParams params;
    params.sbcUrl = gatewayUrl();
    params.toNumber = "123456_7890_pin8e7";
    params.userName = "Tester";
    params.userToken = "user-token";
    params.chatMode = 1;
    p.client->startCall(params, "");
    ASSERT_TRUE(wait([&] {
      p.channel = std::dynamic_pointer_cast<VideoChannel>(p.dispatcher->getMediaEngine(8));
      return p.client->ownId() != 0 && p.channel;
    })) << service->admin("GET", "/_admin/sipgw/state").body;
    p.sessionId = p.client->ownId();
  }
  static std::string gatewayUrl() {
    std::ifstream in(service->urlsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    return doc.IsObject() && doc.HasMember("sip_gateway") ? doc["sip_gateway"].GetString() : "";
  }
  static gn::VideoEngine::Settings videoSettings(uint32_t maxTile) {
    gn::VideoEngine::Settings r;
    r.conferenceModeChanged = true;
    r.maxTileSize = {maxTile * 16 / 9, maxTile};
    r.minTileSize = {320, 180};
    return r;
  }
  // Both legs as the conference's roster tells them.
  static void roster(Party& p) {
    const std::string roster = "NOTIFY-JOIN " + std::to_string(kA) +
                               " audio,video:p Normal 0 Speaker False False False\r\n"
                               "NOTIFY-JOIN " +
                               std::to_string(kB) + " audio,video:p Normal 0 Speaker False False False\r\n" +
                               "NOTIFY-ENDOFJOINING";
    p.session->controller().processText(roster, false);
  }
  ChannelSettings settingsOf(const Party& p, uint32_t maxTile) {
    ChannelSettings r;
    r.sessionId = p.sessionId;
    r.destination = {asio::ip::make_address(service->mediaBridgeAddress()), service->videoBridgePort()};
    r.settings.conferenceModeChanged = true;
    r.settings.maxTileSize = {maxTile * 16 / 9, maxTile};
    r.settings.minTileSize = {320, 180};
    return r;
  }
  bool wait(const std::function<bool()>& done) { return runUntil(done) || runUntil(done) || runUntil(done); }
  static size_t count(qrv_test::ScopedCapture& log, const std::string& line) {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m == line;
    return n;
  }

  static Testing::LocalService* service;
  std::shared_ptr<gn::fakes::TableVoiceEngine> voice;
  std::shared_ptr<gn::ViE::EngineCore> engine;
  Party a, b;
};

Testing::LocalService* VideoBridgeCall::service = nullptr;

TEST_F(VideoBridgeCall, APresentsBShowsAndBsRequestsDecideAsLayers) {
  qrv_test::ScopedCapture log;
  const auto cameras = engine->getDevices();
  ASSERT_EQ(cameras.size(), 1u);
  join(a, 9301, kA);
  join(b, 9401, kB);
  auto sending = settingsOf(a, 720);
  sending.settings.captureDevice = cameras[0];
  sending.settings.captureCapability = {1280, 720, 30};
  a.channel->setup(sending);
  b.channel->setup(settingsOf(b, 720));
  roster(a);
  roster(b);

  // B shows A in its main entry under the bridge's SSRC: top byte 0, B's
  // session byte, A's session id below.
  const uint32_t ssrc = 0u << 24 | (kB & 0xFF00u) << 8 | (kA & 0xFFFF);
  ASSERT_TRUE(wait([&] {
    const auto info = b.channel->entryInfo(0);
    return info.ssrc == ssrc && info.owner == kA && !info.bss;
  })) << b.channel->entryInfo(0).toString();
  {
    std::lock_guard<std::mutex> guard(b.agent.lock);
    ASSERT_FALSE(b.agent.layouts.empty());
    EXPECT_EQ(b.agent.layouts.back().at(0), kA);
  }
  // A's 720p flows (B asks its main entry in 720p) and the agent hears it.
  EXPECT_TRUE(wait([&] { return log->contains("Channel(id=1): flow is enabled"); }));
  EXPECT_TRUE(wait([&] {
    std::lock_guard<std::mutex> guard(a.agent.lock);
    return !a.agent.flows.empty() && a.agent.flows.back() == 1;
  }));
  EXPECT_EQ(requestedOf(9301), std::vector<int>{3});

  // B decodes: its counters rise pass after pass, and its agent gets the
  // pictures' summary.
  uint32_t decoded = 0;
  ASSERT_TRUE(wait([&] {
    const auto s = b.channel->getStatistics().receive[0];
    decoded = s.keyFrames + s.deltaFrames;
    return decoded > 0;
  }));
  EXPECT_TRUE(wait([&] {
    const auto s = b.channel->getStatistics().receive[0];
    return s.keyFrames + s.deltaFrames > decoded + 10;
  }));
  EXPECT_TRUE(wait([&] {
    std::lock_guard<std::mutex> guard(b.agent.lock);
    return b.agent.streamsReports > 0;
  }));
  // A's statistics: the layer it sends.
  EXPECT_TRUE(wait([&] {
    const auto s = a.channel->getStatistics();
    return s.send[0].transmittedPackets + s.send[1].transmittedPackets + s.send[2].transmittedPackets > 0;
  }));
  EXPECT_GT(a.channel->getStatistics().capture.srcWidth, 0);

  // B asking 180p of A leaves A sending its 180p layer only; 720p brings
  // the big one back.
  b.channel->setup(settingsOf(b, 180));
  EXPECT_TRUE(wait([&] { return log->contains("Channel(id=1): 720p flow is disabled"); }));
  EXPECT_TRUE(wait([&] { return requestedOf(9301) == std::vector<int>{12}; }));
  EXPECT_TRUE(log->contains("Channel(id=1): 180p flow is enabled"));
  b.channel->setup(settingsOf(b, 720));
  EXPECT_TRUE(wait([&] { return count(log, "Channel(id=1): 720p flow is enabled") >= 2; }));
  EXPECT_TRUE(wait([&] { return requestedOf(9301) == std::vector<int>{3}; }));
}


TEST_F(VideoBridgeCall, CallsThroughTheGatewayCarrySrtpVideoAndTheLayersBAsksFor) {
  qrv_test::ScopedCapture log;
  const auto cameras = engine->getDevices();
  ASSERT_EQ(cameras.size(), 1u);
  call(a);
  call(b);
  const uint32_t kA = a.sessionId;
  const uint32_t kB = b.sessionId;
  ASSERT_NE(kA, kB);
  // The offer carried SRTP VP8 video and the gateway answered it at the
  // video bridge.
  EXPECT_NE(service->admin("GET", "/_admin/sipgw/state").body.find("m=video " + std::to_string(service->videoBridgePort()) +
                                                               " RTP/SAVP 120"),
            std::string::npos);
  // In the conference, the meeting client applies its mode through the
  // video facade (A's with the camera) and hands the conference's roster on
  // as RT notifications.
  auto sending = videoSettings(720);
  sending.captureDevice = cameras[0];
  sending.captureCapability = {1280, 720, 30};
  a.dispatcher->applyVideoSettings(sending);
  b.dispatcher->applyVideoSettings(videoSettings(720));
  const std::string roster = "NOTIFY-JOIN " + std::to_string(kA) +
                             " audio,video:p Private 0 Speaker False False False\r\nNOTIFY-JOIN " +
                             std::to_string(kB) +
                             " audio,video:p Private 0 Speaker False False False\r\nNOTIFY-ENDOFJOINING";
  for (Party* p : {&a, &b}) p->session->notifyRTNotification(roster, {});

  // B shows A in its main entry under the bridge's SSRC and decodes it with
  // the keys the offer and answer agreed.
  const uint32_t ssrc = 0u << 24 | (kB & 0xFF00u) << 8 | (kA & 0xFFFF);
  ASSERT_TRUE(wait([&] {
    const auto info = b.channel->entryInfo(0);
    return info.ssrc == ssrc && info.owner == kA && !info.bss;
  })) << b.channel->entryInfo(0).toString() << "\n" << admin("GET", "/_admin/bridge/video/legs");
  EXPECT_TRUE(wait([&] {
    const auto s = b.channel->getStatistics().receive[0];
    return s.keyFrames + s.deltaFrames > 10;
  }));
  EXPECT_TRUE(wait([&] { return requestedOfSession(kA) == std::vector<int>{3}; }));
  EXPECT_TRUE(log->contains("Channel(id=1): flow is enabled"));

  // B asking 180p of A leaves A sending its 180p layer only; 720p brings
  // the big one back.
  b.dispatcher->applyVideoSettings(videoSettings(180));
  EXPECT_TRUE(wait([&] { return log->contains("Channel(id=1): 720p flow is disabled"); }));
  EXPECT_TRUE(wait([&] { return requestedOfSession(kA) == std::vector<int>{12}; }));
  b.dispatcher->applyVideoSettings(videoSettings(720));
  EXPECT_TRUE(wait([&] { return count(log, "Channel(id=1): 720p flow is enabled") >= 2; }));
  EXPECT_TRUE(wait([&] { return requestedOfSession(kA) == std::vector<int>{3}; }));
}

// A lossy link (a seeded loss in both directions) between one client and
// the bridge: on B's side the bridge sends again what B lost from its own
// history, on A's it asks A for what it never got. Either way B's picture
// of A keeps changing (before, it stood still for seconds, waiting for key
// frames) and is never black while A's frames come.
struct LossCase {
  const char* name;
  bool presenterSide;  // the loss is on A's link, not on B's
};

class VideoBridgeLoss : public VideoBridgeCall, public ::testing::WithParamInterface<LossCase> {};

TEST_P(VideoBridgeLoss, BsPictureOfAKeepsChangingAndIsNeverBlack) {
  const LossCase& c = GetParam();
  const auto cameras = engine->getDevices();
  ASSERT_EQ(cameras.size(), 1u);
  qrv_test::LossyRelay relay(service->videoBridgePort(), 0, 108);
  const asio::ip::udp::endpoint throughRelay{asio::ip::make_address("127.0.0.1"), relay.port()};
  join(a, 9301, kA);
  join(b, 9401, kB);
  auto sending = settingsOf(a, 720);
  sending.settings.captureDevice = cameras[0];
  sending.settings.captureCapability = {1280, 720, 30};
  auto receiving = settingsOf(b, 720);
  (c.presenterSide ? sending : receiving).destination = throughRelay;
  a.channel->setup(sending);
  b.channel->setup(receiving);
  roster(a);
  roster(b);
  ASSERT_TRUE(wait([&] {
    const auto s = b.channel->getStatistics().receive[0];
    return s.keyFrames + s.deltaFrames > 10;
  })) << b.channel->entryInfo(0).toString();

  // 15 % lost each way; B's picture read twice a second for 8 s, and on
  // until it has changed eight times: a busy machine codes fewer pictures a
  // second (30 s at most).
  relay.setLoss(0.15);
  int reads = 0, samples = 0, changes = 0, black = 0;
  std::optional<qrv_test::ShownPicture> last;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 60 && (i <= 16 || changes < 8); ++i) {
    runUntil([&] { return std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(500 * i); });
    ++reads;
    const auto shown = qrv_test::shownIn(*b.channel, 0);
    if (!shown) continue;
    ++samples;
    black += shown->black;
    changes += last && shown->digest != last->digest;
    last = shown;
  }
  EXPECT_GT(relay.dropped(), 0u);
  EXPECT_EQ(samples, reads) << "B showed no picture at some reads";
  EXPECT_EQ(black, 0);
  EXPECT_GE(changes, 8) << changes << " changes in " << samples << " pictures";

  // The repair went the way the loss asks for.
  const auto legA = leg(9301), legB = leg(9401);
  ASSERT_TRUE(legB.HasMember("slots") && legB["slots"].Size() > 0 && legA.HasMember("nacks_sent"));
  EXPECT_GT(legB["nacks_received"].GetInt(), 0);
  if (c.presenterSide)
    EXPECT_GT(legA["nacks_sent"].GetInt(), 0) << "the bridge did not ask A for what it lost";
  else
    EXPECT_GT(legB["slots"][0]["resent"].GetInt(), 0) << "the bridge sent B nothing again";
}

INSTANTIATE_TEST_SUITE_P(Links, VideoBridgeLoss,
                         ::testing::Values(LossCase{"OnTheReceiversLink", false}, LossCase{"OnThePresentersLink", true}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace bridge_video
