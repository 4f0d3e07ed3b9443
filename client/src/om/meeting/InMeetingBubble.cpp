#include "om/meeting/InMeetingBubble.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value InMeetingBubble::getState() {
  return uie::Value();
}
void InMeetingBubble::action(uie::Value /*bubble*/, uie::Value /*action*/) {}

const uie::Passport* InMeetingBubble::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<InMeetingBubble>("InMeetingBubble")
      .method<&InMeetingBubble::getState>("getState")
      .method<&InMeetingBubble::action>("action")
      .build();
  return &p;
}

}  // namespace OM
