// One coded 1920 x 1080 frame from the host stream's encoder to the viewer's
// decoded picture, through the local data-protocol server's screen relay,
// beside the same encoder and decoder joined by a plain TCP loopback in one
// process. Scenes: typing, a window scrolling, a full change (slides). Each iteration is one frame, timed from the encode's start to
// the viewer having decoded it. After the table: the medians, the ratio of
// the relay path to the loopback, the same without the relay's own time, and
// the relay's share.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "gncodec/CodecSettings.h"
#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorDecoder.h"
#include "libglintor/GlintorEncoder.h"
#include "libglintor/GlintorHostStream.h"
#include "libglintor/GlintorParticipantStream.h"
#include "libglintor/tests/ScreenSequence.h"
#include "libnode/GNStream.h"
#include "libnode/SessionMgr.h"
#include "localservice/LocalService.h"

namespace {

using Glintor::testing::Scene;
using Glintor::testing::ScreenSequence;
constexpr int kW = 1920, kH = 1080;

template <class Call>
auto onLoop(ASIO::EventLoop& loop, Call call) -> decltype(call()) {
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  loop.post([&task] { task(); });
  return result.get();
}

// Counts decoded frames; a waiter is woken at each.
struct Frames {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t decoded = 0;
  void add() {
    std::lock_guard<std::mutex> guard(lock);
    ++decoded;
    changed.notify_all();
  }
  bool waitFor(uint64_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return decoded >= n; });
  }
  uint64_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return decoded;
  }
};

// ---- through the relay ----

class Host : public Glintor::AHostStream {
 public:
  using AHostStream::AHostStream;
  void onPainterUpdated() override {}
};

class Viewer : public Glintor::AParticipantStream {
 public:
  Viewer(Glintor::AClient* client, Frames& frames) : AParticipantStream(client), m_frames(frames) {}
  void onScreenDecoded() override { m_frames.add(); }

 private:
  Frames& m_frames;
};

class Client : public Glintor::AClient {
 public:
  Client(ASIO::EventLoop& loop, uint32_t sid, Frames* frames) : AClient(loop), m_frames(frames) {
    m_localSessionId = sid;
    Utils::format(m_nodeName, "%u:bench", sid);
  }
  std::atomic<Viewer*> viewer{nullptr};

 protected:
  Glintor::ADPStream* createStream(DP::GNStream* stream, uint32_t) override {
    auto* v = new Viewer(this, *m_frames);
    v->attachGNStream(stream);
    v->addRef();  // kept for the whole run
    viewer = v;
    return v;
  }

 private:
  Frames* m_frames;
};

struct RelayRoad {
  RelayRoad() : service(Testing::LocalServiceOptions{}), hostLoop("HOST"), viewLoop("VIEW") {
    Utils::SOM::instance().createAll();
    service.start();
    hostLoop.start();
    viewLoop.start();
    host = new Client(hostLoop, 11, nullptr);
    viewer = new Client(viewLoop, 22, &frames);
    stream = onLoop(hostLoop, [&] {
      auto* s = new Host(host, "11");
      host->addStream(s);
      host->connect(service.dpServerAddress(), service.dpServerPort(), "VOIP_1");
      return s;
    });
    onLoop(viewLoop, [&] { viewer->connect(service.dpServerAddress(), service.dpServerPort(), "VOIP_1"); });
    while (!viewer->viewer.load() || onLoop(hostLoop, [&] { return stream->appStream() == nullptr; }))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Encodes on the host's loop (the stream has no task thread) and waits for
  // the viewer to decode it.
  void frame(const std::vector<uint32_t>& pixels) {
    // The encoder's bandwidth estimate may hold blocks back: the picture is
    // encoded again, as the capture thread would, until the frame is out.
    const uint64_t next = frames.count() + 1;
    do {
      onLoop(hostLoop, [&] { stream->encoder().encode(pixels.data(), kW * 4, kW, kH, true, false); });
    } while (!frames.waitFor(next, std::chrono::milliseconds(5)));
  }
  Testing::LocalService service;
  ASIO::Processor hostLoop, viewLoop;
  Frames frames;
  Client* host;
  Client* viewer;
  Host* stream;
};

RelayRoad& relay() {
  static RelayRoad* road = new RelayRoad;
  return *road;
}

// ---- through a plain TCP loopback ----

// Writes each message as {u16 kind, u32 size, bytes} on a socket, gathering
// blocks as the data-protocol stream does (under 2,000 bytes, frame end as
// kind 9).
class SocketStream : public DP::GNStream {
 public:
  explicit SocketStream(int fd) : GNStream(0, 0, 0), m_fd(fd) {}
  const char* getName() override { return "loopback"; }
  uint32_t getDelay() override { return 0; }
  uint32_t getFramesSent() override { return 0; }
  bool hasReadySubscribers() override { return true; }
  bool hasMeta() override { return true; }
  void sendMeta(const void* data, uint32_t size) override { send(1, data, size); }
  void addBlock(uint32_t number, const void* data, uint32_t size) override {
    if (!m_batch.empty() && m_batch.size() + size + 4 >= 2000) {
      send(8, m_batch.data(), static_cast<uint32_t>(m_batch.size()));
      m_batch.clear();
    }
    for (uint32_t v : {number, size}) {
      m_batch.push_back(static_cast<uint8_t>(v));
      m_batch.push_back(static_cast<uint8_t>(v >> 8));
    }
    m_batch.insert(m_batch.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  bool endFrame() override {
    if (m_batch.empty()) return false;
    send(9, m_batch.data(), static_cast<uint32_t>(m_batch.size()));
    m_batch.clear();
    return true;
  }
  void sendRing(const void*, uint32_t) override {}
  void sendKeyed(const void*, uint32_t, uint32_t) override {}
  void sendLatest(const void*, uint32_t) override {}
  void sendRData(uint32_t, uint32_t, const void*, uint32_t, bool) override {}
  void resetReader() override {}
  DP::StrmDataImpl* getData() override { return nullptr; }
  DP::StrmRDataImpl* getRData() override { return nullptr; }

 private:
  void send(uint16_t kind, const void* data, uint32_t size) {
    uint8_t head[6] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8)};
    for (int i = 0; i < 4; ++i) head[2 + i] = static_cast<uint8_t>(size >> (8 * i));
    writeAll(head, 6);
    writeAll(data, size);
  }
  void writeAll(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      p += n;
      size -= static_cast<size_t>(n);
    }
  }
  int m_fd;
  std::vector<uint8_t> m_batch;
};

