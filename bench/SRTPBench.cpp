// SRTP protection of one packet and its unprotection on the far side,
// through gn::MediaEncryption beside a bare libsrtp2 protect/unprotect loop
// with the same policy, for a voice-sized (172 B) and a video-sized
// (1,200 B) RTP packet.
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kKeyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
const std::string kKeyB = "HRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEA";

gn::CryptoSuites keys(const std::string& text) { return gn::CryptoSuites(text, 1); }

// The sequence number goes in high byte first, as RTP has it: 258 becomes 0x01 0x02. The loops
// need a new one for each packet, as SRTP's replay check refuses a repeated number.
void setSequence(Bytes& packet, uint16_t seq) {
  packet[2] = static_cast<uint8_t>(seq >> 8);
  packet[3] = static_cast<uint8_t>(seq);
}

// Builds a version 2 packet with no extension and payload type 0, so size must be at least the 12
// header bytes. Timestamp and SSRC are zeroed, then byte 8 makes the SSRC 0x12000000; setSequence
// fills bytes 2 and 3 later.
Bytes rtp(size_t size) {
  Bytes p(size, 0x5A);
  p[0] = 0x80;
  p[1] = 0;
  std::memset(&p[4], 0, 8);
  p[8] = 0x12;
  return p;
}

void BM_MediaEncryption(benchmark::State& state) {
  gn::MediaEncryption sender(keys(kKeyA), keys(kKeyB));
  // The keys are swapped against the sender's, so that what one side seals the other can open.
  gn::MediaEncryption receiver(keys(kKeyB), keys(kKeyA));
  Bytes plain = rtp(static_cast<size_t>(state.range(0)));
  Bytes sealed(plain.size() + gn::MediaEncryption::kMaxTrailer);
  Bytes opened(sealed.size());
  uint16_t seq = 0;
  for (auto _ : state) {
    setSequence(plain, ++seq);
    // Both lengths restart at full capacity on every pass; decrypt then takes sealedLength as
    // encrypt left it.
    size_t sealedLength = sealed.size();
    size_t openedLength = opened.size();
    if (!sender.encrypt(plain.data(), plain.size(), sealed.data(), sealedLength, false) ||
        !receiver.decrypt(sealed.data(), sealedLength, opened.data(), openedLength, false)) {
      state.SkipWithError("SRTP failed");
      break;
    }
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// keyBuffer must hold the 30 bytes of an AES-128 master key and salt. The caller owns the returned
// session and releases it with srtp_dealloc.
srtp_t session(const std::string& keyText, uint8_t* keyBuffer, bool outbound) {
  const auto key = keys(keyText).firstKey();
  std::memcpy(keyBuffer, key.data(), key.size());
  srtp_policy_t policy{};
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = keyBuffer;
  // The largest replay window libsrtp2 accepts.
  policy.window_size = 32767;
  policy.allow_repeat_tx = 1;
  srtp_t s = nullptr;
  srtp_create(&s, &policy);
  return s;
}

void BM_BareLibsrtp(benchmark::State& state) {
  uint8_t keyOut[30], keyIn[30];
  srtp_t out = session(kKeyA, keyOut, true);
  // Same key as the outbound session, because both handle one direction of traffic.
  srtp_t in = session(kKeyA, keyIn, false);
  Bytes plain = rtp(static_cast<size_t>(state.range(0)));
  Bytes work(plain.size() + SRTP_MAX_TRAILER_LEN);
  uint16_t seq = 0;
  for (auto _ : state) {
    setSequence(plain, ++seq);
    // libsrtp works in place, so the plain packet is copied in again each pass, within the timing.
    // Protecting appends a 10-byte tag and unprotecting removes it: length goes 172, 182, 172.
    std::memcpy(work.data(), plain.data(), plain.size());
    int length = static_cast<int>(plain.size());
    if (srtp_protect(out, work.data(), &length) != srtp_err_status_ok ||
        srtp_unprotect(in, work.data(), &length) != srtp_err_status_ok) {
      state.SkipWithError("SRTP failed");
      break;
    }
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  srtp_dealloc(out);
  srtp_dealloc(in);
}

// 65,536 iterations keep the 16-bit sequence inside one rollover.
BENCHMARK(BM_MediaEncryption)->Arg(172)->Arg(1200)->Iterations(60000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLibsrtp)->Arg(172)->Arg(1200)->Iterations(60000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // libsrtp must be initialised before a benchmark creates its first session.
  srtp_init();
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("MediaEncryption", "bare libsrtp2");
  // The names join a registered function and its Arg, so a new packet size needs both.
  reporter.printRatio("protect + unprotect, 172 B", "BM_MediaEncryption/172",
                      "BM_BareLibsrtp/172");
  reporter.printRatio("protect + unprotect, 1200 B", "BM_MediaEncryption/1200",
                      "BM_BareLibsrtp/1200");
  return 0;
}
