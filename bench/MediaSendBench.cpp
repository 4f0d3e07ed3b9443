// The media send path: the transport's adapter, SRTP through the transport's
// encryption, the active channel and a media UDP socket to a loopback peer,
// beside a bare libsrtp2 protect plus send() loop with the same policy and
// packet on a plain connected socket, in the same run.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "BenchRatios.h"
#include "common/EventLoop.h"
#include "voip/mte/ARTPTransport.h"
#include "voip/mte/AUDPSocket.h"
#include "voip/mte/RTPAgent.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace gn::MTE;

const std::string kKeyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
const std::string kKeyB = "HRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEA";

// Builds a minimal RTP packet; size counts the 12-byte header, so 172 means 160 bytes of payload,
// and it must be at least 12. Byte 0 sets RTP version 2 without padding, extension or CSRC
// entries, and timestamp and SSRC are zeroed before byte 8 makes the SSRC 0x12000000. The sequence
// bytes keep the filler until setSequence writes them.
Bytes rtp(size_t size) {
  Bytes p(size, 0x5A);
  p[0] = 0x80;
  p[1] = 0;
  std::memset(&p[4], 0, 8);
  p[8] = 0x12;
  return p;
}

// RTP is big-endian, so the high byte goes first: 258 is stored as 1, 2.
void setSequence(Bytes& packet, uint16_t seq) {
  packet[2] = static_cast<uint8_t>(seq >> 8);
  packet[3] = static_cast<uint8_t>(seq);
}

// A loopback receiver that nobody reads: the kernel drops what overflows.
struct Peer {
  // The port in the zeroed address is 0, so bind picks a free one and getsockname is needed to
  // learn which.
  Peer() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    // Kept in host order; code that fills a sockaddr from it must apply htons again.
    port = ntohs(a.sin_port);
  }
  ~Peer() { ::close(fd); }
  int fd;
  uint16_t port;
};

struct NullAgent : RTPAgent {
  void onRTP(const uint8_t*, size_t) override {}
  void onRTCP(const uint8_t*, size_t) override {}
};

class UDPChannel : public ARTPChannel {
 public:
  explicit UDPChannel(Ref<AUDPSocket> socket) : ARTPChannel(80000, "UDP"), m_socket(std::move(socket)) {
    // No handshake runs here, so the channel declares itself established from the start.
    m_status = ESTABLISHED;
  }
  bool sendRTP(const uint8_t* d, size_t n) override { return m_socket->send(d, n); }
  bool sendRTCP(const uint8_t* d, size_t n) override { return m_socket->send(d, n); }
  bool sendRTPPing(const uint8_t* d, size_t n) override { return m_socket->send(d, n); }
  bool sendRTCPPing(const uint8_t* d, size_t n) override { return m_socket->send(d, n); }

 private:
  Ref<AUDPSocket> m_socket;
};

void BM_TransportSend(benchmark::State& state) {
  Peer peer;
  ASIO::EventLoop loop;
  NullAgent agent;
  auto socket = makeRef<AUDPSocket>(&loop);
  // The video send buffer, so that a full buffer does not fail sends.
  if (!socket->connect("127.0.0.1", peer.port, nullptr, false, false)) {
    state.SkipWithError("connect failed");
    return;
  }
  auto transport = makeRef<ARTPTransport>(&loop, nullptr, &agent, 1, 1);
  transport->addChannel(new UDPChannel(socket));
  transport->setEncryption(
      std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(kKeyA, 1), gn::CryptoSuites(kKeyB, 1)));
  transport->setState(ARTPTransport::PROBE);
  transport->selectActiveChannel(true);
  Bytes packet = rtp(static_cast<size_t>(state.range(0)));
  const PacketOptions options;
  // Starts at 0 and is incremented before use, so 60000 iterations send sequences 1 to 60000
  // without wrapping. Each repetition begins again with a new transport.
  uint16_t seq = 0;
  for (auto _ : state) {
    setSequence(packet, ++seq);
    benchmark::DoNotOptimize(transport->webrtcTransport()->SendRtp(packet.data(), packet.size(), options));
  }
  // Counts the plain RTP bytes, without what SRTP adds, as the bare loop does, so the two rates
  // compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
  // Failed sends do not stop the run; they only show up in this counter.
  state.counters["failed"] = transport->stats().rtpSentFail.load();
  transport->close();
  socket->close();
}

void BM_BareProtectAndSend(benchmark::State& state) {
  Peer peer;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int sendBuffer = 262144;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  const auto key = gn::CryptoSuites(kKeyA, 1).firstKey();
  // Room for the 16-byte AES-128 key followed by its 14-byte salt. The copy below takes its length
  // from the key, which must therefore not exceed 30 bytes.
  uint8_t keyBuffer[30];
  std::memcpy(keyBuffer, key.data(), key.size());
  srtp_policy_t policy{};
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  // Matches whatever SSRC is sent, so the policy need not repeat the one rtp() writes.
  policy.ssrc.type = ssrc_any_outbound;
  policy.key = keyBuffer;
  policy.window_size = 32767;
  policy.allow_repeat_tx = 1;
  srtp_t session = nullptr;
  srtp_create(&session, &policy);
  Bytes plain = rtp(static_cast<size_t>(state.range(0)));
  // srtp_protect appends a 10-byte tag in place, turning 1200 bytes into 1210, so a larger Arg
  // must still leave room here.
  uint8_t work[1500];
  uint16_t seq = 0;
  for (auto _ : state) {
    setSequence(plain, ++seq);
    // srtp_protect encrypts its buffer in place, so each round starts from a new copy; otherwise
    // it would encrypt the previous output again. The copy is part of the measured time.
    std::memcpy(work, plain.data(), plain.size());
    int length = static_cast<int>(plain.size());
    if (srtp_protect(session, work, &length) != srtp_err_status_ok) {
      state.SkipWithError("SRTP failed");
      break;
    }
    // With MSG_DONTWAIT a full send buffer returns an error instead of blocking the loop; the
    // result is not checked.
    benchmark::DoNotOptimize(::send(fd, work, static_cast<size_t>(length), MSG_DONTWAIT));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  srtp_dealloc(session);
  ::close(fd);
}

// 65,536 iterations keep the 16-bit sequence inside one rollover.
BENCHMARK(BM_TransportSend)->Arg(172)->Arg(1200)->Iterations(60000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareProtectAndSend)->Arg(172)->Arg(1200)->Iterations(60000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // libsrtp must be initialised before either benchmark creates a session.
  srtp_init();
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("transport send", "bare protect+send");
  // The names must match the registered functions and their Arg values, so a change there has to
  // be repeated here.
  reporter.printRatio("60000 RTP packets, 172 B", "BM_TransportSend/172",
                      "BM_BareProtectAndSend/172");
  reporter.printRatio("60000 RTP packets, 1200 B", "BM_TransportSend/1200",
                      "BM_BareProtectAndSend/1200");
  return 0;
}
