// CPU cost of a call's video: client A presents a synthetic 1280x720 camera
// and client B shows it, for 10 s, through the local service's media bridge
// on loopback (capture, VP8 simulcast, SRTP, the dual transport, UDP, the
// bridge's forwarding, decoding and rendering); beside two bare calls of the
// media engine in the same run, with the same call bounds, the same VP8
// simulcast (the layers A really sent), the same synthetic pictures at 30
// frames a second and SRTP over UDP through a small loopback peer made with
// libsrtp2 and Boost.Asio that forwards A's top layer to B and the RTCP both
// ways, as the bridge does.
//
// The figure of each side is the CPU time of the two clients: this process's
// time over the 10 s, less, for the bare side, the loopback peer's thread
// (the bridge runs in the local service's own process; its time is printed
// apart, as is the peer's). Each side prints what A sent per layer and what B
// decoded, so that the two can be seen to do the same work. The ratio is
// channels / bare calls: at most 1.0 is the goal.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
//
//   video_channel_bench
#include <pthread.h>
#include <srtp2/srtp.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "api/video/builtin_video_bitrate_allocator_factory.h"
#include "api/video/i420_buffer.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "call/video_receive_stream.h"
#include "call/video_send_stream.h"
#include "common/EventLoop.h"
#include "localservice/LocalService.h"
#include "media/engine/internal_decoder_factory.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/EncoderCores.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/Profile.h"
#include "voip/vie/StreamConfig.h"
#include "voip/vie/VideoChannel.h"
#include "voip/voe/TaskQueues.h"
#include "VoIPFakes.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr auto kSpan = std::chrono::seconds(10);
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
// Conference session ids: A's session byte is 0x01, B's 0x02.
constexpr uint32_t kA = 0x0105;
constexpr uint32_t kB = 0x0207;
constexpr uint32_t kSsrcBase = 0x0123456;
// Flows mask bits of the send layers by height.
constexpr std::array<std::pair<uint32_t, uint32_t>, 3> kFlowBits = {{{720, 1}, {360, 2}, {180, 4}}};

double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double threadCpu(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double otherProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

using Key = std::array<uint8_t, 30>;

Key randomKey(std::mt19937& random) {
  Key key{};
  for (auto& b : key) b = static_cast<uint8_t>(random());
  return key;
}

std::string base64(const Key& key) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < key.size(); i += 3) {
    const uint32_t v = uint32_t(key[i]) << 16 | uint32_t(key[i + 1]) << 8 | key[i + 2];
    for (int k = 0; k < 4; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

// What one side did in its 10 s.
struct Side {
  double cpu = -1;        // the two clients' CPU seconds
  double relayCpu = 0;    // the bridge's or the loopback peer's
  uint32_t flowsMask = 0;  // A's layers that carried packets
  std::array<uint32_t, 3> layerPackets{};  // by flows bit 1, 2, 4
  std::array<uint32_t, 3> layerFrames{};
  uint32_t decoded = 0;   // B's pictures
  std::string threads;    // the busiest threads of the span
  uint32_t width = 0;     // the top layer's size at the end
  uint32_t height = 0;
};

// A counter's growth over the span; a send stream made anew in it (the
// capture's size changed) starts its counters again from 0.
uint32_t grown(uint32_t after, uint32_t before) { return after >= before ? after - before : after; }

// A send layer's place (720p, 360p, 180p) from its SSRC's source type.
int layerIndex(uint32_t ssrc) {
  const uint32_t type = (ssrc & 0xFFu) >> 4;
  return type == 9 ? 1 : type == 12 ? 2 : 0;
}

// CPU seconds of each thread of this process by id, with its name.
std::map<int, std::pair<std::string, double>> threadTimes() {
  std::map<int, std::pair<std::string, double>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);
    out[std::stoi(entry.path().filename().string())] = {text.substr(open + 1, close - open - 1),
                                                         ticks / double(sysconf(_SC_CLK_TCK))};
  }
  return out;
}