struct LoopbackRoad {
  LoopbackRoad() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    out = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a);
    in = accept(listener, nullptr, nullptr);
    close(listener);
    stream = std::make_unique<SocketStream>(out);
    encoder.attach(stream.get());
    reader = std::thread([this] { read(); });
  }
  void read() {
    Glintor::Decoder decoder;
    std::vector<uint8_t> body;
    for (;;) {
      uint8_t head[6];
      if (!readAll(head, 6)) return;
      const uint16_t kind = static_cast<uint16_t>(head[0] | head[1] << 8);
      const uint32_t size = head[2] | head[3] << 8 | head[4] << 16 | static_cast<uint32_t>(head[5]) << 24;
      body.resize(size);
      if (!readAll(body.data(), size)) return;
      if (decoder.onData(kind, body.data(), size)) frames.add();
    }
  }
  bool readAll(uint8_t* p, size_t size) {
    while (size > 0) {
      const ssize_t n = recv(in, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void frame(const std::vector<uint32_t>& pixels) {
    const uint64_t next = frames.count() + 1;
    do {
      encoder.encode(pixels.data(), kW * 4, kW, kH, true, false);
    } while (!frames.waitFor(next, std::chrono::milliseconds(5)));
  }

  Frames frames;
  int out = -1, in = -1;
  std::unique_ptr<SocketStream> stream;
  Glintor::Encoder encoder;
  std::thread reader;
};

LoopbackRoad& loopback() {
  static LoopbackRoad* road = new LoopbackRoad;
  return *road;
}

// Frames that change something: an unchanged picture sends no frame end, so
// a picture equal to the last one shown (a typed blank) is passed over,
// outside the timing.
template <class Road>
void run(benchmark::State& state, Road& road, Scene scene) {
  ScreenSequence sequence(scene, kW, kH, 7);
  int n = 0;
  std::vector<uint32_t> shown = sequence.frame(n);
  road.frame(shown);  // the first, whole screen, untimed
  for (auto _ : state) {
    while (sequence.frame(++n) == shown) {
    }
    shown = sequence.frame(n);
    const auto start = std::chrono::steady_clock::now();
    road.frame(shown);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_Relay(benchmark::State& state) { run(state, relay(), static_cast<Scene>(state.range(0))); }
void BM_Loopback(benchmark::State& state) { run(state, loopback(), static_cast<Scene>(state.range(0))); }

const std::vector<int64_t> kScenes = {static_cast<int64_t>(Scene::Typing), static_cast<int64_t>(Scene::Scroll),
                                      static_cast<int64_t>(Scene::Slides)};

BENCHMARK(BM_Relay)->ArgsProduct({kScenes})->UseManualTime()->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loopback)->ArgsProduct({kScenes})->UseManualTime()->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The relay's own median forwarding time (µs) from the service's state.
double relayMedianUs() {
  const std::string url = relay().service.webApiUrl();
  const uint16_t port = Testing::LocalService::portOf(url);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  const std::string request = "GET /_admin/dp/state HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string reply;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t at = reply.find("\"median_us\": ");
  return at == std::string::npos ? 0 : std::atof(reply.c_str() + at + 13);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Exact block comparison: every changed frame goes out on both roads, so
  // the roads are compared and not the encoder's sampling.
  gn::codecSettings().compareMode.store(1);
  qrv_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-40s %15s %15s   %s\n", "frame to the viewer's picture", "relay", "loopback", "loopback/relay");
  const char* names[] = {"typing", "scrolling", "full change"};
  const double relayUs = relayMedianUs();
  for (size_t i = 0; i < kScenes.size(); ++i) {
    const std::string arg = std::to_string(kScenes[i]);
    const std::string r = "BM_Relay/" + arg;
    const std::string l = "BM_Loopback/" + arg;
    reporter.printRatio(names[i], r, l);
    const double rm = reporter.median(r), lm = reporter.median(l);
    if (rm > 0 && lm > 0)
      std::printf("  relay/loopback %.2f, without the relay's own %.0f us: %.2f; relay's share %.1f%%\n", rm / lm,
                  relayUs, (rm - relayUs * 1000) / lm, 100.0 * relayUs * 1000 / rm);
  }
  benchmark::Shutdown();
  std::fflush(stdout);  // _Exit flushes nothing, and a redirected stdout is fully buffered
  std::_Exit(0);
}
