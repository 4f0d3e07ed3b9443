/*
 * Turns the SDK's video and screen-sharing figures into display texts, refreshed by a periodic
 * task between start() and stop(). Each poll copies the send and receive records into the common
 * Figures form, formats them per stream with fill(), and sums them with screen sharing into the
 * totals. A zero figure becomes an empty text. Listeners hear of a change through the signal first
 * and the UI event second. The poll task refers to its controller weakly, so the controller must
 * be owned by a shared pointer for polls to reach it.
 */
#include "meeting/statistic/StatisticController.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "ui/UIEvents.h"

namespace Meeting {

namespace {

constexpr uint32_t kPollPeriodMs = 1000;

// Divides down to a unit, rounds to hundredths, then writes one decimal or none. With base 1000,
// 1234567 becomes 1.23 and is written "1.2M".
std::string formatScaled(double value, double base, const char* const units[5]) {
  int divisions = 0;
  // The comparison is strict, so exactly 1024 bytes stays "1024B" while 1536 becomes "1.5KB". The
  // limit of four divisions keeps the index inside units.
  while (value > base && divisions < 4) {
    value /= base;
    ++divisions;
  }
  // The cast needs value * 100 to fit in 31 bits. The largest uint64_t, about 1.8e19, is some
  // 1.8e7 after four divisions by 1000, hence 1.8e9 here, which still fits.
  value = static_cast<int32_t>(value * 100 + 0.5) / 100.0;
  // The digits "%.0f" or "%.1f" would write (both round the exact binary
  // value the same way), without the printf machinery: a poll writes some
  // four hundred of these.
  const bool whole = value == static_cast<double>(static_cast<int64_t>(value));
  // The test for a whole number follows the rounding to hundredths: 2004 gives 2.00 and "2K", 2040
  // gives 2.04 and "2.0K". to_chars writes no terminator, so the text ends at written.ptr.
  char digits[64];
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, whole ? 0 : 1);
  std::string text(digits, written.ptr);
  text += units[divisions];
  return text;
}

std::string orEmpty(uint64_t value, std::string (*format)(double)) {
  return value ? format(static_cast<double>(value)) : std::string();
}

std::string decimalOrEmpty(uint64_t value) { return value ? std::to_string(value) : std::string(); }

std::string sizeText(uint32_t width, uint32_t height) {
  return width && height ? std::to_string(width) + "x" + std::to_string(height) : std::string();
}

// The SDK's send and receive records carry the same figures in the same
// places (the receive record also says whether the stream is black); these
// are their common names.
struct Figures {
  // Both figuresOf() functions fill these by position, so a change of order here must be made in
  // both of them too; the compiler would not notice two swapped counters.
  uint32_t bitrate, bytes, packets, rtxBytes, rtxPackets, width, height, keyFrames, deltaFrames, fractionLost,
      packetsLost, jitter, nackPackets, uniqueNackRequests;
};

void fill(StatisticController::StreamStat& out, const Figures& r, uint32_t framesDecoded, uint32_t fps, bool black) {
  // Whole units by integer division, unlike the totals: 1536 gives "1Kb/s" and 500 gives "0Kb/s";
  // only zero gives an empty text.
  out.bitrate = r.bitrate ? std::to_string(r.bitrate / 1024) + "Kb/s" : std::string();
  out.txBytes = orEmpty(r.bytes, StatisticController::formatBytes);
  out.txPackets = orEmpty(r.packets, StatisticController::formatCount);
  out.rtxBytes = orEmpty(r.rtxBytes, StatisticController::formatBytes);
  out.rtxPackets = orEmpty(r.rtxPackets, StatisticController::formatCount);
  out.resolution = sizeText(r.width, r.height);
  out.framesDecoded = orEmpty(framesDecoded, StatisticController::formatCount);
  out.fps = orEmpty(fps, StatisticController::formatCount);
  out.keyFrames = orEmpty(r.keyFrames, StatisticController::formatCount);
  out.deltaFrames = orEmpty(r.deltaFrames, StatisticController::formatCount);
  out.fractionLost = orEmpty(r.fractionLost, StatisticController::formatCount);
  out.cumulativeLost = orEmpty(r.packetsLost, StatisticController::formatCount);
  out.jitter = decimalOrEmpty(r.jitter);
  out.nackPackets = orEmpty(r.nackPackets, StatisticController::formatCount);
  out.nackRequests = orEmpty(r.uniqueNackRequests, StatisticController::formatCount);
  out.blackStream = black;
}

Figures figuresOf(const gn::ViE::SendLayerStats& s) {
  return {s.totalBitrate, s.transmittedBytes, s.transmittedPackets, s.retransmittedBytes, s.retransmittedPackets,
          s.width,        s.height,           s.keyFrames,          s.deltaFrames,        s.fractionLost,
          s.packetsLost,  s.jitter,           s.nackPackets,        s.uniqueNackRequests};
}

Figures figuresOf(const gn::ViE::ReceiveStreamStats& s) {
  return {s.bitrate,       s.bytesReceived, s.packetsReceived, s.bytesRetransmitted, s.packetsRetransmitted,
          s.width,         s.height,        s.keyFrames,       s.deltaFrames,        s.fractionLost,
          s.packetsLost,   s.jitter,        s.nackPackets,     s.uniqueNackRequests};
}

}  // namespace

