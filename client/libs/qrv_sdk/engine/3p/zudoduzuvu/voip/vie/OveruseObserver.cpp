/*
 * Feeds periodic measurements into window detectors and turns their state changes into callbacks
 * to the channel. Capture and rendering first try to reduce the load in steps, and set their bit
 * in the overuse mask only when no step is left; the network detectors set their bits directly.
 * Each detector must collect a full window of new samples after a decision, so the effect of one
 * step is measured before the next is taken. Mask changes go through report, which notifies the
 * channel only when a bit really flips.
 */
#include "voip/vie/OveruseObserver.h"

#include <algorithm>

#include "common/Logger.h"
#include "voip/mte/RTPStats.h"
#include "voip/vie/ViETypes.h"

namespace gn {
namespace ViE {

namespace {

// Expects a single bit; a combined mask such as 12 falls through to the default.
const char* sourceName(uint32_t bit) {
  switch (bit) {
    case OveruseObserver::kCapturer:
      return "Capturer";
    case OveruseObserver::kRenderer:
      return "Renderer";
    case OveruseObserver::kRxNetwork:
      return "RxNetwork";
    case OveruseObserver::kTxNetwork:
      return "TxNetwork";
    default:
      return "Unknown";
  }
}

const char* onOff(bool on) { return on ? "enabled" : "disabled"; }

// The window must be non-zero and no larger than the number of samples, which the detector checks
// before calling; otherwise the start index would wrap. The division drops the fraction, so ten
// samples with a sum of 509 average 50 and do not exceed a limit of 50.
int32_t newestAverage(const std::deque<int32_t>& samples, uint32_t window) {
  int64_t sum = 0;
  for (size_t i = samples.size() - window; i < samples.size(); ++i) sum += samples[i];
  return static_cast<int32_t>(sum / static_cast<int64_t>(window));
}

// What the render side compares to decide that the statistics changed.
bool renderStatsDiffer(const RenderStats& a, const RenderStats& b) {
  for (int q = 0; q < 3; ++q)
    if (a.tiers[q].ratio != b.tiers[q].ratio || a.tiers[q].count != b.tiers[q].count) return true;
  // The two limits are left out because onRenderStats has already copied the current ones into the
  // new statistics.
  return a.requestedQuality != b.requestedQuality || a.requestedSlots != b.requestedSlots;
}

uint32_t lossPercent(uint32_t lost, uint32_t lastLost, uint32_t total, uint32_t lastTotal) {
  // The counters are running totals, so the percentage covers only the growth since the last call:
  // 10 more lost against 40 more in total gives 25. A counter that stood still or went backwards
  // yields 0, which also avoids unsigned wrap and division by zero.
  if (!(lastTotal < total && lastLost < lost)) return 0;
  return static_cast<uint32_t>(static_cast<double>(lost - lastLost) / static_cast<double>(total - lastTotal) * 100);
}

}  // namespace

// Keeps as many samples as the longer window needs. Overuse is tested first, and the normal test
// runs only if that left the state alone, so one sample causes at most one change. Averages from
// low to high inclusive decide nothing. In the Rearmed state either verdict counts as a change,
// even a repeat of the last one.
bool OveruseWindowDetector::update(int32_t sample) {
  const int32_t old = state;
  samples.push_back(sample);
  ++count;
  while (samples.size() > normalWindow && samples.size() > overuseWindow) samples.pop_front();
  // The distance since the last decision matters as well as the number stored: older samples
  // remain in the deque but cannot trigger a second decision at once.
  if (samples.size() >= overuseWindow && count - decisionMark >= overuseWindow) {
    const int32_t average = newestAverage(samples, overuseWindow);
    if (average > high && state != Overuse) {
      state = Overuse;
      value = average;
    }
  }
  if (state == old && samples.size() >= normalWindow && count - decisionMark >= normalWindow) {
    const int32_t average = newestAverage(samples, normalWindow);
    if (average < low && state != Normal) {
      state = Normal;
      value = average;
    }
  }
  if (state == old) return false;
  decisionMark = count;
  return true;
}

OveruseObserver::OveruseObserver(int32_t channelId) : m_channelId(channelId) {}

// True while an overload is reported, or while a limit is stricter than what was requested; a
// larger quality number counts as the stricter limit.
bool OveruseObserver::isRenderRestricted() const {
  return m_render.reported || m_renderStats.qualityLimit > m_renderStats.requestedQuality ||
         m_renderStats.slotLimit < m_renderStats.requestedSlots;
}

void OveruseObserver::report(uint32_t mask, bool overloaded) {
  bool flipped = false;
  for (uint32_t bit : {kCapturer, kRenderer, kRxNetwork, kTxNetwork}) {
    // Skips bits that already have the wanted state, so the XOR below can only flip towards it.
    // With bit 4 set, reporting 12 as overloaded flips just bit 8, and the channel gets one call
    // with the complete mask.
    if (!(mask & bit) || ((m_overuseMask & bit) != 0) == overloaded) continue;
    m_overuseMask ^= bit;
    flipped = true;
    if (overloaded)
      LOG_EVT("Detected overuse for %s source in channel(ID=%i)", sourceName(bit), m_channelId);
    else
      LOG_EVT("%s source in channel(ID=%i) returned to normal behavior", sourceName(bit), m_channelId);
  }
  if (flipped) onOveruseChanged(m_overuseMask);
}

void OveruseObserver::setCaptureOveruseEnabled(bool on) {
  if (on == m_captureEnabled) return;
  LOG_EVT("Capturing overuse handling is %s", onOff(on));
  m_captureEnabled = on;
  m_captureStats = CaptureStats();
  // A fresh control also forgets the step, the step limit and any widened normal window, which
  // goes back to 5 samples.
  m_capture = CaptureControl();
  report(kCapturer, true);
}

void OveruseObserver::setRenderOveruseEnabled(bool on) {
  if (on == m_renderEnabled) return;
  LOG_EVT("Rendering overuse handling is %s", onOff(on));
  m_renderEnabled = on;
  m_renderStats = RenderStats();
  m_render = RenderControl();
  report(kRenderer, true);
}

void OveruseObserver::setForceCaptureOveruse(bool on) {
  if (on == m_forceCapture) return;
  LOG_EVT("Force capture overuse is %s", onOff(on));
  m_forceCapture = on;
  m_captureStats = CaptureStats();
}

void OveruseObserver::setForceRenderOveruse(bool on) {
  if (on == m_forceRender) return;
  LOG_EVT("Force render overuse is %s", onOff(on));
  m_forceRender = on;
}

// Keeps the reported flag because onRenderStats lowers the renderer's bit only while that flag is
// set; losing it here would leave a raised bit standing after rendering recovers.
void OveruseObserver::resetRenderState() {
  const bool reported = m_render.reported;
  m_renderStats = RenderStats();
  m_render = RenderControl();
  m_render.reported = reported;
}

// The detectors receive the shortfall in percent, not the rate: a source rate of 20 with a pre
// rate of 5 is 25 percent, hence a sample of 75. A zero divisor counts as 0 percent, a shortfall
// of 100. A negative rate means no sample for the detector that depends on it, and a negative pre
// rate skips both.
bool OveruseObserver::CaptureControl::update(int32_t sourceRate, int32_t preRate, int32_t postRate) {
  if (preRate < 0) return false;
  int32_t prePercent = -1;
  if (sourceRate == 0)
    prePercent = 0;
  else if (sourceRate > 0)
    prePercent = static_cast<int32_t>(static_cast<float>(preRate) / static_cast<float>(sourceRate) * 100);
  int32_t postPercent = -1;
  if (postRate >= 0)
    postPercent =
        preRate == 0 ? 0 : static_cast<int32_t>(static_cast<float>(postRate) / static_cast<float>(preRate) * 100);
  bool preChanged = false;
  bool postChanged = false;
  if (prePercent >= 0 && (preChanged = pre.update(100 - prePercent))) {
    if (pre.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Capture pre-encoding overuse detected: %i%%", pre.value);
    else
      LOG_EVT("Capture pre-encoding returned to normal state: %i%%", pre.value);
  }
  if (postPercent >= 0 && (postChanged = post.update(100 - postPercent))) {
    if (post.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Capture post-encoding overuse detected: %i%%", post.value);
    else
      LOG_EVT("Capture post-encoding returned to normal state: %i%%", post.value);
  }
  if (!preChanged && !postChanged) return false;
  const int32_t overuse =
      pre.state == OveruseWindowDetector::Overuse || post.state == OveruseWindowDetector::Overuse ? 1 : 0;
  // A repeated verdict moves the step further the same way, but only while a step is active and
  // below the limit. Returning false here leaves the detectors unarmed, so the same verdict cannot
  // fire again until the opposite one has.
  if (overuse == lastOveruse) {
    if (step <= 0 || (stepLimit >= 0 && step >= stepLimit)) return false;
    step += overuse ? 1 : -1;
  } else if (overuse) {
    // Each turn from normal to overuse doubles the time that recovery must last, which damps
    // swinging between two picture sizes. The window grows 5, 10, 20 and so on up to 320, where
    // the check stops it.
    if (pre.normalWindow < 300 && post.normalWindow < 300) {
      pre.normalWindow *= 2;
      post.normalWindow *= 2;
      LOG_EVT("Increased capturing low length to %u", pre.normalWindow);
    }
    ++step;
  } else {
    --step;
  }
  lastOveruse = overuse;
  // Rearming lets a lasting overload fire again and take another step. Both marks move, even if
  // just one detector changed, so that neither judges the new step by samples from before it.
  if (preChanged) pre.state = OveruseWindowDetector::Rearmed;
  if (postChanged) post.state = OveruseWindowDetector::Rearmed;
  pre.decisionMark = pre.count;
  post.decisionMark = post.count;
  return true;
}

void OveruseObserver::onCaptureStats(const CaptureStats& stats) {
  if (!m_captureEnabled) return;
  if (!(stats == m_captureStats)) {
    LOG_EVT("Capturing stats have changed: src=frame=(%i,%i), scaled_frame=(%i,%i), src_rate=%i, pre_rate=%i, "
            "post_rate=%i, force=%i",
            stats.srcWidth, stats.srcHeight, stats.scaledWidth, stats.scaledHeight, stats.src_rate, stats.pre_rate,
            stats.post_rate, m_forceCapture ? 1 : 0);
    m_captureStats = stats;
  }
  if (!m_capture.update(stats.src_rate, stats.pre_rate, stats.post_rate)) return;

  const uint32_t width = static_cast<uint32_t>(stats.srcWidth);
  const uint32_t height = static_cast<uint32_t>(stats.srcHeight);
  const uint32_t minSide = std::min(width, height);
  float scale = 1.0f;
  // Without a scaled size the picture counts as unscaled. Otherwise the shorter side gives the
  // current scale: 1280 x 720 sent as 960 x 540 is 0.75.
  if ((stats.scaledWidth != 0 || stats.scaledHeight != 0) && minSide != 0) {
    const int32_t scaledSide = width < height ? stats.scaledWidth : stats.scaledHeight;
    scale = static_cast<float>(scaledSide) / static_cast<float>(minSide);
  }
  // Moves a quarter of the source size per decision, so 0.75 becomes 0.5 on overuse and 1.0 on
  // recovery; the cap prevents enlarging beyond the source.
  float factor = m_capture.lastOveruse == 1 ? scale - 0.25f : scale + 0.25f;
  factor = std::min(1.0f, factor);
  if (factor * static_cast<float>(minSide) < 180 || factor == 0) {
    // The picture cannot shrink further.
    for (auto* d : {&m_capture.pre, &m_capture.post}) {
      // Forcing the Overuse state keeps a continuing overload from firing again before a normal
      // verdict. The step is taken back because update counted it although no rescaling follows,
      // and it becomes the limit for later ones. For example, a 640 x 360 source already at 0.5
      // would drop to 90 lines, below 180.
      d->state = OveruseWindowDetector::Overuse;
      d->decisionMark = d->count;
    }
    if (m_capture.step > 0) {
      --m_capture.step;
      m_capture.stepLimit = m_capture.step;
    }
    report(kCapturer, true);
    return;
  }
  onCaptureScaleChanged(factor);
  // The bit is lowered only when every counted reduction has been undone, not at the first sign of
  // recovery.
  if (m_capture.step <= 0) report(kCapturer, false);
}

// All three detectors get a sample on each call, which keeps their windows in step. A ratio of
// 0.25 gives a sample of 75, while a tier without entries gives 0 and so pulls towards normal.
bool OveruseObserver::RenderControl::update(const RenderStats& stats) {
  bool changed = false;
  for (int q = 0; q < 3; ++q) {
    const auto& tier = stats.tiers[q];
    const int32_t sample = tier.count > 0 ? static_cast<int32_t>(100.0f - tier.ratio * 100.0f) : 0;
    OveruseWindowDetector& d = detectors[q];
    if (!d.update(sample)) continue;
    changed = true;
    const char* name = qualityName(static_cast<Quality>(q));
    if (d.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Rendering %s overuse detected: %i%%", name, d.value);
    else
      LOG_EVT("Rendering %s returned to normal state: %i%%", name, d.value);
  }
  if (!changed) return false;
  // The verdict must be read before the rearming below overwrites the states. One overloaded tier
  // is enough to make the whole overloaded.
  overall = 0;
  for (auto& d : detectors)
    if (d.state == OveruseWindowDetector::Overuse) overall = 1;
  for (auto& d : detectors) d.rearm();
  return true;
}

void OveruseObserver::onRenderStats(const RenderStats& stats) {
  if (!m_renderEnabled) return;
  RenderStats copy = stats;
  // The limits are this object's own decisions, so they are carried over; taking the caller's
  // values would undo earlier reductions.
  copy.qualityLimit = m_renderStats.qualityLimit;
  copy.slotLimit = m_renderStats.slotLimit;
  if (renderStatsDiffer(copy, m_renderStats)) {
    LOG_EVT("Rendering stats have changed: %s, force=%i", copy.toString().c_str(), m_forceRender ? 1 : 0);
    m_renderStats = copy;
  }
  if (!m_render.update(copy)) return;

  if (m_render.overall == 1) {
    const int32_t qualityBefore = m_renderStats.qualityLimit;
    const uint32_t slotsBefore = m_renderStats.slotLimit;
    int32_t first = -1;
    uint32_t total = 0;
    for (int q = 0; q < 3; ++q) {
      const auto& tier = m_renderStats.tiers[q];
      if (first < 0 && tier.count > 0 && tier.sumA > 0) first = q;
      total += tier.count;
    }
    // Quality goes first: the limit is set one past the lowest-numbered tier in use, so tier 0
    // gives limit 1. Once the limit is 2, or no such tier is found, slots are reduced instead.
    if (m_renderStats.qualityLimit < 2 && (first == 0 || first == 1)) {
      m_renderStats.qualityLimit = first + 1;
    } else {
      m_renderStats.qualityLimit = 2;
      if (total <= 6) {
        m_renderStats.slotLimit = 6;
        if (!m_render.reported) {
          m_render.reported = true;
          report(kRenderer, true);
        }
        return;
      }
      // Picks the largest listed layout that drops at least two slots: a total of 12 allows up to
      // 10 and gives 9, and 27 gives 25. A total of 7 matches none and keeps the default of 6. The
      // subtraction cannot wrap because totals up to 6 have already returned.
      uint32_t limit = 6;
      for (uint32_t candidate : {25u, 16u, 9u, 6u})
        if (candidate <= total - 2) {
          limit = candidate;
          break;
        }
      m_renderStats.slotLimit = limit;
    }
    LOG_EVT("Render settings are updated: %s/%s %u/%u", qualityName(static_cast<Quality>(m_renderStats.qualityLimit)),
            qualityName(static_cast<Quality>(m_renderStats.requestedQuality)), m_renderStats.slotLimit,
            m_renderStats.requestedSlots);
    if (m_renderStats.qualityLimit != qualityBefore) onRenderQualityChanged();
    if (m_renderStats.slotLimit != slotsBefore) onRenderSlotsChanged();
  } else if (m_render.overall == 0 && m_render.reported) {
    // Recovery withdraws the report but leaves the quality and slot limits in place; those return
    // to their defaults through resetRenderState or a change of setRenderOveruseEnabled.
    m_render.reported = false;
    report(kRenderer, false);
  }
}

void OveruseObserver::onNetworkStats(const MTE::RTPStats* stats) {
  if (!stats) return;
  const uint32_t ping = stats->pingAvg;
  const uint32_t received = stats->rtpRecv + stats->rtcpRecv;
  const uint32_t sent = stats->rtpSent.load() + stats->rtcpSent.load();
  const uint32_t lost = stats->rtpLost + stats->rtcpLost;
  const uint32_t peerLost = stats->peerRtp.lost + stats->peerRtcp.lost;

  const bool pingChanged = m_ping.update(static_cast<int32_t>(ping));
  if (pingChanged) {
    if (m_ping.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Network ping overuse detected: %ims", m_ping.value);
    else
      LOG_EVT("Network ping returned to normal state: %ims", m_ping.value);
  }
  // Receive loss compares our own lost and received counters, while send loss below sets what the
  // peer reports as lost against what we sent.
  const bool rxChanged =
      m_rxLoss.update(static_cast<int32_t>(lossPercent(lost, m_lastLost, received, m_lastReceived)));
  if (rxChanged) {
    if (m_rxLoss.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Network RX lost rate overuse detected: %i%%", m_rxLoss.value);
    else
      LOG_EVT("Network RX lost rate returned to normal state with value=%i%%", m_rxLoss.value);
  }
  const bool txChanged =
      m_txLoss.update(static_cast<int32_t>(lossPercent(peerLost, m_lastPeerLost, sent, m_lastSent)));
  if (txChanged) {
    if (m_txLoss.state == OveruseWindowDetector::Overuse)
      LOG_EVT("Network TX lost rate overuse detected: %i%%", m_txLoss.value);
    else
      LOG_EVT("Network TX lost rate returned to normal state: %i%%", m_txLoss.value);
  }
  // Stored before the early return below, so that the next call measures one interval even while
  // the ping is overloaded.
  m_lastPing = ping;
  m_lastReceived = received;
  m_lastSent = sent;
  m_lastLost = lost;
  m_lastPeerLost = peerLost;

  // A high ping marks both directions and outranks the loss verdicts, which keep being updated but
  // are not reported. When the ping recovers, pingChanged makes both lines below publish the
  // current loss states, so a direction that still loses packets keeps its bit.
  if (m_ping.state == OveruseWindowDetector::Overuse) {
    if (pingChanged) report(kRxNetwork | kTxNetwork, true);
    return;
  }
  if (rxChanged || pingChanged) report(kRxNetwork, m_rxLoss.state == OveruseWindowDetector::Overuse);
  if (txChanged || pingChanged) report(kTxNetwork, m_txLoss.state == OveruseWindowDetector::Overuse);
}

}  // namespace ViE
}  // namespace gn
