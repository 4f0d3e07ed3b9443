// What the video engine reports about capture, rendering and its streams.
// The video channel fills the records; the facade hands out copies.
#pragma once

#include <cstdint>
#include <string>

namespace gn {
namespace ViE {

struct CaptureStats {
  bool operator==(const CaptureStats&) const = default;

  int32_t srcWidth = 0;  // the captured picture
  int32_t srcHeight = 0;
  int32_t scaledWidth = 0;  // after scaling; 0 when not scaled
  int32_t scaledHeight = 0;
  int32_t src_rate = -1;  // frames per second; -1: not measured
  int32_t pre_rate = -1;
  int32_t post_rate = -1;
};

struct RenderStats {
  // One quality tier (720p, 360p, 180p): frames received and rendered by the
  // rendered streams of that tier, the number of streams, and the rendered
  // share with two decimals.
  struct Tier {
    uint32_t sumA = 0;
    uint32_t sumB = 0;
    uint32_t count = 0;
    uint32_t flags = 2;  // the channel's figure for the tier
    float ratio = 0;
  };

  // Adds one rendered stream to the tier of `quality`. A negative quality is
  // ignored; one above 2 throws VoIPException "Quality type(n) is out of
  // range".
  void add(uint32_t a, uint32_t b, int32_t quality);
  // "q=[720p/720p], s=[25/25], " and each tier that has streams as
  // "360p=30/45/1.5:1", the tiers separated by ", ".
  std::string toString() const;
  // Worth a log line: a tier's ratio or count, or an "s" count, differs.
  bool operator!=(const RenderStats& o) const;
  bool operator==(const RenderStats& o) const { return !(*this != o); }

  int32_t qualityLimit = 0;  // the "q" pair, printed second / first
  int32_t requestedQuality = 0;
  uint32_t slotLimit = 25;  // the "s" pair, printed second / first
  uint32_t requestedSlots = 25;
  Tier tiers[3];
  bool active = false;
};

// One of the three send layers.
struct SendLayerStats {
  uint32_t totalBitrate = 0;
  uint32_t transmittedBytes = 0;
  uint32_t transmittedPackets = 0;
  uint32_t retransmittedBytes = 0;
  uint32_t retransmittedPackets = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t encodeFps = 0;
  uint32_t captureRate = 0;
  uint32_t keyFrames = 0;
  uint32_t deltaFrames = 0;
  uint32_t fractionLost = 0;
  uint32_t packetsLost = 0;
  uint32_t jitter = 0;
  uint32_t nackPackets = 0;
  uint32_t uniqueNackRequests = 0;
  bool active = false;
};

// One of the 25 receive positions.
struct ReceiveStreamStats {
  uint32_t bitrate = 0;
  uint32_t bytesReceived = 0;
  uint32_t packetsReceived = 0;
  uint32_t bytesRetransmitted = 0;
  uint32_t packetsRetransmitted = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t incomingFps = 0;
  uint32_t renderedFps = 0;
  uint32_t keyFrames = 0;
  uint32_t deltaFrames = 0;
  uint32_t fractionLost = 0;
  uint32_t packetsLost = 0;
  uint32_t jitter = 0;
  uint32_t nackPackets = 0;
  uint32_t uniqueNackRequests = 0;
  uint32_t bss = 0;
};

struct Statistics {
  CaptureStats capture;
  RenderStats render;
  SendLayerStats send[3];
  ReceiveStreamStats receive[25];
  uint32_t count = 0;
  bool active = false;
};

// The reduced figures the statistics carry when the engine asks for less:
// both figures scaled by 0.49, truncated.
void reduceFigures(uint32_t& first, uint32_t& second);
// Every tier with frames and streams gets the ratio 0.49 and sumA x 0.49
// (truncated) as sumB.
void reduceRenderStats(RenderStats& stats);

}  // namespace ViE
}  // namespace gn
