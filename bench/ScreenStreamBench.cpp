// One coded 1920 x 1080 frame from the host stream's encoder to the viewer's
// decoded picture, through the local data-protocol server's screen relay,
// beside the same encoder and decoder joined by a plain Boost.Asio TCP
// loopback in one process. Scenes: typing, a window
// scrolling, a full change (slides). Each iteration is one frame, timed from
// the encode's start to the viewer having decoded it. After the table: the
// medians, the ratio of the relay path to the loopback, the same without the
// relay's own time a frame (its forwarding times summed over the frame's
// packets), and the relay's share.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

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
  // Encodes (encode() says whether that ended a frame) and waits for the
  // viewer to decode the frame. While no encode has ended it (none changed
  // anything yet), the picture is encoded again every 5 ms, as the capture
  // thread would; an ended frame is only waited for, so neither road spends
  // its time on encodes that cannot send anything.
  template <class Encode>
  void encodeUntilDecoded(Encode encode) {
    const uint64_t next = count() + 1;
    while (!encode()) {
      if (waitFor(next, std::chrono::milliseconds(5))) return;
    }
    if (!waitFor(next, std::chrono::seconds(30))) {
      std::fprintf(stderr, "a frame did not reach the viewer in 30 s\n");
      std::_Exit(1);
    }
  }
};

// One encode of a full picture; true when it ended a frame.
bool encodeEnded(Glintor::Encoder& encoder, const std::vector<uint32_t>& pixels) {
  const uint64_t ended = encoder.stats().framesEnded;
  encoder.encode(pixels.data(), kW * 4, kW, kH, true, false);
  return encoder.stats().framesEnded != ended;
}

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
    frames.encodeUntilDecoded([&] {
      return onLoop(hostLoop, [&] { return encodeEnded(stream->encoder(), pixels); });
    });
  }
  Testing::LocalService service;
  ASIO::Processor hostLoop, viewLoop;
  Frames frames;
  Client* host;
  Client* viewer;
  Host* stream;
};

// Made by the first relay repetition and kept for the whole run (its
// clients' threads outlive main); its service is stopped before the exit.
RelayRoad* g_road = nullptr;

RelayRoad& relay() {
  if (!g_road) g_road = new RelayRoad;
  return *g_road;
}

// ---- through a plain Boost.Asio TCP loopback ----

// Writes each message as {u16 kind, u32 size, bytes} in one gathered write,
// batching blocks as the data-protocol stream does (under 2,000 bytes, frame
// end as kind 9).
class SocketStream : public DP::GNStream {
 public:
  explicit SocketStream(boost::asio::ip::tcp::socket& socket) : GNStream(0, 0, 0), m_socket(socket) {}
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
    const std::array<boost::asio::const_buffer, 2> message = {boost::asio::buffer(head),
                                                               boost::asio::buffer(data, size)};
    boost::system::error_code error;
    boost::asio::write(m_socket, message, error);
  }
  boost::asio::ip::tcp::socket& m_socket;
  std::vector<uint8_t> m_batch;
};

// The encoder encodes and writes on a loop of its own, posted to as the
// relay's host is; the viewer's side reads and decodes on an io_context
// thread of its own.
struct LoopbackRoad {
  LoopbackRoad() : out(io), in(io), hostLoop("LOOPBACK") {
    hostLoop.start();
    using boost::asio::ip::tcp;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    out.connect(acceptor.local_endpoint());
    acceptor.accept(in);
    out.set_option(tcp::no_delay(true));
    in.set_option(tcp::no_delay(true));
    stream = std::make_unique<SocketStream>(out);
    encoder.attach(stream.get());
    readHead();
    reader = std::thread([this] { io.run(); });
  }
  void readHead() {
    boost::asio::async_read(in, boost::asio::buffer(head), [this](boost::system::error_code error, size_t) {
      if (error) return;
      const uint32_t size = head[2] | head[3] << 8 | head[4] << 16 | static_cast<uint32_t>(head[5]) << 24;
      body.resize(size);
      boost::asio::async_read(in, boost::asio::buffer(body), [this](boost::system::error_code error, size_t) {
        if (error) return;
        const uint16_t kind = static_cast<uint16_t>(head[0] | head[1] << 8);
        if (decoder.onData(kind, body.data(), static_cast<uint32_t>(body.size()))) frames.add();
        readHead();
      });
    });
  }
  void frame(const std::vector<uint32_t>& pixels) {
    frames.encodeUntilDecoded([&] { return onLoop(hostLoop, [&] { return encodeEnded(encoder, pixels); }); });
  }

