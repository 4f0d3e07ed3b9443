#include "om/meeting/InMeetingBubble.h"

#include "meeting/inmeetingbubble/InMeetingBubbleController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using Bubble = ::Meeting::InMeetingBubbleController::Bubble;
using Action = ::Meeting::InMeetingBubbleController::Action;

const uie::WordEntry<Bubble> kBubbles[] = {{Bubble::audio, "audio"},
                                           {Bubble::qa, "qa"},
                                           {Bubble::waitingList, "waiting-list"},
                                           {Bubble::securityCode, "security-code"},
                                           {Bubble::uploadStatus, "upload-status"}};
const uie::WordEntry<Action> kActions[] = {
    {Action::press, "press"}, {Action::close, "close"}, {Action::additionalPress, "additional-press"}};

}  // namespace

uie::Value InMeetingBubble::getState() {
  auto bubbles = ::Meeting::currentInMeetingBubbleController();
  if (!bubbles) return uie::Value();
  const auto& s = bubbles->state;
  uie::Value audio = uie::Value::map();
  audio.set("muteShown", uie::Value(s.muteShown));
  audio.set("videoShown", uie::Value(s.videoShown));
  uie::Value upload = uie::Value::map();
  upload.set("uploadSuccess", uie::Value(s.uploadSuccess));
  upload.set("uploadProgress", uie::Value(s.uploadProgress));
  uie::Value m = uie::Value::map();
  m.set("audioBubble", std::move(audio));
  m.set("uploadBubble", std::move(upload));
  m.set("qaBubbleShown", uie::Value(s.qaBubbleShown));
  m.set("waitingListBubbleShown", uie::Value(s.waitingListBubbleShown));
  m.set("waitingListBubbleMessage", uie::Value(s.waitingListBubbleMessage));
  m.set("waitingCount", uie::Value(static_cast<int32_t>(bubbles->waitingCount())));
  m.set("securityCodeBubbleShown", uie::Value(s.securityCodeBubbleShown));
  return m;
}

void InMeetingBubble::action(uie::Value bubble, uie::Value action) {
  const Bubble which = uie::valueToEnum(bubble, kBubbles, Bubble::none);
  const Action what = uie::valueToEnum(action, kActions, Action::none);
  if (auto bubbles = ::Meeting::currentInMeetingBubbleController()) bubbles->action(which, what);
}

const uie::Passport* InMeetingBubble::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<InMeetingBubble>("InMeetingBubble")
                                     .method<&InMeetingBubble::getState>("getState")
                                     .method<&InMeetingBubble::action>("action")
                                     .build();
  return &p;
}

}  // namespace OM
