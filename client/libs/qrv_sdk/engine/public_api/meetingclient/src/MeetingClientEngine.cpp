// The own call's controls and the forwards to the VoIP client's engines:
// the audio facade (devices, checks, volumes, voice quality, sound sharing,
// the file player) and the video facade's settings.
#include <cassert>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/src/AudioEngine.h"

namespace tb {

namespace {

using SharedLock = std::shared_lock<std::shared_mutex>;

}  // namespace

bool MeetingClient::toggleClientMute() {
  assert(isOnLoop());
  auto vc = voipClient();
  bool muted;
  {
    SharedLock guard(m_stateLock);
    if (!m_callActive || !vc) return false;
    muted = m_muted;
  }
  vc->muteCall(!muted);
  return true;
}

bool MeetingClient::toggleClientHold() {
  assert(isOnLoop());
  auto vc = voipClient();
  bool held;
  {
    SharedLock guard(m_stateLock);
    if (!m_callActive || !vc) return false;
    held = m_held;
  }
  vc->holdCall(!held);
  return true;
}

bool MeetingClient::setWelcomePromptEnabled(bool enabled) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return false;
  m_voipClient->getAudioEngine()->setWelcomePromptEnabled(enabled);
  return true;
}

}  // namespace tb
