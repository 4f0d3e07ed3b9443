// Load on the local service's video bridge: one presenter and three viewers
// (four legs) exchanging 1,200-byte SRTP VP8 packets for 10 s at 1,500 and
// at 3,000 packets/s counted in plus out (375 and 750 in, three times that
// out). Each viewer's client configuration shows the presenter's 720p layer
// in slot 0, so every packet the presenter sends goes out three times,
// re-numbered and under the viewer's key.
//
// Beside it, in the same run and on the same packets (only the sequence
// numbers and send times differ), a bare pylibsrtp relay
// (VideoBridgeBareRelay.py): unprotect, protect for each viewer, send.
//
// Per load and side: the rate reached (in plus out), the loss, the p99 of
// send-to-receive times measured here (and of the bridge's own time per
// forwarded packet, with how many copies it sent, from its admin routes:
// losses before and after the bridge apart), and the CPU the relaying
// process spent per input packet; the ratio is the bridge's CPU over the
// bare relay's. The goal for the bridge: no loss and a p99 under 5 ms at
// both loads.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Testing::LocalService;

constexpr auto kSpan = std::chrono::seconds(10);
constexpr size_t kDatagram = 1200;          // on the wire, with the 10-byte tag
constexpr size_t kPlain = kDatagram - 10;
constexpr int kViewers = 3;
constexpr uint32_t kPresenterSession = 1;
constexpr uint8_t kLayer720 = 3;

using Key = std::array<uint8_t, 30>;

Key randomKey(std::mt19937& rng) {
  Key key{};
  for (auto& b : key) b = static_cast<uint8_t>(rng());
  return key;
}

std::string base64(const Key& key) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < key.size(); i += 3) {
    const uint32_t v = (key[i] << 16) | (key[i + 1] << 8) | key[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
  }
  return out;
}

