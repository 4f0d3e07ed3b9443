#include "om/meeting/AudioControl.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value AudioControl::getState() { return uie::Value(); }
void AudioControl::startAudioCall() {}
void AudioControl::stopAudioCall() {}
void AudioControl::toggleMute() {}
void AudioControl::setSoftMuteMode(uie::Value /*mode*/) {}
void AudioControl::toggleTemporarilyUnmute() {}
bool AudioControl::isTemporarilyUnmuteAllowed() { return false; }

const uie::Passport* AudioControl::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<AudioControl>("AudioControl")
                                     .method<&AudioControl::getState>("getState")
                                     .method<&AudioControl::startAudioCall>("startAudioCall")
                                     .method<&AudioControl::stopAudioCall>("stopAudioCall")
                                     .method<&AudioControl::toggleMute>("toggleMute")
                                     .method<&AudioControl::setSoftMuteMode>("setSoftMuteMode")
                                     .method<&AudioControl::toggleTemporarilyUnmute>("toggleTemporarilyUnmute")
                                     .method<&AudioControl::isTemporarilyUnmuteAllowed>("isTemporarilyUnmuteAllowed")
                                     .build();
  return &p;
}

}  // namespace OM
