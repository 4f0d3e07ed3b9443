#include "om/meeting/ScreenSharing.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value ScreenSharing::getState() {
  return uie::Value();
}
void ScreenSharing::showSi2s() {}
void ScreenSharing::stopPresenting() {}
void ScreenSharing::pausePresenting() {}
void ScreenSharing::resumePresenting() {}
void ScreenSharing::stopRemotePresenting() {}
void ScreenSharing::setSSPolicy(std::string /*policy*/) {}
void ScreenSharing::enablePreview(bool /*enable*/) {}

const uie::Passport* ScreenSharing::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<ScreenSharing>("ScreenSharing")
      .method<&ScreenSharing::getState>("getState")
      .method<&ScreenSharing::showSi2s>("showSi2s")
      .method<&ScreenSharing::stopPresenting>("stopPresenting")
      .method<&ScreenSharing::pausePresenting>("pausePresenting")
      .method<&ScreenSharing::resumePresenting>("resumePresenting")
      .method<&ScreenSharing::stopRemotePresenting>("stopRemotePresenting")
      .method<&ScreenSharing::setSSPolicy>("setSSPolicy")
      .method<&ScreenSharing::enablePreview>("enablePreview")
      .property<&ScreenSharing::si2s>("si2s")
      .property<&ScreenSharing::whiteboard>("whiteboard")
      .property<&ScreenSharing::soundSharing>("soundSharing")
      .property<&ScreenSharing::shareWindows>("shareWindows")
      .property<&ScreenSharing::director>("director")
      .build();
  return &p;
}

}  // namespace OM
