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
constexpr char kFieldTrials[] = "WebRTC-BurstyPacer/burst:40ms/";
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
