// The per-stream holder of one screen encoder: recreates it when the picture
// size changes, feeds it pictures and hands header and blocks to the stream,
// keeping timing statistics.
//
// Threads: no locks; one thread (the stream's task thread or the capture
// thread) drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gncodec/ScreenEncoderImpl.h"

namespace DP {
class GNStream;
}

namespace Glintor {

class Encoder {
 public:
  struct Stats {
    int64_t minMs = 0, maxMs = 0, lastMs = 0;
    double averageMs = 0;  // over the last 100 encodes
    uint64_t encodes = 0;
    uint64_t framesEnded = 0;
  };

  // Colour depth and quality of every encoder it makes (5 and 3 by default);
  // the clock (milliseconds) times the encodes and drives the encoders'
  // bandwidth estimate.
  explicit Encoder(int32_t depth = 5, int32_t quality = 3, gn::ScreenEncoderImpl::Clock clock = {});

  // The stream must outlive the holder or be detached (null) first.
  void attach(DP::GNStream* stream) { m_stream = stream; }
  void encode(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height, bool endOfFrame,
              bool forceOneBlock);
  // A new receiver joined: the header and every block again.
  void resend();

  const Stats& stats() const { return m_stats; }
  gn::ScreenEncoderImpl* encoder() { return m_encoder.get(); }

 private:
  void sendHeader();
  void sendQueued();

  gn::ScreenEncoderImpl::Clock m_clock;
  int32_t m_depth, m_quality;
  std::unique_ptr<gn::ScreenEncoderImpl> m_encoder;
  DP::GNStream* m_stream = nullptr;
  int32_t m_width = 0, m_height = 0;
  bool m_endOfFrame = false;
  Stats m_stats;
  int64_t m_ring[100] = {};
  int64_t m_ringSum = 0;
  std::vector<uint8_t> m_bytes;
};

}  // namespace Glintor
