// A login to a ready chat client with a roster of 10,000 users (the local
// service's fixture account 9000): from the root's start to its onReady
// (connection, upgrade, login, the roster through the listener and the
// main persona's resolver to the users list, session readiness), beside a
// bare Boost.Asio client in the same run that makes the same upgrade and
// login and reads until the same session-ready packet. Goal: at most 2
// times the bare client's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchRatios.h"
#include "TwoLoops.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/DefaultResolver.h"

namespace {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const char* const kLogin = "9000";
const char* const kPassword = "roster-fixture-password";
constexpr size_t kRoster = 10000;

Testing::LocalService* g_service = nullptr;

uint32_t u32At(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The client root on its two loops, made and logged in once per iteration.
void BM_ClientLoginToReady(benchmark::State& state) {
  size_t rosterSeen = 0;
  for (auto _ : state) {
    auto loops = std::make_unique<ucc_ui_test::TwoLoops>(
        0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
    UCC::ConnectionInfo info;
    info.serverUrl = g_service->chatUrl();
    info.login = kLogin;
    info.password = kPassword;
    const auto start = Clock::now();
    loops->loop.post([&] { loops->client->start(info, false); });
    const auto deadline = start + std::chrono::seconds(120);
    while (loops->client->readyCount.load() == 0) {
      if (Clock::now() > deadline)
        return state.SkipWithError("not ready");
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Outside the timing: the roster's users and the own user all reach the
    // users list.
    const auto until = Clock::now() + std::chrono::seconds(60);
    do {
      loops->loop.call([&] { rosterSeen = loops->client->mainPersona()->usersList()->regularCount(); });
    } while (rosterSeen < kRoster + 1 && Clock::now() < until);
    loops.reset();
    if (rosterSeen != kRoster + 1)
      return state.SkipWithError(("roster users on the UI side: " + std::to_string(rosterSeen)).c_str());
  }
}

// The same upgrade and login with blocking calls, reading until the
// session-ready ObjectInfo (2, 5) on channel 0 that follows the final Ok.
bool bareLogin(size_t& rosterPackets) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  const std::string url = g_service->chatUrl();
  const auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  socket.set_option(tcp::no_delay(true));
  const std::string upgrade =
      "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: 127.0.0.1\r\n"
      "Sec-WebSocket-Key: cXJ2LWNoYXQtY2xpZW50IQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(upgrade));
  boost::asio::streambuf head;
  boost::asio::read_until(socket, head, "\r\n\r\n");
  std::string got(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
  got = got.substr(got.find("\r\n\r\n") + 4);

  auto str = [](uint32_t key, const std::string& s) {
    std::string out(4, '\0');
    const uint32_t k = 1u << 24 | key;
    std::memcpy(out.data(), &k, 4);
    return out + static_cast<char>(s.size()) + s;
  };
  std::string body(8, '\0');
  const uint32_t word = 0x0001000D;
  std::memcpy(body.data(), &word, 4);
  body += str(6, kLogin) + str(7, kPassword) + str(96, "WIN_0.99.0");
  std::string login(16, '\0');
  const uint32_t words[4] = {static_cast<uint32_t>(16 + body.size()), 0, 5, 1};
  std::memcpy(login.data(), words, 16);
  boost::asio::write(socket, boost::asio::buffer(login + body));

  size_t at = 0;
  bool final = false;
  rosterPackets = 0;
  for (;;) {
    while (got.size() - at >= 16 && got.size() - at >= u32At(got, at)) {
      const size_t p = at;
      at += u32At(got, p);
      const uint32_t flags = u32At(got, p + 4), type = u32At(got, p + 8);
      if (type == 10)
        ++rosterPackets;
      if (type == 1 && (flags & 2))
        final = true;
      if (final && type == 36 && (flags >> 24) == 0 && u32At(got, p + 16) == (5u << 16 | 2u))
        return true;
    }
    char buffer[65536];
    boost::system::error_code ec;
    const size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
    if (ec)
      return false;
    got.append(buffer, n);
  }
}

void BM_BareAsioLogin(benchmark::State& state) {
  size_t rosterPackets = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!bareLogin(rosterPackets))
      return state.SkipWithError("no session-ready packet");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (rosterPackets == 0)
    state.SkipWithError("no roster before the session");
}

BENCHMARK(BM_ClientLoginToReady)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareAsioLogin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  Utils::SOM::instance().createAll();
  char folder[] = "/tmp/qrv_chat_login_bench_XXXXXX";
  if (!mkdtemp(folder))
    return 1;
  const std::filesystem::path stateDir = folder;
  auto service = std::make_unique<Testing::LocalService>();
  service->useStateDir(stateDir);
  service->start();
  g_service = service.get();

  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("client", "bare asio");
  reporter.printRatio("login to ready, 10,000 roster users", "BM_ClientLoginToReady", "BM_BareAsioLogin");
  std::printf("goal: the client at most 2 times the bare client's time (a ratio of at least 0.50x)\n");

  service->stop();
  service.reset();
  std::filesystem::remove_all(stateDir);
  return 0;
}
