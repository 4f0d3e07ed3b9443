#include "voip/src/AudioEngine.h"

#include "voip/src/VoIPSession.h"

namespace gn {

void AudioEngine::setSpeakersReport(bool on) {
  if (m_session) m_session->setSpeakersReport(on);
}

}  // namespace gn
