// The application's direct use of the meeting's real-time channel: every RT
// text that arrives goes to the raw-message delegate unchanged, before the
// client's own parsing; the application's own texts go out unchanged.
//
// Threads: the SDK worker. No state of its own.
#pragma once

#include <string>

#include "meetingclient/src/MeetingControllerBase.h"

namespace gn {
struct RTMessage;
}

namespace tb {

class RawRTMessagesController : public MeetingControllerBase {
 public:
  explicit RawRTMessagesController(std::shared_ptr<MeetingClient> meetingClient);
  ~RawRTMessagesController() override;

  // The whole text as received: not split, not decoded. Dropped without a
  // delegate.
  void onMessage(const std::string& text);
  void onNotice(const gn::RTMessage& message);
  // An empty text is ignored; no request id, prefix or line break is added.
  // A refusal of the VoIP client passes through as its exception.
  void sendMessage(const std::string& text);
};

}  // namespace tb
