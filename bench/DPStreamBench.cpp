// A type-1 data-protocol stream of 1 MiB units (three P2PStrmData packets
// each: a packet may not exceed 524,288 bytes) from a publisher through the
// local service's system proxy to a subscriber, beside a plain Boost.Asio TCP
// echo moving the same units on loopback in the same run. Prints MB/s of
// both, their ratio (goal: at least 1.0), and the CPU per MiB of this
// process (both sessions) and of the service's relay, beside the echo's.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "common/Processor.h"
#include "common/SOM.h"
#include "libdp/Packets.h"
#include "libnode/CnfManager.h"
#include "libnode/IEventListener.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"
#include "libnode/Stream.h"
#include "libnode/TestSDM.h"
#include "libnode/tests/DPAdmin.h"
#include "localservice/LocalService.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kUnit = 1 << 20;
constexpr uint32_t kUnits = 64;
constexpr uint32_t kPartsPerUnit = 3;
constexpr uint32_t kWindowUnits = 8;
constexpr uint32_t kProxyDid = 0xFFFF0001;

class Listener : public DP::IEventListener {
 public:
  void detstroyEventListener() override {}
  void onSrvConnectionChanged(uint32_t state) override { lastState = state; }
  void onCnfJoined(uint32_t) override { joined = true; }
  void onCnfKicked(uint32_t) override {}
  void onCnfDeclined(const char*, const char*) override {}
  void onAddNewNode(uint32_t, uint32_t) override {}
  void onGetNodeInfo(uint32_t, uint32_t) override {}
  void onNodeLeave(uint32_t, uint32_t) override {}
  void onNodeData(uint32_t, RefObj::Ptr&) override {}
  void onDCNodeData(const Utils::StrRef&, const void*, uint32_t) override {}
  void onStrmStarted(uint32_t, uint32_t) override { started = true; }
  void onStrmJoined(uint32_t, uint32_t) override {}
  void onStrmData(uint32_t, uint32_t) override {}
  void onStrmRData(uint32_t, uint32_t) override {}
  void onStrmStoped(uint32_t, uint32_t) override {}
  void onStrmDeclined(uint32_t, const char*, const char*) override {}
  std::atomic<uint32_t> lastState{0};
  std::atomic<bool> joined{false};
  std::atomic<bool> started{false};
};

// Polls every pollUs microseconds: short for the publisher's window, so that
// the wait itself does not cap the rate.
template <class Condition>
bool waitUntil(Condition condition, int seconds = 30, int pollUs = 10000) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
  }
  return true;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
  double seconds = 0;
  double clientCpu = 0;
  double serviceCpu = 0;
};

struct Member {
  Member(const std::string& name, const Testing::LocalService& service) : processor("DPBENCH") {
    processor.start();
    session = DP::getSession(name, &processor, nullptr);
    session->start(&listener);
    session->connectToServer(service.dpServerAddress(), service.dpServerPort(), nullptr, 15);
  }
  ~Member() {
    DP::releaseSession(session, true);
    processor.stop(true);
  }
  RefObj::Ptr stream() { return static_cast<DP::SessionImpl*>(session)->cnfManager().getStream(1, 1); }
  ASIO::Processor processor;
  Listener listener;
  DP::Session* session;
};

