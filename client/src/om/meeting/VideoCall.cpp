#include "om/meeting/VideoCall.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value VideoCall::getState() {
  return uie::Value();
}
void VideoCall::toggleCall() {}
void VideoCall::disableInMeetingVideo(uie::Value /*disable*/) {}

const uie::Passport* VideoCall::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<VideoCall>("VideoCall")
      .method<&VideoCall::getState>("getState")
      .method<&VideoCall::toggleCall>("toggleCall")
      .method<&VideoCall::disableInMeetingVideo>("disableInMeetingVideo")
      .build();
  return &p;
}

}  // namespace OM