std::string hex(const Key& key) {
  std::string out;
  char b[3];
  for (uint8_t v : key) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

srtp_t session(Key key, srtp_ssrc_type_t type) {
  srtp_policy_t policy{};
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.ssrc.type = type;
  policy.key = key.data();
  policy.window_size = 32767;
  policy.allow_repeat_tx = 1;
  srtp_t s = nullptr;
  if (srtp_create(&s, &policy) != srtp_err_status_ok) throw std::runtime_error("srtp_create failed");
  return s;
}

int udpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

unsigned short localPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void sendTo(int fd, unsigned short port, const void* data, size_t size) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void put32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A ping of the bridge's form: zero word, session id, RTP key, flags, stream, send time.
std::vector<uint8_t> ping(uint32_t sid, uint32_t rtpKey) {
  std::vector<uint8_t> p(52, 0);
  put32le(&p[4], sid);
  put32le(&p[8], rtpKey);
  put32le(&p[12], 1);
  return p;
}

// RR + client configuration with slot 0 showing the presenter's 720p layer.
std::vector<uint8_t> clientConfig(uint32_t localSsrc) {
  std::vector<uint8_t> p(8 + 40, 0);
  p[0] = 0x80, p[1] = 201, p[3] = 1;
  put32be(&p[4], localSsrc);
  uint8_t* a = &p[8];
  a[0] = 0x81, a[1] = 204, a[3] = 9;  // 40 bytes
  std::memcpy(a + 8, "ZORL", 4);
  a[14] = 0x33, a[15] = 1;
  put32le(a + 16, 1);
  put32le(a + 20, 0xFFFF);
  put32le(a + 24, kLayer720);
  put32le(a + 32, localSsrc & 0xFF00);
  put32le(a + 36, kPresenterSession | (uint32_t{kLayer720} << 28));
  return p;
}

struct Leg {
  uint32_t sid = 0, rtpKey = 0, sessionId = 0;
  Key clientKey{}, answerKey{};
  int rtp = -1, rtcp = -1;
  srtp_t inbound = nullptr;  // what the viewer receives, with its answer key
};

struct Result {
  double seconds = 0;
  size_t sentIn = 0, receivedOut = 0;
  std::vector<double> latencyMs;
  double cpuSeconds = 0;
  double bridgeP99Us = -1;
  uint64_t sendFailures = 0;  // the bridge's refused sends so far
  uint64_t bridgeSent = 0;    // copies the bridge handed to its socket for the viewers
};

double processCpu(pid_t pid) {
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

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The presenter's packets: 720p layer SSRC (type 3 over a base, least significant byte first on the wire),
// payload type 120, a VP8 key frame start first and continuation packets after it; the payload carries the
// packet's index and send time.
class Presenter {
 public:
  explicit Presenter(const Key& key) : m_srtp(session(key, ssrc_any_outbound)) {}
  ~Presenter() { srtp_dealloc(m_srtp); }

  // Sends `count` packets at `perSecond` to port, noting each one's send time.
  void run(int fd, unsigned short port, size_t count, double perSecond, std::vector<Clock::time_point>& sent) {
    const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
    auto next = Clock::now();
    sent.resize(count);
    for (size_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(next);
      next += gap;
      uint8_t packet[kDatagram + 16] = {};
      packet[0] = 0x80;
      packet[1] = 120 | ((i % 10 == 9) ? 0x80 : 0);
      packet[2] = static_cast<uint8_t>(m_seq >> 8), packet[3] = static_cast<uint8_t>(m_seq);
      ++m_seq;
      put32be(&packet[4], static_cast<uint32_t>(m_frames * 3000));
      if (i % 10 == 9) ++m_frames;
      put32le(&packet[8], (uint32_t{kLayer720} << 28) | 0x0ABC000 | kPresenterSession);
      uint8_t* vp8 = &packet[12];
      const bool first = i == 0;
      vp8[0] = 0x80 | (first ? 0x10 : 0x00);
      vp8[1] = 0x80;
      vp8[2] = 0x80 | static_cast<uint8_t>(m_frames >> 8);
      vp8[3] = static_cast<uint8_t>(m_frames);
      if (first) {
        const uint8_t start[] = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x00, 0x05, 0xD0, 0x02};
        std::memcpy(vp8 + 4, start, sizeof start);
      }
      const uint64_t index = i;
      const auto now = Clock::now();
      sent[i] = now;
      std::memcpy(vp8 + 16, &index, sizeof index);
      int length = static_cast<int>(kPlain);
      if (srtp_protect(m_srtp, packet, &length) != srtp_err_status_ok) throw std::runtime_error("protect failed");
      sendTo(fd, port, packet, static_cast<size_t>(length));
    }
  }
  uint16_t m_seq = 1;
  uint64_t m_frames = 0;

 private:
  srtp_t m_srtp;
};

// Reads a viewer's RTP socket until stop; each packet's index gives its send time. The viewer's one
// inbound session lives across the loads, as a client's does: a fresh one would take a slot whose
// sequence numbers have wrapped for a first roll-over and refuse every packet of it.
void receive(int fd, srtp_t s, const std::vector<Clock::time_point>& sent, const std::atomic<bool>& stop,
             std::vector<double>& latencyMs, size_t& count) {
  uint8_t buffer[2048];
  while (!stop.load()) {
    if (!waitReadable(fd, 50)) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const auto now = Clock::now();
    if (n < 12 || (buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0)) continue;
    int length = static_cast<int>(n);
    if (srtp_unprotect(s, buffer, &length) != srtp_err_status_ok) continue;
    const size_t header = 12 + 4 * (buffer[0] & 0x0F);
    if (size_t(length) < header + 24) continue;
    uint64_t index = 0;
    std::memcpy(&index, buffer + header + 16, sizeof index);
    if (index >= sent.size()) continue;
    ++count;
    latencyMs.push_back(std::chrono::duration<double, std::milli>(now - sent[index]).count());
  }
}

// What the bridge has sent the viewers so far, by its own counters.
uint64_t bridgeSentToViewers(const LocalService& service) {
  rapidjson::Document legs;
  legs.Parse(service.admin("GET", "/_admin/bridge/video/legs").body.c_str());
  uint64_t sent = 0;
  if (legs.IsObject())
    for (const auto& leg : legs["legs"].GetArray())
      if (!leg["presents"].GetBool()) sent += leg["rtp"]["sent"].GetUint64();
  return sent;
}

Result drive(Presenter& presenter, int presenterFd, unsigned short target, std::vector<Leg>& viewers,
             double totalPerSecond, pid_t relay, const LocalService* service, double seconds) {
  const double inPerSecond = totalPerSecond / (1 + kViewers);
  const size_t count = static_cast<size_t>(inPerSecond * seconds);
  std::vector<Clock::time_point> sent(count);
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latency(viewers.size());
  std::vector<size_t> received(viewers.size(), 0);
  std::vector<std::thread> readers;
  for (size_t v = 0; v < viewers.size(); ++v)
    readers.emplace_back(receive, viewers[v].rtp, viewers[v].inbound, std::cref(sent), std::cref(stop),
                         std::ref(latency[v]), std::ref(received[v]));
  if (service) service->admin("DELETE", "/_admin/bridge/video/times").body;
  const uint64_t bridgeSent0 = service ? bridgeSentToViewers(*service) : 0;
  const double cpu0 = processCpu(relay);
  const auto t0 = Clock::now();
  presenter.run(presenterFd, target, count, inPerSecond, sent);
  const auto t1 = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last packets' way back
  const double cpu1 = processCpu(relay);
  stop = true;
  for (auto& t : readers) t.join();
  Result r;
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.sentIn = count;
  r.cpuSeconds = cpu1 - cpu0;
  for (size_t v = 0; v < viewers.size(); ++v) {
    r.receivedOut += received[v];
    r.latencyMs.insert(r.latencyMs.end(), latency[v].begin(), latency[v].end());
  }
  if (service) {
    r.bridgeSent = bridgeSentToViewers(*service) - bridgeSent0;
    rapidjson::Document legs;
    legs.Parse(service->admin("GET", "/_admin/bridge/video/legs").body.c_str());
    if (legs.IsObject() && legs.HasMember("send_failures"))
      r.sendFailures = legs["send_failures"]["rtp"].GetUint64();
    rapidjson::Document times;
    times.Parse(service->admin("GET", "/_admin/bridge/video/times").body.c_str());
    if (times.IsObject() && times.HasMember("p99_us")) r.bridgeP99Us = times["p99_us"].GetDouble();
  }
  return r;
}

void report(const char* side, double load, const Result& r) {
  const size_t expected = r.sentIn * kViewers;
  const double lossPct = expected ? 100.0 * double(expected - std::min(expected, r.receivedOut)) / double(expected) : 0;
  std::printf("%-12s %6.0f pkt/s asked: %7.0f pkt/s in+out, loss %.3f%%, p99 %.3f ms, p50 %.3f ms, "
              "CPU %.1f us per input packet",
              side, load, double(r.sentIn + r.receivedOut) / r.seconds, lossPct, percentile(r.latencyMs, 0.99),
              percentile(r.latencyMs, 0.5), r.sentIn ? r.cpuSeconds * 1e6 / double(r.sentIn) : 0.0);
  if (r.bridgeP99Us >= 0)
    std::printf(" (bridge's own p99 %.0f us; it sent %llu of the %zu copies; sends refused so far %llu)",
                r.bridgeP99Us, static_cast<unsigned long long>(r.bridgeSent), expected,
                static_cast<unsigned long long>(r.sendFailures));
  std::printf("\n");
}

// The bare relay as a child: its pid and port.
pid_t startRelay(const std::vector<Leg>& viewers, const Key& inKey, unsigned short& port) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args{"/usr/bin/python3", QRV_BARE_RELAY, hex(inKey)};
  for (const auto& v : viewers) args.push_back(hex(v.answerKey) + "@" + std::to_string(localPort(v.rtp)));
  // Tied to the bench: the relay goes with it however it ends.
  const pid_t pid = qrv_bench_children::spawnTied(args, qrv_bench_children::environmentWithout({}, {}), [&] {
    ::close(out[0]);
    return ::dup2(out[1], STDOUT_FILENO) >= 0;
  });
  ::close(out[1]);
  if (pid <= 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the bare relay");
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.rfind("port ", 0) != 0) throw std::runtime_error("the bare relay did not start: " + line);
  port = static_cast<unsigned short>(std::stoi(line.substr(5)));
  return pid;
}

