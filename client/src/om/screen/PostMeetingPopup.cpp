#include "om/screen/PostMeetingPopup.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* PostMeetingPopup::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<PostMeetingPopup>("PostMeetingPopup").method<&PostMeetingPopup::getState>("getState").build();
  return &p;
}

}  // namespace OM