Figures throughProxy(const Testing::LocalService& service) {
  Figures f;
  node_test::DPAdmin admin(Testing::LocalService::portOf(service.webApiUrl()));
  Member a("dp://bench-a/", service), b("dp://bench-b/", service);
  if (!waitUntil([&] { return a.listener.lastState == 3 && b.listener.lastState == 3; })) return f;
  a.session->join2Conference("bench");
  waitUntil([&] { return a.listener.joined.load(); });
  b.session->join2Conference("bench");
  waitUntil([&] { return b.listener.joined.load(); });
  a.session->startStream(1, 1, "bench");
  const uint32_t bDid = b.session->getMyNodeId();
  const bool linked = waitUntil([&] {
    auto s = admin.state();
    if (s["streams"].Empty()) return false;
    const auto& tree = s["streams"][0]["tree"];
    const std::string key = std::to_string(bDid);
    return tree.HasMember(key.c_str()) && tree[key.c_str()]["sn"].GetUint() == kProxyDid;
  });
  if (!linked) return f;
  RefObj::Ptr publisher = a.stream();
  RefObj::Ptr subscriber = b.stream();
  auto& sdm = static_cast<DP::CTestSDM&>(subscriber.as<DP::Stream>()->sdm());

  std::vector<uint8_t> unit(kUnit, 0x5A);
  const uint32_t part = (kUnit + kPartsPerUnit - 1) / kPartsPerUnit;
  std::atomic<uint32_t> unitsRead{0};
  const double cpu0 = processCpuSeconds();
  const double svc0 = cpuSecondsOf(service.pid());
  const auto t0 = Clock::now();
  std::thread reader([&] {
    uint64_t bytes = 0;
    for (uint32_t got = 0; got < kUnits * kPartsPerUnit;) {
      DP::Packets::P2PStrmData* packet = sdm.pop(30000);
      if (!packet) break;
      bytes += packet->payloadSize();
      packet->release();
      ++got;
      if (got % kPartsPerUnit == 0) unitsRead = got / kPartsPerUnit;
    }
    (void)bytes;
  });
  uint32_t index = 0;
  for (uint32_t u = 0; u < kUnits; ++u) {
    if (!waitUntil([&] { return u < unitsRead + kWindowUnits; }, 30, 50)) break;
    for (uint32_t offset = 0; offset < kUnit; offset += part) {
      const uint32_t size = std::min(part, kUnit - offset);
      auto* packet = new DP::Packets::P2PStrmData(size, unit.data() + offset);
      packet->setConferenceId(1);
      packet->setStreamId(1);
      packet->setDataIndex(++index);
      publisher.as<DP::Stream>()->publish(packet);
    }
  }
  reader.join();
  if (unitsRead == kUnits) {
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.clientCpu = processCpuSeconds() - cpu0;
    f.serviceCpu = cpuSecondsOf(service.pid()) - svc0;
  }
  a.session->stopStream(1, 1);
  return f;
}

// The same units through a loopback TCP echo: a writer, the echo and a
// reader, all in this process.
Figures throughEcho() {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  Figures f;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::thread echo([&] {
    tcp::socket peer = acceptor.accept();
    std::vector<uint8_t> buffer(1 << 16);
    boost::system::error_code ec;
    for (;;) {
      const size_t n = peer.read_some(asio::buffer(buffer), ec);
      if (ec) break;
      asio::write(peer, asio::buffer(buffer.data(), n), ec);
      if (ec) break;
    }
  });
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  client.set_option(tcp::no_delay(true));
  std::vector<uint8_t> unit(kUnit, 0x5A);
  const double cpu0 = processCpuSeconds();
  const auto t0 = Clock::now();
  std::thread reader([&] {
    std::vector<uint8_t> in(kUnit);
    for (uint32_t u = 0; u < kUnits; ++u) asio::read(client, asio::buffer(in));
  });
  for (uint32_t u = 0; u < kUnits; ++u) asio::write(client, asio::buffer(unit));
  reader.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.clientCpu = processCpuSeconds() - cpu0;
  client.shutdown(tcp::socket::shutdown_both);
  client.close();
  echo.join();
  return f;
}

}  // namespace

int main() {
  Utils::SOM::instance().createAll();
  Testing::LocalService service;
  service.start();
  const Figures proxy = throughProxy(service);
  const Figures echo = throughEcho();
  service.stop();

  const double mib = kUnits;
  if (proxy.seconds <= 0 || echo.seconds <= 0) {
    std::printf("a run did not finish (proxy %.3f s, echo %.3f s)\n", proxy.seconds, echo.seconds);
    return 1;
  }
  const double proxyRate = mib * 1.048576 / proxy.seconds;
  const double echoRate = mib * 1.048576 / echo.seconds;
  std::printf("%u units of 1 MiB, %u packets each\n", kUnits, kPartsPerUnit);
  std::printf("stream through the system proxy: %8.1f MB/s  client CPU %.2f ms/MiB  service CPU %.2f ms/MiB\n",
              proxyRate, proxy.clientCpu * 1000 / mib, proxy.serviceCpu * 1000 / mib);
  std::printf("plain TCP echo on loopback:      %8.1f MB/s  client CPU %.2f ms/MiB\n", echoRate,
              echo.clientCpu * 1000 / mib);
  std::printf("ratio stream / echo: %.2f (goal at least 1.0)\n", proxyRate / echoRate);
  if (proxy.serviceCpu >= proxy.seconds * 0.9)
    std::printf("the service's relay ran at 100 %% CPU: it holds the stream back, not the client\n");
  return 0;
}
