// 1,000 analytics events through the dispatcher (post, a delivery pass every
// millisecond, the GELF back-end's body and one HTTP request each) to a
// Boost.Beast sink on loopback, beside the same bodies built with
// RapidJSON's Writer and sent by a plain synchronous Beast client to the same
// sink, in one run. Both make one connection per event (the sink closes each
// after its reply). Prints the process CPU time per event without the sink's
// thread (median of 5 runs each), their ratio (goal: at most 1.0), and the
// UI thread's time per post.
#include <pthread.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "analytics/Analytics.h"
#include "common/Processor.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kEvents = 1000;
constexpr int kRuns = 5;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Answers every request with 200 and an empty body, one request per
// connection, on a thread of its own; counts what it received.
class Sink {
 public:
  Sink() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
    while (!clockReady_) std::this_thread::yield();
  }
  ~Sink() {
    stop_ = true;
    // Wakes the accept.
    try {
      asio::io_context io;
      tcp::socket s(io);
      s.connect(acceptor_.local_endpoint());
    } catch (...) {
    }
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  int received() const { return received_; }
  double cpu() const { return cpuSeconds(clock_); }

 private:
  void serve() {
    pthread_getcpuclockid(pthread_self(), &clock_);
    clockReady_ = true;
    while (!stop_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) continue;
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) continue;
      ++received_;
      http::response<http::empty_body> response{http::status::ok, request.version()};
      response.keep_alive(false);
      response.content_length(0);
      http::write(socket, response, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> clockReady_{false};
  std::atomic<int> received_{0};
  clockid_t clock_{};
};

const tb::Analytics::Attributes kContext{{"session_id", "7d3c2a10-5b7e-4f3a-9c21-0e4b8f6a1d22"},
                                         {"short_message", "qrv desktop event"}};

tb::Analytics::Event eventNumber(int i) {
  return tb::Analytics::Event({{"action", "mic_toggle"},
                               {"category", "enter_meeting"},
                               {"client", "desktop"},
                               {"label", i % 2 ? "mute" : "unmute"},
                               {"service", "qrv"},
                               {"subscription_id", "sub-" + std::to_string(i)},
                               {"value", ""}});
}

struct Figures {
  double cpuPerEvent = 0;   // seconds
  double wholePerEvent = 0; // seconds, the sink's thread included
  double postCpu = 0;       // seconds per post, on the posting thread
  double postWall = 0;      // seconds per post
};

Figures runOurs(Sink& sink) {
  ASIO::Processor worker("ANALYTICS");
  worker.start();
  Figures f;
  {
    tb::Analytics::Dispatcher dispatcher(std::chrono::milliseconds(1));
    dispatcher.init(&worker, {{0, {"http://127.0.0.1:" + std::to_string(sink.port()), "", ""}}});
    dispatcher.setContext(kContext);
    std::vector<tb::Analytics::Event> events;
    for (int i = 0; i < kEvents; ++i) events.push_back(eventNumber(i));
    std::atomic<int> done{0};
    const auto handlers = tb::Analytics::handlersFor([&](bool) {
      if (++done == kEvents) done.notify_one();
    });
    const int before = sink.received();
    const double cpu0 = processCpu(), sink0 = sink.cpu();
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    for (const auto& e : events) dispatcher.post(0, e, handlers);
    const auto wall1 = std::chrono::steady_clock::now();
    const double thread1 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // Blocks without waking until the last completion, so that the wait adds
    // no CPU time of its own to the dispatcher's figure.
    for (int seen = done.load(); seen < kEvents; seen = done.load()) done.wait(seen);
    const double cpu1 = processCpu(), sink1 = sink.cpu();
    if (sink.received() - before != kEvents) std::fprintf(stderr, "ours: the sink got %d\n", sink.received() - before);
    f.cpuPerEvent = ((cpu1 - cpu0) - (sink1 - sink0)) / kEvents;
    f.wholePerEvent = (cpu1 - cpu0) / kEvents;
    f.postCpu = (thread1 - thread0) / kEvents;
    f.postWall = std::chrono::duration<double>(wall1 - wall0).count() / kEvents;
  }
  worker.stop(true);
  return f;
}

std::string rapidJsonBody(const tb::Analytics::Event& event) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto* source : {&kContext, &event.attributes})
    for (const auto& [name, value] : *source) {
      if (value.empty()) continue;
      writer.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
      writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

Figures runReference(Sink& sink) {
  Figures f;
  std::vector<tb::Analytics::Event> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(eventNumber(i));
  asio::io_context io;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), sink.port());
  const std::string host = "127.0.0.1:" + std::to_string(sink.port());
  const int before = sink.received();
  const double cpu0 = processCpu(), sink0 = sink.cpu();
  for (const auto& e : events) {
    http::request<http::string_body> request{http::verb::post, "/gelf", 11};
    request.set(http::field::host, host);
    request.set(http::field::content_type, "application/json");
    request.body() = rapidJsonBody(e);
    request.prepare_payload();
    tcp::socket socket(io);
    socket.connect(endpoint);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::empty_body> response;
    http::read(socket, buffer, response);
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
  const double cpu1 = processCpu(), sink1 = sink.cpu();
  if (sink.received() - before != kEvents) std::fprintf(stderr, "reference: the sink got %d\n", sink.received() - before);
  f.cpuPerEvent = ((cpu1 - cpu0) - (sink1 - sink0)) / kEvents;
  f.wholePerEvent = (cpu1 - cpu0) / kEvents;
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  Sink sink;
  std::vector<double> ours, reference, oursWhole, referenceWhole, postCpu, postWall;
  for (int run = 0; run < kRuns; ++run) {
    const Figures a = runOurs(sink);
    const Figures b = runReference(sink);
    ours.push_back(a.cpuPerEvent);
    reference.push_back(b.cpuPerEvent);
    oursWhole.push_back(a.wholePerEvent);
    referenceWhole.push_back(b.wholePerEvent);
    postCpu.push_back(a.postCpu);
    postWall.push_back(a.postWall);
    std::printf("run %d: ours %.1f us/event, reference %.1f us/event\n", run + 1, a.cpuPerEvent * 1e6,
                b.cpuPerEvent * 1e6);
  }
  const double o = median(ours), r = median(reference);
  std::printf("\n%d events per run, medians of %d runs (process CPU without the sink's thread):\n", kEvents, kRuns);
  std::printf("  dispatcher, GELF body, HTTP request : %8.1f us CPU per event\n", o * 1e6);
  std::printf("  RapidJSON Writer, plain Beast client: %8.1f us CPU per event\n", r * 1e6);
  std::printf("  ratio ours / reference              : %8.2f (goal: at most 1.0)\n", o / r);
  // Loopback charges much of a receiver's packet work to the sender's
  // thread, so the split between client and sink depends on who sends when;
  // the whole exchange shows what the split hides.
  std::printf("  whole exchange, the sink included   : %8.1f us against %.1f us (ratio %.2f)\n",
              median(oursWhole) * 1e6, median(referenceWhole) * 1e6, median(oursWhole) / median(referenceWhole));
  std::printf("  UI thread per post                  : %8.2f us CPU, %.2f us wall\n", median(postCpu) * 1e6,
              median(postWall) * 1e6);
  return 0;
}