// The threads that used most over a span, by name: "name 1.23 s, ...".
std::string busiest(const std::map<int, std::pair<std::string, double>>& before,
                    const std::map<int, std::pair<std::string, double>>& after) {
  std::map<std::string, double> byName;
  for (const auto& [tid, t] : after) {
    const auto was = before.find(tid);
    byName[t.first] += t.second - (was == before.end() ? 0 : was->second.second);
  }
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& [name, cpu] : byName) sorted.emplace_back(cpu, name);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string out;
  for (size_t i = 0; i < sorted.size() && i < 6 && sorted[i].first >= 0.05; ++i) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%s %.2f s", out.empty() ? "" : ", ", sorted[i].second.c_str(),
                  sorted[i].first);
    out += item;
  }
  return out;
}

// ---- the two video channels through the bridge ------------------------------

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
  uint32_t sessionId = 0;
};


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

uint32_t decodedOf(gn::ViE::VideoChannel& channel) {
  const auto s = channel.getStatistics().receive[0];
  return s.keyFrames + s.deltaFrames;
}

Side channels(const Testing::LocalService& service, std::mt19937& random) {
  Side side;
  ASIO::EventLoop loop;
  // Without work the loop's context would return at once: the bench's own
  // thread would spin instead of waiting for the loop's handlers.
  auto work = asio::make_work_guard(loop.m_ioService);
  gn::fakes::EngineFactories engines;
  gn::VoIPService::instance().start(loop, nullptr);
  gn::ViE::Engine::destroy();
  gn::ViE::EngineCore::install();
  gn::ViE::Engine::create({});
  auto engine = std::dynamic_pointer_cast<gn::ViE::EngineCore>(gn::ViE::Engine::instance());
  const auto cameras = engine ? engine->getDevices() : std::vector<gn::ViE::Device>{};
  if (cameras.empty()) {
    std::fprintf(stderr, "no video engine or no synthetic camera\n");
    return side;
  }

  Party a, b;
  auto join = [&](Party& p, uint32_t sid, uint32_t sessionId) {
    p.sessionId = sessionId;
    p.client = std::make_unique<BenchClient>();
    p.session = p.client->session();
    {
      auto info = p.session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = sid + 1;
    }
    const std::string clientKey = base64(randomKey(random)), answerKey = base64(randomKey(random));
    service.admin("POST", "/_admin/bridge/video/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(sid + 1) +
              ", \"session_id\": " + std::to_string(sessionId) +
              ", \"conference\": \"bench\", \"direction\": \"sendrecv\", \"suite\": 1, \"client_key\": \"" +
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
  auto settingsOf = [&](const Party& p) {
    gn::ViE::ChannelSettings r;
    r.sessionId = p.sessionId;
    r.destination = {asio::ip::make_address(service.mediaBridgeAddress()), service.videoBridgePort()};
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

  if (!join(a, 9301, kA) || !join(b, 9401, kB)) {
    std::fprintf(stderr, "the calls have no video channel\n");
    teardown();
    return side;
  }
  auto sending = settingsOf(a);
  sending.settings.captureDevice = cameras[0];
  sending.settings.captureCapability = {kWidth, kHeight, kFps};
  a.channel->setup(sending);
  b.channel->setup(settingsOf(b));
  const std::string roster = "NOTIFY-JOIN " + std::to_string(kA) +
                             " audio,video:p Normal 0 Speaker False False False\r\nNOTIFY-JOIN " +
                             std::to_string(kB) +
                             " audio,video:p Normal 0 Speaker False False False\r\nNOTIFY-ENDOFJOINING";
  a.session->controller().processText(roster, false);
  b.session->controller().processText(roster, false);

  // B shows A and decodes before the clock starts; then a few seconds more
  // so that the bandwidth estimate has settled, as for the bare calls.
  if (!runLoop(loop, std::chrono::seconds(30), [&] {
        const auto info = b.channel->entryInfo(0);
        return info.owner == kA && !info.bss && decodedOf(*b.channel) > 0;
      })) {
    std::fprintf(stderr, "B never decoded A\n");
    teardown();
    return side;
  }
  runLoop(loop, std::chrono::seconds(3), [] { return false; });

  const auto before = a.channel->getStatistics();
  const uint32_t decoded0 = decodedOf(*b.channel);
  const double bridge0 = otherProcessCpu(service.pid());
  const auto threads0 = threadTimes();
  const double start = processCpu();
  runLoop(loop, kSpan, [] { return false; });
  side.cpu = processCpu() - start;
  side.relayCpu = otherProcessCpu(service.pid()) - bridge0;
  side.decoded = decodedOf(*b.channel) - decoded0;
  const auto after = a.channel->getStatistics();
  // send[] is in the order 720p, 360p, 180p, whatever size the layers have.
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t packets = grown(after.send[i].transmittedPackets, before.send[i].transmittedPackets);
    side.layerPackets[i] = packets;
    side.layerFrames[i] =
        grown(after.send[i].keyFrames + after.send[i].deltaFrames, before.send[i].keyFrames + before.send[i].deltaFrames);
    if (packets > 0) side.flowsMask |= kFlowBits[i].second;
    if (packets > 0 && !side.width) {
      side.width = after.send[i].width;
      side.height = after.send[i].height;
    }
  }
  side.threads = busiest(threads0, threadTimes());
  teardown();
  return side;
}

// ---- two bare calls through a libsrtp2 loopback peer ------------------------

bool isRtcp(const uint8_t* p, size_t n) { return n >= 2 && p[1] >= 192 && p[1] <= 223; }

uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One SRTP direction.
class Srtp {
 public:
  Srtp(const Key& key, bool outbound) {
    srtp_policy_t policy{};
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = const_cast<uint8_t*>(key.data());
    policy.window_size = 1024;
    policy.allow_repeat_tx = 1;
    if (srtp_create(&m_session, &policy) != srtp_err_status_ok) throw std::runtime_error("srtp_create failed");
  }
  ~Srtp() { srtp_dealloc(m_session); }
  Srtp(const Srtp&) = delete;
  Srtp& operator=(const Srtp&) = delete;
  // In place; `size` grows by the tag. False when refused.
  bool protect(uint8_t* data, int& size) {
    std::lock_guard<std::mutex> guard(m_lock);
    return (isRtcp(data, size_t(size)) ? srtp_protect_rtcp(m_session, data, &size)
                                       : srtp_protect(m_session, data, &size)) == srtp_err_status_ok;
  }
  bool unprotect(uint8_t* data, int& size) {
    std::lock_guard<std::mutex> guard(m_lock);
    return (isRtcp(data, size_t(size)) ? srtp_unprotect_rtcp(m_session, data, &size)
                                       : srtp_unprotect(m_session, data, &size)) == srtp_err_status_ok;
  }

 private:
  std::mutex m_lock;
  srtp_t m_session = nullptr;
};

constexpr size_t kMaxPacket = 1500 + SRTP_MAX_TRAILER_LEN;

// The peer: one socket per call; what comes from A is unprotected and, if
// RTCP or A's top layer, protected for B and sent on; from B, RTCP only.
class LoopbackPeer {
 public:
  struct Leg {
    Leg(asio::io_context& io, const Key& fromClient, const Key& toClient)
        : socket(io, {asio::ip::make_address("127.0.0.1"), 0}), in(fromClient, false), out(toClient, true) {}
    asio::ip::udp::socket socket;
    Srtp in;
    Srtp out;
    asio::ip::udp::endpoint client;
    bool known = false;
    std::array<uint8_t, kMaxPacket> buffer{};
    asio::ip::udp::endpoint from;
  };

  LoopbackPeer(const Key& aOut, const Key& aIn, const Key& bOut, const Key& bIn, uint32_t forwardedSsrc)
      : m_a(m_io, aOut, aIn), m_b(m_io, bOut, bIn), m_forwarded(forwardedSsrc) {
    receive(m_a, m_b, true);
    receive(m_b, m_a, false);
    m_thread = std::thread([this] {
      pthread_getcpuclockid(pthread_self(), &m_clock);
      m_clockReady = true;
      m_io.run();
    });
    while (!m_clockReady) std::this_thread::yield();
  }
  ~LoopbackPeer() {
    m_io.stop();
    m_thread.join();
  }
  asio::ip::udp::endpoint endpointA() const { return m_a.socket.local_endpoint(); }
  asio::ip::udp::endpoint endpointB() const { return m_b.socket.local_endpoint(); }
  double cpu() const { return threadCpu(m_clock); }
  uint64_t forwarded() const { return m_count.load(); }

 private:
  void receive(Leg& leg, Leg& other, bool fromPresenter) {
    leg.socket.async_receive_from(asio::buffer(leg.buffer), leg.from,
                                  [this, &leg, &other, fromPresenter](boost::system::error_code error, size_t n) {
                                    if (error == asio::error::operation_aborted) return;
                                    if (!error) relay(leg, other, fromPresenter, n);
                                    receive(leg, other, fromPresenter);
                                  });
  }
  void relay(Leg& leg, Leg& other, bool fromPresenter, size_t n) {
    leg.client = leg.from;
    leg.known = true;
    int size = int(n);
    if (n < 12 || !leg.in.unprotect(leg.buffer.data(), size)) return;
    const bool rtcp = isRtcp(leg.buffer.data(), size_t(size));
    if (!rtcp && (!fromPresenter || read32(leg.buffer.data() + 8) != m_forwarded)) return;
    if (!other.known || !other.out.protect(leg.buffer.data(), size)) return;
    boost::system::error_code ignored;
    other.socket.send_to(asio::buffer(leg.buffer.data(), size_t(size)), other.client, 0, ignored);
    ++m_count;
  }

  asio::io_context m_io;
  Leg m_a;
  Leg m_b;
  const uint32_t m_forwarded;
  std::thread m_thread;
  clockid_t m_clock{};
  std::atomic<bool> m_clockReady{false};
  std::atomic<uint64_t> m_count{0};
};

// The calls' thread, their factories and the receiving sockets' thread.
struct BareHost {
  std::unique_ptr<rtc::Thread> thread = rtc::Thread::Create();
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> queues;
  std::unique_ptr<webrtc::RtcEventLog> log;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transports;
  std::unique_ptr<webrtc::VideoEncoderFactory> encoders;
  std::unique_ptr<webrtc::VideoDecoderFactory> decoders;
  std::unique_ptr<webrtc::VideoBitrateAllocatorFactory> allocators;
  asio::io_context io;
};

// A bare call's end of the wire: SRTP out to the peer over UDP, and back in
// from it into the call on the calls' thread.
class BareEnd : public webrtc::Transport {
 public:
  BareEnd(BareHost& host, const Key& outKey, const Key& inKey, asio::ip::udp::endpoint peer)
      : m_host(host), m_socket(host.io, {asio::ip::make_address("127.0.0.1"), 0}), m_out(outKey, true),
        m_in(inKey, false), m_peer(peer) {
    receive();
  }
  void attach(webrtc::Call* call) { m_call.store(call); }
  // Sends one packet at once, so that the peer knows where this end is.
  void hello() {
    std::array<uint8_t, 12> probe{0x80, 0x60};
    boost::system::error_code ignored;
    m_socket.send_to(asio::buffer(probe), m_peer, 0, ignored);
  }
  void close() {
    m_call.store(nullptr);
    boost::system::error_code ignored;
    m_socket.close(ignored);
  }
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions&) override {
    return send(packet, length);
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override { return send(packet, length); }

 private:
  bool send(const uint8_t* packet, size_t length) {
    if (length + SRTP_MAX_TRAILER_LEN > kMaxPacket) return false;
    std::array<uint8_t, kMaxPacket> buffer;
    std::memcpy(buffer.data(), packet, length);
    int size = int(length);
    if (!m_out.protect(buffer.data(), size)) return false;
    boost::system::error_code error;
    m_socket.send_to(asio::buffer(buffer.data(), size_t(size)), m_peer, 0, error);
    return !error;
  }
  void receive() {
    m_socket.async_receive_from(asio::buffer(m_buffer), m_from, [this](boost::system::error_code error, size_t n) {
      if (error == asio::error::operation_aborted || !m_socket.is_open()) return;
      int size = int(n);
      if (!error && n >= 12 && m_in.unprotect(m_buffer.data(), size)) {
        const bool rtcp = isRtcp(m_buffer.data(), size_t(size));
        rtc::CopyOnWriteBuffer packet(m_buffer.data(), size_t(size));
        m_host.thread->PostTask([this, packet = std::move(packet), rtcp]() mutable {
          if (auto* call = m_call.load())
            call->Receiver()->DeliverPacket(rtcp ? webrtc::MediaType::ANY : webrtc::MediaType::VIDEO,
                                            std::move(packet), -1);
        });
      }
      receive();
    });
  }

  BareHost& m_host;
  asio::ip::udp::socket m_socket;
  Srtp m_out;
  Srtp m_in;
  const asio::ip::udp::endpoint m_peer;
  std::atomic<webrtc::Call*> m_call{nullptr};
  std::array<uint8_t, kMaxPacket> m_buffer{};
  asio::ip::udp::endpoint m_from;
};

// The synthetic camera's pictures at 30 frames a second, drawn as it draws
// them, each into a fresh buffer as a capture hands them on.
class PictureSource : public rtc::VideoSourceInterface<webrtc::VideoFrame> {
 public:
  ~PictureSource() override { stop(); }
  void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants&) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = sink;
  }
  void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>*) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = nullptr;
  }
  void start() {
    m_thread = std::thread([this] {
      auto due = Clock::now();
      for (uint64_t n = 0; !m_stop; ++n) {
        std::this_thread::sleep_until(due);
        due += std::chrono::microseconds(1000000 / kFps);
        auto picture = webrtc::I420Buffer::Create(kWidth, kHeight);
        gn::ViE::drawSyntheticPicture(n, picture->MutableDataY(), picture->StrideY(), picture->MutableDataU(),
                                      picture->StrideU(), picture->MutableDataV(), picture->StrideV(), kWidth,
                                      kHeight);
        const auto frame =
            webrtc::VideoFrame::Builder().set_video_frame_buffer(picture).set_timestamp_us(rtc::TimeMicros()).build();
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sink) m_sink->OnFrame(frame);
      }
    });
  }
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::mutex m_lock;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* m_sink = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class CountingSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame&) override { ++frames; }
  std::atomic<uint32_t> frames{0};
};

