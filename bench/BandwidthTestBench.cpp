// The speeds the bandwidth test reports over loopback, against the local
// service's measurement service (bwm.gw): the client's own measurement
// protocol on the data-protocol connector's gateway channel, beside a plain
// Boost.Beast WebSocket client running the same exchange in the same run
// (2,048-byte binary frames for the upload, the server's frames counted
// with 4 bytes each beside their payload for the download, as the protocol
// counts them). Rounds alternate; the medians are compared (ours / Beast:
// 1 or more means the test reports at least what a plain client measures).
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "common/Processor.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "voip/src/BWMProtocol.h"
#include "voip/src/DPConnector.h"

namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Upload time for both clients, and sent to the service as the download time too, so every phase
// of every run lasts equally long.
constexpr uint32_t kPhaseMs = 2000;
// An odd count, so that the median is a value really measured: of three sorted figures, the one at
// index 1.
constexpr int kRounds = 3;

// Zero stands for "not measured": a run that fails or times out leaves its figures at 0.
struct Speeds {
  double upload = 0;    // bytes per second
  double download = 0;  // bytes per second
};

// The protocol of the test; its stream's end hands over what it measured.
class MeasuringProtocol : public gn::BWMProtocol {
 public:
  // Both settings are in place before the connector is handed the protocol. The batch size is a
  // parameter because main compares two of them.
  explicit MeasuringProtocol(uint32_t perDrain) : BWMProtocol(kUploadFlag | kDownloadFlag) {
    uploadMs = kPhaseMs;
    blocksPerDrain = perDrain;
  }
  // The base class handles the event first, so finish() judges the state it leaves behind.
  void onDisconnected(ASIO::IOStream* stream) override {
    BWMProtocol::onDisconnected(stream);
    finish();
  }
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override {
    BWMProtocol::onError(stream, op, error);
    finish();
  }
  std::promise<Speeds> done;

 private:
  void finish() {
    // A disconnect and an error may both be reported for one stream, and a second set_value on the
    // promise would throw.
    if (finished_) return;
    finished_ = true;
    Speeds s;
    // Speeds are taken only from an exchange that reached kDone; one cut short hands over zeros,
    // which still wakes the waiting ours().
    if (state() == kDone) s = {static_cast<double>(uploadSpeed()), static_cast<double>(downloadSpeed())};
    done.set_value(s);
  }
  bool finished_ = false;
};

// One whole run, blocking the calling thread. The connector is created, stopped and released in
// blocks posted to the processor; the result comes back through the protocol's promise.
Speeds ours(ASIO::Processor& processor, const std::string& gateway, uint32_t perDrain) {
  auto* protocol = new MeasuringProtocol(perDrain);
  std::future<Speeds> result = protocol->done.get_future();
  std::shared_ptr<gn::DPConnector> connector;
  processor.post([&] {
    connector = std::make_shared<gn::DPConnector>(processor, protocol, nullptr, nullptr, 4);
    connector->startViaGateway(gateway, 10);
  });
  // No result within 60 seconds counts as zero speeds, which pull the median down instead of
  // hanging the bench.
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
  const Speeds s = result.get();
  std::promise<void> released;
  processor.post([&] {
    connector->stop();
    connector.reset();
    released.set_value();
  });
  // The posted block refers to this function's locals, so the function may not return before it
  // has run.
  released.get_future().wait();
  return s;
}

Speeds beastClient(const std::string& host, const std::string& port, const std::string& path) {
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  websocket::stream<tcp::socket> ws(io);
  boost::asio::connect(ws.next_layer(), resolver.resolve(host, port));
  // Without this, Nagle's algorithm could hold back a short command until earlier data is
  // acknowledged, adding delay to the timings.
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.handshake(host + ":" + port, path + "bwm.gw");
  Speeds s;
  beast::flat_buffer buffer;
  // The text or binary mode stays set on the stream, so each command selects text again, and the
  // upload selects binary after START_SEND.
  auto text = [&](const std::string& command) {
    ws.text(true);
    ws.write(boost::asio::buffer(command));
  };
  auto read = [&]() {
    // ws.read appends to the buffer, so the previous message has to go first.
    buffer.clear();
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  };

  std::vector<uint8_t> block(gn::BWMProtocol::kBlockSize);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 255);
  text("START_SEND");
  // The deadline is checked only between blocking writes, so the last block may end a little after
  // it.
  const auto end = Clock::now() + std::chrono::milliseconds(kPhaseMs);
  ws.binary(true);
  while (Clock::now() < end) ws.write(boost::asio::buffer(block));
  text("STOP_SEND");
  const std::string stat = read();
  unsigned long long bytes = 0, ms = 0;
  // The speed rests on the server's own count and time, not on what was handed to the socket:
  // 400,000,000 bytes in 2,000 ms give 200,000,000 bytes per second. An unreadable reply or a zero
  // time leaves 0.
  if (std::sscanf(stat.c_str(), "UPLOAD_STAT %llu %llu", &bytes, &ms) == 2 && ms > 0)
    s.upload = static_cast<double>(bytes) * 1000.0 / static_cast<double>(ms);

  text("UPLOAD_REQUEST");
  if (read() != "START_SEND") return s;
  // Timed from the server's START_SEND, so the request's round trip is left out.
  const auto start = Clock::now();
  uint64_t received = 0;
  for (;;) {
    const std::string frame = read();
    // Only a text frame can end the download; binary data with the same bytes would be counted.
    // STOP_SEND itself adds nothing to the total.
    if (ws.got_text() && frame == "STOP_SEND") break;
    received += frame.size() + gn::BWMProtocol::kFrameOverhead;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.download = seconds > 0 ? static_cast<double>(received) / seconds : 0;
  ws.close(websocket::close_code::normal);
  return s;
}

