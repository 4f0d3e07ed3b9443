#include "voe/WebRtcSetup.h"

#include <mutex>

#include "rtc_base/logging.h"
#include "system_wrappers/include/field_trial.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

namespace {
// The engine reads the trials through this pointer for as long as it runs,
// so the text must never be freed or changed. Add trials here, one
// "Name/Group/" after another.
//
// BurstyPacer: the pacer may send up to 40 ms of its rate at once, so a
// video frame's packets leave together instead of a few every 5 ms. Spread
// out, a frame arrived later the larger it was, and the receiver's jitter
// estimate (hence its playout delay) grew with the largest frame seen.
//
// NetEqSmartFlushing: once a receive stream's jitter buffer holds three
// times its target level (at least 600 ms), it keeps only the target level's
// newest packets. A sender that stood still (a stopped process, a stalled
// machine) sends what its microphone recorded meanwhile at once when it goes
// on; without this the receiver played that backlog out first, seconds
// behind the sender for as long as its time stretching took to catch up,
// while a loss on the way (no burst after it) resynchronised at once.
//
// JitterEstimatorConfig: the receiver's jitter estimate (its playout delay)
// takes a frame's size beyond the usual, times the time a byte takes, as
// delay it must allow for. By default "usual" is the mean and the largest
// frame is the largest ever seen, fading over thousands of frames, so a
// single key frame kept the delay up long after it had passed. The median
// and the 95th percentile of the recent frames leave the rare key frame
// out; a network whose frames really vary still raises the estimate.
constexpr char kFieldTrials[] =
    "WebRTC-BurstyPacer/burst:40ms/"
    "WebRTC-Audio-NetEqSmartFlushing/enabled:true,target_level_threshold_ms:200,target_level_multiplier:3/"
    "WebRTC-JitterEstimatorConfig/avg_frame_size_median:true,max_frame_size_percentile:0.95/";
}  // namespace

const char* webRtcFieldTrials() { return kFieldTrials; }

void initWebRtc() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The engine writes to standard error by default (setting the trials
    // already logs); the log bridge takes its messages once attached, and
    // until then they are dropped.
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    rtc::LogMessage::SetLogToStderr(false);
    webrtc::field_trial::InitFieldTrialsFromString(kFieldTrials);
  });
}

}  // namespace VoE
}  // namespace gn
