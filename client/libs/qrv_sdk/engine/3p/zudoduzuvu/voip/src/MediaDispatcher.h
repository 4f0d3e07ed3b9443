// The per-session registry of media engines, in the least form the client
// uses: the mute switches of the own audio and the call state.
#pragma once

#include <cstdint>
#include <memory>

namespace gn {

namespace VoE {
class Channel;
}

class MediaDispatcher {
 public:
  virtual ~MediaDispatcher() = default;
  virtual void setLocalMute(bool mute) = 0;
  virtual void setServerMute(bool mute) = 0;
  virtual void setSelfMutePlayout(bool mute) = 0;
  virtual void setCallState(int32_t state) = 0;
  // The session's voice channel (media 1), or none.
  virtual std::shared_ptr<VoE::Channel> voiceChannel() const { return {}; }
};

}  // namespace gn
