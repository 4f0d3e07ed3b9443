// A type-1 data-protocol stream of 1 MiB units (three P2PStrmData packets
// each: a packet may not exceed 524,288 bytes) from a publisher through the
// local service's system proxy to a subscriber, beside a plain Boost.Asio TCP
// echo moving the same units on loopback in the same run. Prints MB/s of
// both, their ratio (goal: at least 1.0), and the CPU per MiB of this
// process (both sessions) and of the service's relay, beside the echo's.
//
// The same stream over the two members' own peer-to-peer link (one network)
// is timed too, against the same echo (goal: at least 1.0).
//
// The stream then runs twice more with both members' proxy links made by the
// data-protocol connector: pinned with StartTLS (TLS to the proxy), and
// through the media gateway's tcp.gw tunnel (ws); each is printed as a ratio
// to the direct run.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <rapidjson/document.h>

#include "TestCertificates.h"
#include "common/ClientConnection.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "common/SSLEngine.h"
#include "libdp/Packets.h"
#include "libnode/CnfManager.h"
#include "libnode/IEventListener.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"
#include "libnode/Stream.h"
#include "libnode/TestSDM.h"
#include "libnode/tests/DPAdmin.h"
#include "libnode/NetworkManager.h"
#include "localservice/LocalService.h"
#include "voip/src/DPConnector.h"
#include "qrv_test/Eventually.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kUnit = 1 << 20;
constexpr uint32_t kUnits = 64;
constexpr uint32_t kPartsPerUnit = 3;
// The media gateway takes WebSocket frames of at most 64 KiB and the tunnel
// sends each packet as one frame: the runs that compare the connector's
// transports cut units into packets below that.
constexpr uint32_t kTunnelPartsPerUnit = 17;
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
  return qrv_test::eventually(condition, std::chrono::seconds(seconds), std::chrono::microseconds(pollUs));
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

// Makes the proxy links with the connector (kind 2): pinned to the proxy's
// announced fingerprint when there is no gateway URL, else through the
// gateway (with ZV_FORCE_USE_GW set by the caller). The server link is plain.
class ConnectorManager : public DP::NetworkManager {
 public:
  explicit ConnectorManager(std::string gatewayUrl) : m_gatewayUrl(std::move(gatewayUrl)) {}
  uint32_t getLocalIp(ASIO::IOStream*) override { return 0x7F000001; }
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string& text1,
                                                   const std::string&, uint32_t timeout, uint32_t mode,
                                                   ASIO::EventLoop& loop, Protocols::IProtocol* protocol) override {
    if (mode != DP::NetworkManager::kSystemProxy) {
      auto plain = std::make_shared<ASIO::ClientConnection>(loop, protocol, "ClientConnection");
      plain->connect(host, port, timeout);
      return plain;
    }
    auto connector = std::make_shared<gn::DPConnector>(loop, protocol, nullptr, nullptr, 2);
    connector->start(host, port, timeout, "", 0, text1, "", m_gatewayUrl, "");
    return connector;
  }

 private:
  std::string m_gatewayUrl;
};