  Frames frames;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket out, in;
  std::array<uint8_t, 6> head{};
  std::vector<uint8_t> body;
  Glintor::Decoder decoder;
  std::unique_ptr<SocketStream> stream;
  Glintor::Encoder encoder;
  std::thread reader;
  ASIO::Processor hostLoop;
};

LoopbackRoad& loopback() {
  static LoopbackRoad* road = new LoopbackRoad;
  return *road;
}

// The relay's own time so far (µs, summed over every packet it forwarded,
// from reading its header to its last copy handed to the viewer's link),
// from the service's state.
double relayOwnUs();

// Per scene, the relay's own time per frame of each repetition.
std::map<int64_t, std::vector<double>> g_relayOwnUs;

// Frames that change something: an unchanged picture sends no frame end, so
// a picture equal to the last one shown (a typed blank) is passed over,
// outside the timing.
template <class Road>
void run(benchmark::State& state, Road& road, Scene scene) {
  constexpr bool kRelay = std::is_same_v<Road, RelayRoad>;
  ScreenSequence sequence(scene, kW, kH, 7);
  int n = 0;
  std::vector<uint32_t> shown = sequence.frame(n);
  road.frame(shown);  // the first, whole screen, untimed
  double ownBefore = 0;
  if constexpr (kRelay) ownBefore = relayOwnUs();
  for (auto _ : state) {
    while (sequence.frame(++n) == shown) {
    }
    shown = sequence.frame(n);
    const auto start = std::chrono::steady_clock::now();
    road.frame(shown);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Every packet of the timed frames has been forwarded: the state is read on
  // the loop that forwarded them, after the last one.
  if constexpr (kRelay)
    g_relayOwnUs[static_cast<int64_t>(scene)].push_back((relayOwnUs() - ownBefore) /
                                                        static_cast<double>(state.iterations()));
}

void BM_Relay(benchmark::State& state) { run(state, relay(), static_cast<Scene>(state.range(0))); }
void BM_Loopback(benchmark::State& state) { run(state, loopback(), static_cast<Scene>(state.range(0))); }

const std::vector<int64_t> kScenes = {static_cast<int64_t>(Scene::Typing), static_cast<int64_t>(Scene::Scroll),
                                      static_cast<int64_t>(Scene::Slides)};

BENCHMARK(BM_Relay)->ArgsProduct({kScenes})->UseManualTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loopback)->ArgsProduct({kScenes})->UseManualTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

double relayOwnUs() {
  const std::string reply = relay().service.admin("GET", "/_admin/dp/state").body;
  const std::string key = "\"forwarding_total_us\": ";
  const size_t at = reply.find(key);
  return at == std::string::npos ? 0 : std::atof(reply.c_str() + at + key.size());
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The two roads' repetitions run in a shuffled order, so a change of the
  // machine's load in the middle of a run falls on both alike; a command line
  // that says otherwise wins.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Exact block comparison: every changed frame goes out on both roads, so
  // the roads are compared and not the encoder's sampling.
  gn::codecSettings().compareMode.store(1);
  qrv_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-40s %15s %15s   %s\n", "frame to the viewer's picture", "relay", "loopback", "loopback/relay");
  const char* names[] = {"typing", "scrolling", "full change"};
  for (size_t i = 0; i < kScenes.size(); ++i) {
    const std::string arg = std::to_string(kScenes[i]);
    const std::string r = "BM_Relay/" + arg;
    const std::string l = "BM_Loopback/" + arg;
    reporter.printRatio(names[i], r, l);
    const double rm = reporter.median(r), lm = reporter.median(l);
    const double ownUs = median(g_relayOwnUs[kScenes[i]]);
    if (rm > 0 && lm > 0)
      std::printf("  relay/loopback %.2f, without the relay's own %.0f us a frame: %.2f; relay's share %.1f%%\n",
                  rm / lm, ownUs, (rm - ownUs * 1000) / lm, 100.0 * ownUs * 1000 / rm);
  }
  std::printf("The relay's own time a frame: the median over the repetitions of its forwarding times (from reading\n"
              "a packet's header to handing its last copy to the viewer's link) summed over every packet of the\n"
              "repetition, divided by its frames; its reading from the socket before the header is not in it.\n"
              "The relay forwards a packet while the viewer decodes the ones before it, so that sum can be more\n"
              "than it adds to a frame: the ratio without it is the lower bound of ours, the plain ratio the upper.\n");
  benchmark::Shutdown();
  // The exit below runs no destructor: the service and its state folder go here.
  if (g_road) g_road->service.stop();
  std::fflush(stdout);  // _Exit flushes nothing, and a redirected stdout is fully buffered
  std::_Exit(0);
}
