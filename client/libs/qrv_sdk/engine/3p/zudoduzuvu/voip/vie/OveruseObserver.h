// Watches one video channel for overload of the camera capture, of the
// rendering of received video and of the network in both directions, from
// the statistics the channel feeds once a second, and tells the channel when
// a source becomes overloaded or returns to normal. The channel rescales the
// camera picture, lowers the quality it asks for and renders fewer slots.
//
// Threads: no lock; the channel calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <deque>

#include "voip/vie/Statistics.h"

namespace gn {
namespace MTE {
class RTPStats;
}

namespace ViE {

// One sample a second into a two-state decision with hysteresis: overuse
// when the newest overuseWindow samples average above high, normal when the
// newest normalWindow samples average below low; each decision needs a full
// window of samples taken after the previous one.
struct OveruseWindowDetector {
  enum State : int32_t { Normal = 0, Overuse = 1, Rearmed = 2 };

  OveruseWindowDetector(int32_t low, int32_t high, uint32_t normalWindow, uint32_t overuseWindow)
      : low(low), high(high), normalWindow(normalWindow), overuseWindow(overuseWindow) {}
  // True when the state changed.
  bool update(int32_t sample);
  void rearm() {
    state = Rearmed;
    decisionMark = count;
  }

  int32_t value = 0;
  int32_t state = Normal;
  int32_t low;
  int32_t high;
  uint32_t normalWindow;
  uint32_t overuseWindow;
  std::deque<int32_t> samples;
  uint32_t count = 0;
  uint32_t decisionMark = 0;
};

class OveruseObserver {
 public:
  // Source bits of the overuse mask.
  static constexpr uint32_t kCapturer = 1;
  static constexpr uint32_t kRenderer = 2;
  static constexpr uint32_t kRxNetwork = 4;
  static constexpr uint32_t kTxNetwork = 8;

  explicit OveruseObserver(int32_t channelId);
  virtual ~OveruseObserver() = default;

  // Notifications, implemented by the channel.
  virtual void onOveruse(uint32_t mask) = 0;
  virtual void onCaptureScalingFactor(float factor) = 0;
  virtual void updateReceiveRequests() = 0;
  virtual void reapplyViewLayout() = 0;
  void onOveruseChanged(uint32_t mask) { onOveruse(mask); }
  void onCaptureScaleChanged(float factor) { onCaptureScalingFactor(factor); }
  void onRenderQualityChanged() { updateReceiveRequests(); }
  void onRenderSlotsChanged() { reapplyViewLayout(); }

  void setCaptureOveruseEnabled(bool on);
  void setRenderOveruseEnabled(bool on);
  void setForceCaptureOveruse(bool on);
  void setForceRenderOveruse(bool on);
  bool isCaptureDegraded() const { return m_capture.step > 0; }
  bool isRenderRestricted() const;

  void onCaptureStats(const CaptureStats& stats);
  void onRenderStats(const RenderStats& stats);
  // The counters of the transport the channel sends on; null changes nothing.
  void onNetworkStats(const MTE::RTPStats* stats);
  void resetRenderState();

  uint32_t overuseMask() const { return m_overuseMask; }
  const RenderStats& renderStats() const { return m_renderStats; }

 private:
  struct CaptureControl {
    // True when a decision was taken.
    bool update(int32_t sourceRate, int32_t preRate, int32_t postRate);

    int32_t lastOveruse = 0;
    int32_t step = 0;
    int32_t stepLimit = -1;
    OveruseWindowDetector pre{20, 50, 5, 10};
    OveruseWindowDetector post{20, 50, 5, 10};
  };
  struct RenderControl {
    // True when a detector changed.
    bool update(const RenderStats& stats);

    int32_t overall = 2;
    bool reported = false;
    OveruseWindowDetector detectors[3] = {{20, 50, 10, 10}, {20, 50, 10, 10}, {20, 50, 10, 10}};
  };

  void report(uint32_t mask, bool overloaded);

  int32_t m_channelId;
  uint32_t m_overuseMask = 0;
  uint32_t m_lastPing = 0;
  uint32_t m_lastReceived = 0;
  uint32_t m_lastSent = 0;
  uint32_t m_lastLost = 0;
  uint32_t m_lastPeerLost = 0;
  CaptureStats m_captureStats;
  RenderStats m_renderStats;
  OveruseWindowDetector m_ping{500, 5000, 10, 10};
  OveruseWindowDetector m_rxLoss{5, 30, 10, 10};
  OveruseWindowDetector m_txLoss{5, 30, 10, 10};
  CaptureControl m_capture;
  RenderControl m_render;
  bool m_forceCapture = false;
  bool m_forceRender = false;
  bool m_captureEnabled = true;
  bool m_renderEnabled = true;
};

}  // namespace ViE
}  // namespace gn
