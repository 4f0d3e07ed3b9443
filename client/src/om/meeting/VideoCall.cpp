/*
 * Reports the local video's state to scripts and carries out their two commands, toggling the
 * video and switching the mode that disables in-meeting video. The toggle is left to the
 * controller, while the mode is written into the controller's state here and then applied by a
 * separate call.
 */
#include "om/meeting/VideoCall.h"

#include "registry/AppRegistry.h"
#include "analytics/AnalyticsController.h"
#include "meeting/video/VideoCallController.h"
#include "ui/engine/Binding.h"

namespace OM {

const char* disabledReasonWord(int32_t reason) {
  switch (reason) {
    case 1: return "no-device";
    case 2: return "by-user";
    case 3: return "by-host";
    case 4: return "by-administrator";
    case 5: return "by-service";
    default: return "none";
  }
}

uie::Value VideoCall::getState() {
  auto video = ::Meeting::currentVideoCallController();
  if (!video) return uie::Value();
  const auto& s = video->state();
  uie::Value m = uie::Value::map();
  m.set("disabled", uie::Value(s.disabled));
  // Scripts get a word and not the number: a stored 3 reads as "by-host", and 0 or 9 as "none".
  m.set("disabledReason", uie::Value(disabledReasonWord(s.disabledReason)));
  m.set("inMeetingVideoDisabled", uie::Value(s.inMeetingVideoDisabled));
  m.set("videoInProgress", uie::Value(s.videoInProgress));
  m.set("videoStarted", uie::Value(s.videoStarted));
  m.set("selfVideoStarted", uie::Value(s.selfVideoStarted));
  m.set("withChevron", uie::Value(s.withChevron));
  m.set("audioOnly", uie::Value(s.audioOnly));
  return m;
}

void VideoCall::toggleCall() {
  if (auto video = ::Meeting::currentVideoCallController()) video->toggleCall();
}

void VideoCall::disableInMeetingVideo(uie::Value disable) {
  // Any value without an integer reading (a text, undefined) means off.
  const auto reading = disable.intReading();
  const bool wanted = reading && *reading != 0;
  auto video = ::Meeting::currentVideoCallController();
  // Asking for the mode already set ends here, so a repeated call posts no event and starts no
  // update.
  if (!video || wanted == video->state().inMeetingVideoDisabled) return;
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("change_video_view", "disable_all");
  // The flag must be written before updateDisabledState is called, so that the update runs with
  // the new mode in place.
  video->mutableState().inMeetingVideoDisabled = wanted;
  video->updateDisabledState(true);
}

const uie::Passport* VideoCall::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<VideoCall>("VideoCall")
      .method<&VideoCall::getState>("getState")
      .method<&VideoCall::toggleCall>("toggleCall")
      .method<&VideoCall::disableInMeetingVideo>("disableInMeetingVideo")
      .build();
  return &p;
}

}  // namespace OM