// Takes a copy, so sorting leaves the caller's round order alone. With an even count it gives the
// upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  Utils::SOM::instance().createAll();
  Testing::LocalService service;
  service.start();
  std::ifstream in(service.urlsFile());
  const std::string urlsText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rapidjson::Document urls;
  urls.Parse(urlsText.c_str());
  const std::string gateway = urls["media_gateway"].GetString();  // ws://127.0.0.1:<port>/media/
  const std::string rest = gateway.substr(std::string("ws://").size());
  const std::string hostPort = rest.substr(0, rest.find('/'));
  const std::string host = hostPort.substr(0, hostPort.find(':'));
  const std::string port = hostPort.substr(hostPort.find(':') + 1);
  const std::string path = rest.substr(rest.find('/'));
  service.admin("POST", "/_admin/mediagw/bwm", "{\"download_ms\": " + std::to_string(kPhaseMs) + "}");

  ASIO::Processor processor("BWMBENCH");
  processor.start();
  processor.waitStarted();
  // A larger batch per drained queue shows what the pump's own size costs.
  constexpr uint32_t kLargeBatch = 256;
  std::vector<double> ourUp, ourDown, beastUp, beastDown, largeUp;
  // The three runs of a round follow one another and never overlap, so they don't compete for the
  // loopback, and a slow spell of the machine is likelier to touch all of them.
  for (int round = 0; round < kRounds; ++round) {
    const Speeds a = ours(processor, gateway, gn::BWMProtocol::kBlocksPerDrain);
    const Speeds b = beastClient(host, port, path);
    const Speeds c = ours(processor, gateway, kLargeBatch);
    ourUp.push_back(a.upload);
    ourDown.push_back(a.download);
    beastUp.push_back(b.upload);
    beastDown.push_back(b.download);
    largeUp.push_back(c.upload);
    std::printf("round %d: ours up %.1f MB/s down %.1f MB/s; Beast up %.1f MB/s down %.1f MB/s;"
                " ours with %u blocks per drain up %.1f MB/s\n",
                round + 1, a.upload / 1e6, a.download / 1e6, b.upload / 1e6, b.download / 1e6, kLargeBatch,
                c.upload / 1e6);
  }
  processor.stop(true);
  // Each median is taken on its own, so upload and download may come from different rounds, and
  // the ratios below are ratios of medians.
  const double ou = median(ourUp), od = median(ourDown), bu = median(beastUp), bd = median(beastDown);
  std::printf("\n%-10s %14s %14s %8s\n", "", "ours MB/s", "Beast MB/s", "ratio");
  std::printf("%-10s %14.1f %14.1f %8.2f\n", "upload", ou / 1e6, bu / 1e6, bu > 0 ? ou / bu : 0);
  std::printf("%-10s %14.1f %14.1f %8.2f\n", "download", od / 1e6, bd / 1e6, bd > 0 ? od / bd : 0);
  const double lu = median(largeUp);
  // Set against the same Beast upload median as the first row, so the two upload ratios can be
  // compared directly.
  std::printf("%-10s %14.1f %14.1f %8.2f   (%u blocks of 2,048 bytes per drained queue)\n", "upload", lu / 1e6,
              bu / 1e6, bu > 0 ? lu / bu : 0, kLargeBatch);
  std::printf("reported as kbit/s: upload %u, download %u (goal: ratio at least 1.0)\n",
              gn::BWMProtocol::toKbitPerSecond(static_cast<uint64_t>(ou)),
              gn::BWMProtocol::toKbitPerSecond(static_cast<uint64_t>(od)));
  service.stop();
  // The exit code tells only whether something was measured, not whether the goal was met. One
  // failed round of three still passes: 0, 180 and 200 have the median 180; two failed rounds give
  // 0 and exit code 1.
  return ou > 0 && od > 0 ? 0 : 1;
}