webrtc::Call* makeCall(BareHost& host) {
  const auto bitrates = gn::ViE::EngineCore::callBitrates();
  webrtc::CallConfig config(host.log.get());
  config.bitrate_config.min_bitrate_bps = int(bitrates.minimum);
  config.bitrate_config.start_bitrate_bps = int(bitrates.start);
  config.bitrate_config.max_bitrate_bps = int(bitrates.maximum);
  config.task_queue_factory = host.queues.get();
  config.trials = host.trials.get();
  config.rtp_transport_controller_send_factory = host.transports.get();
  webrtc::Call* call = webrtc::CreateCallFactory()->CreateCall(config);
  call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
  return call;
}

Side bareCalls(uint32_t flowsMask, std::mt19937& random) {
  Side side;
  const Key aOut = randomKey(random), aIn = randomKey(random), bOut = randomKey(random), bIn = randomKey(random);
  const uint32_t topFlow = flowsMask & 1 ? 3 : flowsMask & 2 ? 9 : 12;
  LoopbackPeer peer(aOut, aIn, bOut, bIn, gn::ViE::layerSsrc(int32_t(topFlow), kSsrcBase));

  BareHost host;
  host.thread->Start();
  host.thread->BlockingCall([&] {
    host.trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
    host.queues = gn::VoE::createTaskQueueFactory(host.trials.get());
    host.log = std::make_unique<webrtc::RtcEventLogNull>();
    host.transports = std::make_unique<webrtc::RtpTransportControllerSendFactory>();
    host.encoders = gn::ViE::limitEncoderCores(webrtc::CreateBuiltinVideoEncoderFactory());
    host.decoders = std::make_unique<webrtc::InternalDecoderFactory>();
    host.allocators = webrtc::CreateBuiltinVideoBitrateAllocatorFactory();
  });
  BareEnd endA(host, aOut, aIn, peer.endpointA());
  BareEnd endB(host, bOut, bIn, peer.endpointB());
  endA.hello();
  endB.hello();
  std::thread network([&host] {
    auto guard = asio::make_work_guard(host.io);
    host.io.run();
  });

  PictureSource source;
  CountingSink sink;
  std::unique_ptr<webrtc::Call> callA, callB;
  webrtc::VideoSendStream* send = nullptr;
  webrtc::VideoReceiveStreamInterface* receive = nullptr;
  host.thread->BlockingCall([&] {
    callA.reset(makeCall(host));
    callB.reset(makeCall(host));
    endA.attach(callA.get());
    endB.attach(callB.get());
    gn::ViE::EncoderFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.fps = kFps;
    const auto profile = gn::ViE::Profile::forResolution(kWidth, kHeight, kFps, 0, false);
    format.minKbps = int32_t(profile.minBitrate);
    format.maxKbps = int32_t(profile.maxBitrate);
    webrtc::VideoSendStream::Config config(&endA);
    webrtc::VideoEncoderConfig encoderConfig;
    gn::ViE::buildSendStreamConfig(format, flowsMask, kSsrcBase, &endA, host.encoders.get(), host.allocators.get(),
                                   config, encoderConfig);
    send = callA->CreateVideoSendStream(std::move(config), std::move(encoderConfig));
    send->SetSource(&source, webrtc::DegradationPreference::DISABLED);
    send->Start();

    webrtc::VideoReceiveStreamInterface::Config receiveConfig(&endB, host.decoders.get());
    webrtc::VideoReceiveStreamInterface::Decoder decoder;
    decoder.video_format = webrtc::SdpVideoFormat("VP8");
    decoder.payload_type = gn::ViE::videoCodecPayloadType(gn::ViE::VideoCodec::VP8);
    receiveConfig.decoders.push_back(decoder);
    receiveConfig.rtp.remote_ssrc = gn::ViE::layerSsrc(int32_t(topFlow), kSsrcBase);
    receiveConfig.rtp.local_ssrc = 0x43000000;
    receiveConfig.rtp.transport_cc = true;
    receiveConfig.rtp.nack.rtp_history_ms = 5000;
    receiveConfig.renderer = &sink;
    receive = callB->CreateVideoReceiveStream(receiveConfig.Copy());
    receive->Start();
  });
  source.start();

  // B decodes before the clock starts; then as long as the channels had.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (sink.frames.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (sink.frames.load() == 0) {
    std::fprintf(stderr, "the bare calls never decoded\n");
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    webrtc::VideoSendStream::Stats before, after;
    host.thread->BlockingCall([&] { before = send->GetStats(); });
    const uint32_t decoded0 = sink.frames.load();
    const auto threads0 = threadTimes();
    const double peer0 = peer.cpu();
    const double start = processCpu();
    std::this_thread::sleep_for(kSpan);
    const double used = processCpu() - start;
    side.relayCpu = peer.cpu() - peer0;
    side.cpu = used - side.relayCpu;
    side.decoded = sink.frames.load() - decoded0;
    host.thread->BlockingCall([&] { after = send->GetStats(); });
    for (const auto& [ssrc, s] : after.substreams) {
      if (s.type != webrtc::VideoSendStream::StreamStats::StreamType::kMedia) continue;
      const int at = layerIndex(ssrc);
      const auto was = before.substreams.find(ssrc);
      const auto& b0 = was == before.substreams.end() ? webrtc::VideoSendStream::StreamStats{} : was->second;
      const uint32_t packets = s.rtp_stats.transmitted.packets - b0.rtp_stats.transmitted.packets;
      side.layerPackets[size_t(at)] += packets;
      side.layerFrames[size_t(at)] += s.frame_counts.key_frames + s.frame_counts.delta_frames -
                                      b0.frame_counts.key_frames - b0.frame_counts.delta_frames;
      if (packets > 0) side.flowsMask |= kFlowBits[size_t(at)].second;
      if (packets > 0 && uint32_t(s.width) > side.width) {
        side.width = uint32_t(s.width);
        side.height = uint32_t(s.height);
      }
    }
    side.threads = busiest(threads0, threadTimes());
  }

  source.stop();
  host.thread->BlockingCall([&] {
    endA.attach(nullptr);
    endB.attach(nullptr);
    send->Stop();
    callA->DestroyVideoSendStream(send);
    receive->Stop();
    callB->DestroyVideoReceiveStream(receive);
    callA.reset();
    callB.reset();
  });
  asio::post(host.io, [&] {
    endA.close();
    endB.close();
    host.io.stop();
  });
  network.join();
  // Packets still queued for the calls find them gone.
  host.thread->BlockingCall([] {});
  host.thread->Stop();
  return side;
}

