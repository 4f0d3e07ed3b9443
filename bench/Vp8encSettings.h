// The vp8enc settings that match what the media engine gives libvpx for one
// layer of a 1280x720 simulcast, for the GStreamer yardsticks of the video
// benches: neither side does less work by construction.
#pragma once

#include <algorithm>
#include <string>
#include <thread>

#include "voip/vie/EncoderCores.h"
#include "voip/vie/Profile.h"

namespace qrv_bench {

// Real-time deadline, speed -6 (-4 under CIF), CBR at the profile's rate for
// the layer, quantizer 2 to 56, a 1000 ms buffer (500 initial, 600 optimal),
// 100 % undershoot and 15 % overshoot, key frames at most 3000 frames apart,
// intra frames capped at 900 % of the average, static threshold 1, the
// denoiser (4) above 180p, no error resilience, no frame dropping by libvpx,
// and for 720p the engine's threads (from the processors the process may run
// on: 3 with six or more, 2 with three to five, else 1; one below 720p).
inline std::string vp8encSettings(int layer, int width, int height) {
  const int kbps = gn::ViE::Profile::forResolution(1280, 720, 30, layer, false).maxBitrate;
  const bool underCif = width * height < 352 * 288;
  const int processors = std::min<int>(gn::ViE::allowedProcessors(), std::thread::hardware_concurrency());
  const int threads = layer > 0 ? 1 : processors >= 6 ? 3 : processors >= 3 ? 2 : 1;
  return "vp8enc target-bitrate=" + std::to_string(kbps * 1000) + " deadline=1 end-usage=cbr cpu-used=" +
         (underCif ? "-4" : "-6") + " threads=" + std::to_string(threads) +
         " noise-sensitivity=" + (layer < 2 ? "4" : "0") +
         " min-quantizer=2 max-quantizer=56 buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600"
         " undershoot=100 overshoot=15 keyframe-max-dist=3000 max-intra-bitrate=900 static-threshold=1"
         " error-resilient=0 dropframe-threshold=0 lag-in-frames=0 token-partitions=0";
}

}  // namespace qrv_bench