StatisticController::StatisticController(size_t incomingEntries) : incoming(incomingEntries) {}

StatisticController::~StatisticController() {
  // The poll was also handed to the task list, so releasing our pointer is not enough to end it
  // when stop() was never called.
  if (pollTask) pollTask->cancel();
}

std::string StatisticController::formatCount(double value) {
  static const char* const units[5] = {"", "K", "M", "G", "T"};
  return formatScaled(value, 1000, units);
}

std::string StatisticController::formatBytes(double value) {
  static const char* const units[5] = {"B", "KB", "MB", "GB", "TB"};
  return formatScaled(value, 1024, units);
}

std::string StatisticController::formatBitrate(double value) {
  static const char* const units[5] = {"b/s", "Kb/s", "Mb/s", "Gb/s", "Tb/s"};
  return formatScaled(value, 1000, units);
}

void StatisticController::notifyChanged() {
  stateChanged();
  postUIEvent(eventName);
}

void StatisticController::start() {
  if (shown) return;
  // shown is set before anything else, so a second start() cannot add a second poll.
  shown = true;
  // Held weakly: the controller holds the poll, and a conference dropped
  // without its end would otherwise keep both for ever.
  std::weak_ptr<StatisticController> weak = weak_from_this();
  pollTask = std::make_shared<async::cancellablePeriodicTask>(kPollPeriodMs, [weak] {
    // The locked pointer keeps the controller alive until this poll is done, even if a listener
    // drops it.
    if (auto self = weak.lock()) self->poll();
  });
  async::task_list::add(pollTask);
  notifyChanged();
}

void StatisticController::stop() {
  if (!shown) return;
  shown = false;
  if (pollTask) {
    pollTask->cancel();
    pollTask.reset();
  }
  notifyChanged();
}

void StatisticController::setSimulateOveruse(bool flag) {
  if (flag == simulateOveruse) return;
  std::shared_ptr<tb::meeting::MeetingSession> session = activeMeetingSession();
  tb::meeting::MeetingVideoFeature* video = session ? session->videoFeature() : nullptr;
  // Leaves before the flag is stored, so simulateOveruse changes only when the SDK is asked, and
  // the same request can be repeated once a session exists.
  if (!video) return;
  simulateOveruse = flag;
  video->forceCaptureOveruse(flag);
  notifyChanged();
}

