// The local service's audio mix for a conference room of 3, 8 and 32 legs
// that all speak, beside a bare libopus mix loop with the same library and
// the same work: each 20 ms every leg's packet decoded (48 kHz mono), the
// frames summed, each leg's mix (the sum without its own frame) clipped to
// 16 bits and encoded (32 kbit/s). The bridge's side (bench/
// AudioMixBridgeLoad.py) also unprotects each packet it is handed and
// protects what it sends, and runs in the service's Python; its figure is
// the processor time of that process's ticks alone.
//
// Prints, per room size, the processor time per leg and 20 ms tick, as a
// share of one core (what one leg of such a room costs the machine), for
// the bridge and for the bare loop, and their ratio.
#include <opus.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 960;
constexpr int kTicks = 500;  // 10 s of audio

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct EncoderFree {
  void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};
struct DecoderFree {
  void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
using Encoder = std::unique_ptr<OpusEncoder, EncoderFree>;
using Decoder = std::unique_ptr<OpusDecoder, DecoderFree>;

Encoder encoder() {
  int error = 0;
  Encoder e(opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error));
  if (!e || error != OPUS_OK) return nullptr;
  opus_encoder_ctl(e.get(), OPUS_SET_BITRATE(32000));
  return e;
}

// Microseconds of processor time per tick of the bare loop for `legs` legs.
double bareMix(int legs) {
  std::vector<std::vector<std::vector<unsigned char>>> packets(static_cast<size_t>(legs));
  for (int n = 0; n < legs; ++n) {
    Encoder source = encoder();
    const double hz = 300 + 37 * n;
    std::vector<int16_t> pcm(kFrame);
    std::vector<unsigned char> out(1500);
    for (int t = 0; t < kTicks; ++t) {
      for (int i = 0; i < kFrame; ++i)
        pcm[static_cast<size_t>(i)] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * hz * (t * kFrame + i) / kRate));
      const int bytes = opus_encode(source.get(), pcm.data(), kFrame, out.data(), static_cast<opus_int32>(out.size()));
      packets[static_cast<size_t>(n)].emplace_back(out.begin(), out.begin() + std::max(bytes, 0));
    }
  }
  std::vector<Decoder> decoders;
  std::vector<Encoder> encoders;
  for (int n = 0; n < legs; ++n) {
    int error = 0;
    decoders.emplace_back(opus_decoder_create(kRate, 1, &error));
    encoders.push_back(encoder());
  }
  std::vector<std::vector<int16_t>> frames(static_cast<size_t>(legs), std::vector<int16_t>(kFrame));
  std::vector<int32_t> total(kFrame);
  std::vector<int16_t> mix(kFrame);
  std::vector<unsigned char> out(1500);
  size_t sent = 0;
  const double start = cpuSeconds();
  for (int t = 0; t < kTicks; ++t) {
    std::fill(total.begin(), total.end(), 0);
    for (size_t n = 0; n < static_cast<size_t>(legs); ++n) {
      const auto& p = packets[n][static_cast<size_t>(t)];
      if (opus_decode(decoders[n].get(), p.data(), static_cast<opus_int32>(p.size()), frames[n].data(), kFrame, 0) !=
          kFrame)
        std::fill(frames[n].begin(), frames[n].end(), 0);
      for (int i = 0; i < kFrame; ++i) total[static_cast<size_t>(i)] += frames[n][static_cast<size_t>(i)];
    }
    for (size_t n = 0; n < static_cast<size_t>(legs); ++n) {
      for (int i = 0; i < kFrame; ++i)
        mix[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::clamp<int32_t>(total[static_cast<size_t>(i)] - frames[n][static_cast<size_t>(i)], -32768, 32767));
      sent += opus_encode(encoders[n].get(), mix.data(), kFrame, out.data(), static_cast<opus_int32>(out.size())) > 0;
    }
  }
  const double spent = cpuSeconds() - start;
  if (sent != static_cast<size_t>(legs) * kTicks) std::fprintf(stderr, "bare loop: an encode failed\n");
  return spent / kTicks * 1e6;
}

// Microseconds of processor time per tick of the bridge's mix for `legs`
// legs (its own process's figure), or a negative number when it failed.
double bridgeMix(int legs) {
  const std::string command = std::string(QRV_LOCALSERVICE_PYTHON) + " " + QRV_MIX_LOAD + " " + QRV_LOCALSERVICE_DIR +
                              " " + std::to_string(legs) + " " + std::to_string(kTicks);
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return -1;
  char line[256] = {};
  double perTick = -1;
  long sent = 0;
  while (std::fgets(line, sizeof line, child))
    if (std::sscanf(line, "cpu_us_per_tick %lf sent %ld", &perTick, &sent) == 2) break;
  if (::pclose(child) != 0) return -1;
  return perTick;
}

}  // namespace

int main() {
  std::printf("Audio mix of one conference room, processor time per leg and 20 ms tick (share of one core)\n");
  std::printf("%6s %22s %22s %10s\n", "legs", "bridge (Python)", "bare libopus (C++)", "bridge/bare");
  for (int legs : {3, 8, 32}) {
    const double bridge = bridgeMix(legs);
    const double bare = bareMix(legs);
    if (bridge < 0) {
      std::printf("%6d %22s %14.1f us %5.2f%% %10s\n", legs, "failed", bare / legs, bare / legs / 200.0, "");
      continue;
    }
    std::printf("%6d %14.1f us %5.2f%% %14.1f us %5.2f%% %9.1fx\n", legs, bridge / legs, bridge / legs / 200.0,
                bare / legs, bare / legs / 200.0, bridge / bare);
  }
  return 0;
}