void stopRelay(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main() {
  srtp_init();
  std::mt19937 rng(7);
  LocalService service;
  service.start();
  const unsigned short video = service.videoBridgePort();
  if (!video) {
    std::fprintf(stderr, "the service names no video pair\n");
    return 1;
  }

  Leg presenter;
  presenter.sid = 101, presenter.rtpKey = 1101, presenter.sessionId = kPresenterSession;
  std::vector<Leg> viewers(kViewers);
  for (int v = 0; v < kViewers; ++v)
    viewers[v].sid = 102 + v, viewers[v].rtpKey = 1102 + v, viewers[v].sessionId = 0x0200 + v + 2;
  auto makeLeg = [&](Leg& leg, const char* direction) {
    leg.clientKey = randomKey(rng);
    leg.answerKey = randomKey(rng);
    leg.rtp = udpSocket();
    leg.rtcp = udpSocket();
    const std::string body = "{\"sid\": " + std::to_string(leg.sid) + ", \"rtp_key\": " + std::to_string(leg.rtpKey) +
                             ", \"session_id\": " + std::to_string(leg.sessionId) +
                             ", \"conference\": \"bench\", \"direction\": \"" + direction + "\", \"client_key\": \"" +
                             base64(leg.clientKey) + "\", \"answer_key\": \"" + base64(leg.answerKey) + "\"}";
    if (service.admin("POST", "/_admin/bridge/video/legs", body).body.find("\"sid\"") == std::string::npos)
      throw std::runtime_error("the bridge refused a leg");
    const auto p = ping(leg.sid, leg.rtpKey);
    for (int path = 0; path < 2; ++path) {
      const int fd = path ? leg.rtcp : leg.rtp;
      sendTo(fd, static_cast<unsigned short>(video + path), p.data(), p.size());
      uint8_t reply[128];
      if (!waitReadable(fd, 10000) || ::recv(fd, reply, sizeof reply, 0) < 52)
        throw std::runtime_error("no ping reply");
    }
  };
  makeLeg(presenter, "sendonly");
  for (auto& v : viewers) {
    makeLeg(v, "recvonly");
    v.inbound = session(v.answerKey, ssrc_any_inbound);
  }

  // The viewers' configurations, until the presenter is asked for its 720p layer.
  for (auto& v : viewers) {
    srtp_t s = session(v.clientKey, ssrc_any_outbound);
    auto config = clientConfig(v.sessionId);
    config.resize(config.size() + 32);
    int length = static_cast<int>(config.size() - 32);
    srtp_protect_rtcp(s, config.data(), &length);
    sendTo(v.rtcp, static_cast<unsigned short>(video + 1), config.data(), static_cast<size_t>(length));
    srtp_dealloc(s);
  }
  for (int tries = 0;; ++tries) {
    rapidjson::Document legs;
    legs.Parse(service.admin("GET", "/_admin/bridge/video/legs").body.c_str());
    bool asked = false;
    if (legs.IsObject())
      for (const auto& leg : legs["legs"].GetArray())
        if (leg["sid"].GetUint() == presenter.sid && leg["requested"].IsObject())
          asked = leg["requested"]["mask"].GetUint() == 1;
    if (asked) break;
    if (tries > 500) throw std::runtime_error("the presenter was never asked for its layer");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The bridge's requests and picture losses to the presenter are drained and left unanswered.
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    uint8_t b[2048];
    while (draining.load())
      if (waitReadable(presenter.rtcp, 50)) (void)::recv(presenter.rtcp, b, sizeof b, 0);
  });

  // What the service spends with nothing to forward (its other servers, the bridge's one-second tick).
  const double idle0 = processCpu(service.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double idleMsPerSecond = (processCpu(service.pid()) - idle0) * 1000 / 3;
  const double span = double(kSpan.count());

  Presenter sender(presenter.clientKey);
  std::printf("Video bridge: 1 presenter, %d viewers, %zu-byte SRTP VP8 packets, %lld s per load\n", kViewers,
              kDatagram, static_cast<long long>(kSpan.count()));
  double ratio[2] = {0, 0};
  const double loads[2] = {1500, 3000};
  for (int l = 0; l < 2; ++l) {
    // Each side first runs a second of the load unmeasured.
    drive(sender, presenter.rtp, video, viewers, loads[l], service.pid(), &service, 1);
    const Result bridge = drive(sender, presenter.rtp, video, viewers, loads[l], service.pid(), &service, span);
    report("bridge", loads[l], bridge);
    unsigned short relayPort = 0;
    const pid_t relay = startRelay(viewers, presenter.clientKey, relayPort);
    drive(sender, presenter.rtp, relayPort, viewers, loads[l], relay, nullptr, 1);
    const Result bare = drive(sender, presenter.rtp, relayPort, viewers, loads[l], relay, nullptr, span);
    stopRelay(relay);
    report("bare relay", loads[l], bare);
    ratio[l] = bare.cpuSeconds > 0 ? bridge.cpuSeconds / bare.cpuSeconds : 0;
  }
  std::printf("\nCPU ratio bridge / bare relay: %.2f at 1,500 pkt/s, %.2f at 3,000 pkt/s\n", ratio[0], ratio[1]);
  std::printf("(the service's CPU includes %.1f ms per second spent idle, measured over 3 s before the loads)\n",
              idleMsPerSecond);
  draining = false;
  drain.join();
  for (auto& v : viewers) srtp_dealloc(v.inbound);
  service.stop();
  return 0;
}