struct Member {
  Member(const std::string& name, const Testing::LocalService& service, DP::NetworkManager* manager)
      : processor("DPBENCH") {
    processor.start();
    session = DP::getSession(name, &processor, manager);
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

// peerLink: the two members are of one network, link to each other and the
// subscriber takes the stream from the publisher; otherwise each is in a
// network of its own and the stream goes through the proxy.
Figures throughProxy(const Testing::LocalService& service, DP::NetworkManager* manager,
                     uint32_t partsPerUnit = kPartsPerUnit, bool peerLink = false) {
  Figures f;
  node_test::DPAdmin admin(service);
  admin.post("script", peerLink ? R"({"next_did": 101})" : R"({"next_did": 101, "net_id": {"101": 1101, "102": 1102}})");
  Member a("dp://bench-a/", service, manager), b("dp://bench-b/", service, manager);
  if (!waitUntil([&] { return a.listener.lastState == 3 && b.listener.lastState == 3; })) return f;
  a.session->join2Conference("bench");
  waitUntil([&] { return a.listener.joined.load(); });
  b.session->join2Conference("bench");
  waitUntil([&] { return b.listener.joined.load(); });
  a.session->startStream(1, 1, "bench");
  const uint32_t bDid = b.session->getMyNodeId();
  const uint32_t seeder = peerLink ? a.session->getMyNodeId() : kProxyDid;
  const bool linked = waitUntil([&] {
    auto s = admin.state();
    if (s["streams"].Empty()) return false;
    const auto& tree = s["streams"][0]["tree"];
    const std::string key = std::to_string(bDid);
    return tree.HasMember(key.c_str()) && tree[key.c_str()]["sn"].GetUint() == seeder;
  });
  if (!linked) return f;
  RefObj::Ptr publisher = a.stream();
  RefObj::Ptr subscriber = b.stream();
  auto& sdm = static_cast<DP::CTestSDM&>(subscriber.as<DP::Stream>()->sdm());

  std::vector<uint8_t> unit(kUnit, 0x5A);
  const uint32_t part = (kUnit + partsPerUnit - 1) / partsPerUnit;
  std::atomic<uint32_t> unitsRead{0};
  const double cpu0 = processCpuSeconds();
  const double svc0 = cpuSecondsOf(service.pid());
  const auto t0 = Clock::now();
  std::thread reader([&] {
    uint64_t bytes = 0;
    for (uint32_t got = 0; got < kUnits * partsPerUnit;) {
      DP::Packets::P2PStrmData* packet = sdm.pop(30000);
      if (!packet) break;
      bytes += packet->payloadSize();
      packet->release();
      ++got;
      if (got % partsPerUnit == 0) unitsRead = got / partsPerUnit;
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

// The service with a certificate for the proxy's StartTLS; the URL of its
// media gateway.
struct Service {
  Service()
      : service(Testing::LocalServiceOptions{{"--dp-cert", TestCertificates::certFile(TestCertificates::Valid),
                                              "--dp-key", TestCertificates::keyFile(TestCertificates::Valid)}}) {
    service.start();
    std::ifstream in(service.urlsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document urls;
    urls.Parse(text.c_str());
    gateway = urls["media_gateway"].GetString();
  }
  ~Service() { service.stop(); }
  Testing::LocalService service;
  std::string gateway;
};

void printRun(const char* label, const Figures& f, double mib) {
  std::printf("%-33s %8.1f MB/s  client CPU %.2f ms/MiB  service CPU %.2f ms/MiB\n", label,
              mib * 1.048576 / f.seconds, f.clientCpu * 1000 / mib, f.serviceCpu * 1000 / mib);
}

}  // namespace

int main() {
  Utils::SOM::instance().createAll();
  SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
  Figures proxy, peer, direct, tls, gateway;
  {
    Service s;
    proxy = throughProxy(s.service, nullptr);
  }
  {
    Service s;
    peer = throughProxy(s.service, nullptr, kPartsPerUnit, true);
  }
  {
    Service s;
    direct = throughProxy(s.service, nullptr, kTunnelPartsPerUnit);
  }
  {
    Service s;
    ConnectorManager pinned("");
    tls = throughProxy(s.service, &pinned, kTunnelPartsPerUnit);
  }
  {
    Service s;
    setenv("ZV_FORCE_USE_GW", "YES", 1);
    ConnectorManager tunnel(s.gateway);
    gateway = throughProxy(s.service, &tunnel, kTunnelPartsPerUnit);
    unsetenv("ZV_FORCE_USE_GW");
  }
  const Figures echo = throughEcho();

  const double mib = kUnits;
  if (proxy.seconds <= 0 || echo.seconds <= 0) {
    std::printf("a run did not finish (proxy %.3f s, echo %.3f s)\n", proxy.seconds, echo.seconds);
    return 1;
  }
  const double proxyRate = mib * 1.048576 / proxy.seconds;
  const double echoRate = mib * 1.048576 / echo.seconds;
  std::printf("%u units of 1 MiB, %u packets each\n", kUnits, kPartsPerUnit);
  printRun("stream through the system proxy:", proxy, mib);
  std::printf("plain TCP echo on loopback:        %8.1f MB/s  client CPU %.2f ms/MiB\n", echoRate,
              echo.clientCpu * 1000 / mib);
  std::printf("ratio stream / echo: %.2f (goal at least 1.0)\n", proxyRate / echoRate);
  if (peer.seconds > 0) {
    printRun("stream over the members' own link:", peer, mib);
    std::printf("ratio direct link / echo: %.2f (goal at least 1.0)\n", mib * 1.048576 / peer.seconds / echoRate);
  } else {
    std::printf("the run over the members' own link did not finish\n");
  }
  if (proxy.serviceCpu >= proxy.seconds * 0.9)
    std::printf("the service's relay ran at 100 %% CPU: it holds the stream back, not the client\n");
  std::printf("\nThe proxy links made by the connector, %u packets a unit:\n", kTunnelPartsPerUnit);
  if (direct.seconds <= 0) {
    std::printf("the direct run did not finish\n");
    return 1;
  }
  printRun("  direct:", direct, mib);
  for (const auto& [label, f] : {std::pair<const char*, const Figures&>{"  the proxy links by StartTLS:", tls},
                                 std::pair<const char*, const Figures&>{"  the proxy links by tcp.gw (ws):", gateway}}) {
    if (f.seconds <= 0) {
      std::printf("%s did not finish\n", label);
      continue;
    }
    printRun(label, f, mib);
    std::printf("    ratio to the direct run: %.2f\n", direct.seconds / f.seconds);
  }
  return 0;
}
