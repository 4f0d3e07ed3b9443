#include "om/meeting/AudioControl.h"

#include "registry/AppRegistry.h"
#include "meeting/audio/AudioController.h"
#include "preferences/Preferences.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using SoftMute = ::Meeting::AudioController::SoftMute;
using QAState = ::Meeting::AudioController::QAState;

const uie::WordEntry<SoftMute> kSoftMuteWords[] = {
    {SoftMute::microphone, "microphone"}, {SoftMute::soundsharing, "soundsharing"}, {SoftMute::all, "all"}};

const char* softMuteWord(SoftMute mode) {
  for (const auto& e : kSoftMuteWords)
    if (e.code == mode) return e.word;
  return "none";
}

const char* qaWord(QAState state) {
  switch (state) {
    case QAState::enabled: return "enabled";
    case QAState::active: return "active";
    default: return "none";
  }
}

}  // namespace

uie::Value AudioControl::getState() {
  auto audio = ::Meeting::currentAudioController();
  if (!audio) return uie::Value();
  const auto& s = audio->state();
  uie::Value m = uie::Value::map();
  m.set("mode", uie::Value(s.mode == 1 ? "mute" : "audio"));
  m.set("audioCallStarted", uie::Value(s.audioCallStarted));
  m.set("audioCallInProgress", uie::Value(s.audioCallInProgress));
  m.set("welcomeInProgress", uie::Value(s.welcomeInProgress));
  m.set("dialoutInProgress", uie::Value(s.dialoutInProgress));
  m.set("soundSharingStarted", uie::Value(s.soundSharingStarted));
  m.set("temporarilyUnmuted", uie::Value(s.temporarilyUnmuted));
  m.set("muted", uie::Value(s.muted));
  m.set("mutedStrict", uie::Value(s.mutedStrict));
  m.set("muteInProgress", uie::Value(s.muteInProgress));
  m.set("qaState", uie::Value(qaWord(s.qaState)));
  m.set("softMuteMode", uie::Value(softMuteWord(s.softMuteMode)));
  m.set("softMuteState", uie::Value(softMuteWord(s.softMuteState)));
  return m;
}

void AudioControl::startAudioCall() {
  if (auto audio = ::Meeting::currentAudioController()) audio->startAudioCall(true);
}

void AudioControl::stopAudioCall() {
  if (auto audio = ::Meeting::currentAudioController()) audio->stopAudioCall();
}

void AudioControl::toggleMute() {
  if (auto audio = ::Meeting::currentAudioController()) audio->toggleMute();
}

void AudioControl::setSoftMuteMode(uie::Value mode) {
  auto audio = ::Meeting::currentAudioController();
  if (!audio) return;
  const SoftMute wanted = uie::valueToEnum(mode, kSoftMuteWords, SoftMute::none);
  if (wanted == SoftMute::none || wanted == audio->state().softMuteMode) return;
  audio->setSoftMuteMode(wanted);
}

void AudioControl::toggleTemporarilyUnmute() {
  if (auto audio = ::Meeting::currentAudioController()) audio->toggleTemporarilyUnmute();
}

bool AudioControl::isTemporarilyUnmuteAllowed() {
  auto audio = ::Meeting::currentAudioController();
  if (!audio) return false;
  const auto* preferences = Application::App::getPreferences();
  if (!preferences || !preferences->audio.temp_unmute_enabled) return false;
  const auto& s = audio->state();
  return (s.muted || s.softMuteState != SoftMute::none) && !s.mutedStrict && !s.muteInProgress &&
         !audio->lobbyShown();
}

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