void print(const char* name, const Side& s) {
  std::printf("%-34s %7.3f s CPU", name, s.cpu);
  for (size_t i = 0; i < kFlowBits.size(); ++i)
    std::printf(" | %3up %4u fr %5u pk", kFlowBits[i].first, s.layerFrames[i], s.layerPackets[i]);
  std::printf(" | top %ux%u | B decoded %u\n    busiest threads: %s\n", s.width, s.height, s.decoded, s.threads.c_str());
}

}  // namespace

int main() {
  srtp_init();
  // As in the program: the media engine logs warnings only.
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  webrtc::VideoCaptureCapability hd;
  hd.width = kWidth;
  hd.height = kHeight;
  hd.maxFPS = kFps;
  hd.videoType = webrtc::VideoType::kI420;
  gn::ViE::setSyntheticCameras({{"Front", "synthetic:front", {hd}}});

  Testing::LocalService service;
  service.start();
  std::mt19937 random(std::random_device{}());
  const double load0 = loadAverage();

  const Side ours = channels(service, random);
  // The bare calls send the layers A sent (all three if it sent none).
  const Side bare = bareCalls(ours.flowsMask ? ours.flowsMask : 7, random);
  service.stop();
  gn::ViE::setSyntheticCameras({});

  std::printf("A presents 1280x720 at %d fps to B for %lld s; load average %.2f before, %.2f after\n", kFps,
              static_cast<long long>(kSpan.count()), load0, loadAverage());
  print("two video channels via the bridge", ours);
  print("two bare calls via loopback peer", bare);
  std::printf("bridge process %.3f s CPU, loopback peer %.3f s CPU\n", ours.relayCpu, bare.relayCpu);
  if (ours.cpu <= 0 || bare.cpu <= 0) return 1;
  std::printf("ratio channels / bare calls: %.2f\n", ours.cpu / bare.cpu);
  return 0;
}
