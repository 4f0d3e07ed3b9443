// The meeting client's voice controller: the audio engine's agent. Speaker
// levels and device reports come later.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/src/AudioEngine.h"

namespace tb {

class VoIPController : public MeetingControllerBase, public gn::AudioEngine::Agent {
 public:
  explicit VoIPController(std::shared_ptr<MeetingClient> meetingClient);
  ~VoIPController() override;
};

}  // namespace tb