void StatisticController::poll() {
  std::shared_ptr<tb::meeting::MeetingSession> session = activeMeetingSession();
  tb::meeting::MeetingVideoFeature* video = session ? session->videoFeature() : nullptr;
  // Without a session or its video feature the texts of the last poll stay and nothing is
  // announced.
  if (!video) return;
  const gn::ViE::Statistics vs = video->getVideoStatistics();
  const tb::ScreenSharingStats ss = video->getScreenSharingStats();

  // The order must match the SDK's send array: entry 0 fills out720, entry 1 out360 and entry 2
  // out180.
  StreamStat* const layers[3] = {&out720, &out360, &out180};
  // The totals begin with the screen-sharing share and gain each layer's. They are 64 bits wide
  // because a sum of 32-bit counters can pass their range.
  uint64_t outBitrate = ss.sentBitsPerSecond, outBytes = ss.sentBytes;
  for (int i = 0; i < 3; ++i) {
    const gn::ViE::SendLayerStats& s = vs.send[i];
    fill(*layers[i], figuresOf(s), s.encodeFps, s.captureRate, false);
    outBitrate += s.totalBitrate;
    outBytes += s.transmittedBytes;
  }
  uint64_t inBitrate = ss.receivedBitsPerSecond, inBytes = ss.receivedBytes;
  constexpr size_t kSlots = sizeof vs.receive / sizeof vs.receive[0];
  for (size_t k = 0; k < kSlots; ++k) {
    const gn::ViE::ReceiveStreamStats& r = vs.receive[k];
    // A slot beyond the controller's entries is not shown but still counts in the totals: with 4
    // entries, the fifth slot's bytes are added all the same.
    if (k < incoming.size()) fill(incoming[k], figuresOf(r), r.incomingFps, r.renderedFps, r.bss != 0);
    inBitrate += r.bitrate;
    inBytes += r.bytesReceived;
  }

  ssInBytes = orEmpty(ss.receivedBytes, formatBytes);
  ssOutBytes = orEmpty(ss.sentBytes, formatBytes);
  ssInBitrate = orEmpty(ss.receivedBitsPerSecond, formatBitrate);
  ssOutBitrate = orEmpty(ss.sentBitsPerSecond, formatBitrate);
  totalInBitrate = orEmpty(inBitrate, formatBitrate);
  totalOutBitrate = orEmpty(outBitrate, formatBitrate);
  totalInBytes = orEmpty(inBytes, formatBytes);
  totalOutBytes = orEmpty(outBytes, formatBytes);

  const gn::ViE::CaptureStats& c = vs.capture;
  // The capture sizes are signed. A plain cast would turn -1 into 4294967295; as 0 it makes
  // sizeText() return an empty text.
  const auto unsignedOf = [](int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
  sourceFrame = sizeText(unsignedOf(c.srcWidth), unsignedOf(c.srcHeight));
  scaledFrame = sizeText(unsignedOf(c.scaledWidth), unsignedOf(c.scaledHeight));
  sourceRate = c.src_rate > 0 ? std::to_string(c.src_rate) : std::string();
  preEncodedRate = c.pre_rate > 0 ? std::to_string(c.pre_rate) : std::string();
  postEncodedRate = c.post_rate > 0 ? std::to_string(c.post_rate) : std::string();
  // Both sides must differ from the source: 1280x720 scaled to 640x360 sets the flag, 960x720 does
  // not, nor does a scaled size of zero.
  overuseEnabled = c.scaledWidth && c.scaledHeight && c.scaledWidth != c.srcWidth && c.scaledHeight != c.srcHeight;
  // The SDK's statistics carry no peer-to-peer flag.
  p2pEnabled = false;
  notifyChanged();
}

std::shared_ptr<StatisticController> currentStatisticController() {
  std::shared_ptr<IConference> conference = sessionConference();
  // Looked up on each call, so the result follows a change of conference.
  return conference ? conference->statisticController() : nullptr;
}

}  // namespace Meeting
