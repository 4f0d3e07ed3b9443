/*
 * Chooses between ringing, busy and line tones from who is present, and separately steers the
 * microphone volume. Presence changes pick ringing or busy, a line tone may interrupt ringing and
 * hold the send mute until it ends, and the tick counts timeouts and notices finished tones. Tones
 * pass through play and remove, which do nothing before start.
 */
#include "voe/ToneControl.h"

#include <cmath>
#include <exception>

#include "common/Logger.h"

namespace gn {
namespace VoE {

void ToneControl::play(const char* file, bool repeat) {
  if (!m_started) return;
  m_hooks.playTone(file, repeat);
}

void ToneControl::remove() {
  if (m_started) m_hooks.removeTone();
}

void ToneControl::start(const Settings& settings) {
  m_started = true;
  // Needs m_started already set, or a tone still in the mixer would stay.
  remove();
  m_settings = settings;
  m_lineTone = false;
  m_toneMute = false;
  // Assumed present, so that an empty line list counts as a change below and starts the ringing.
  m_present = true;
  updatePresence();
}

void ToneControl::updatePresence() {
  if ((!m_settings.ringingEnabled && !m_settings.busyEnabled) || m_busyMode) return;
  bool other = false;
  for (const Line& line : m_hooks.lines()) {
    if (line.ssrc == m_settings.localSsrc) continue;
    // A line without the media check counts as present even when its audio is inactive.
    if (!line.mediaCheck || line.audioActive) {
      other = true;
      break;
    }
  }
  if (!m_everPresent) m_everPresent = other;
  if (m_everPresent && !other) {
    // Everybody who was there has left.
    m_busyMode = true;
    m_busyTicks = 0;
    if (m_settings.busyEnabled) play(kBusy, true);
    // m_present is still true here, so the ringing timeout does not count during busy mode.
    return;
  }
  if (m_present == other) return;
  m_present = other;
  if (m_lineTone) return;
  if (m_settings.ringingEnabled && !other) {
    play(kRinging, true);
  } else {
    remove();
  }
}

void ToneControl::playLineTone(bool muted) {
  if (!m_started || m_busyMode) return;
  remove();
  m_lineTone = true;
  // A mute the user had already set leaves m_toneMute false, so the end of the tone does not lift
  // it.
  if (!m_hooks.sendMuted() && !m_toneMute) {
    // The microphone stays silent while the tone plays.
    m_toneMute = true;
    m_hooks.setSendMuted(true);
  }
  play(muted ? kLineMute : kLineUnmute, false);
}

void ToneControl::stopTone() {
  // An ended line tone gives the microphone back here too: once the tone is
  // removed the tick can no longer see it end.
  if (m_started && m_toneMute) {
    m_hooks.setSendMuted(false);
    remove();
    m_toneMute = false;
    m_present = true;
    updatePresence();
    return;
  }
  remove();
}

void ToneControl::reportTimeout(int kind) {
  if (m_timeoutReported) return;
  m_timeoutReported = true;
  m_hooks.reportTimeout(kind);
}

void ToneControl::onTick() {
  if (m_settings.ringingEnabled && !m_present && m_settings.ringingTimeout != 0) {
    // Equality reports once as the count passes: with a timeout of 30, on the 30th tick spent
    // alone.
    if (++m_ringingTicks == m_settings.ringingTimeout) reportTimeout(kRingingTimeout);
  }
  if (m_busyMode && m_settings.busyEnabled && m_settings.busyTimeout != 0) {
    if (++m_busyTicks == m_settings.busyTimeout) reportTimeout(kBusyTimeout);
  }
  if (m_started && m_hooks.toneFinished()) {
    if (m_toneMute) m_hooks.setSendMuted(false);
    remove();
    m_toneMute = false;
    m_present = true;
    updatePresence();
  }
}

void AnalogGainLoop::tick() {
  try {
    const int32_t mic = m_hooks.micVolume();
    if (mic < 0) {
      if (!m_toldNoVolume) {
        m_toldNoVolume = true;
        LOG_INF("Channel(id=%d): the microphone has no volume control, its analog gain is left alone",
                m_id);
      }
      return;
    }
    if (mic != m_lastMicLevel) {
      m_lastMicLevel = mic;
      LOG_EVT("Channel(id=%d): mic level was changed to %d", m_id, mic);
      m_hooks.setAnalogLevel(mic);
    }
    const int32_t analog = m_hooks.recommendedLevel();
    // An unchanged recommendation is not applied again, so a volume lowered by hand stays until
    // the recommendation moves.
    if (analog == m_lastAnalogLevel) return;
    LOG_EVT("Channel(id=%d) got analog level %d", m_id, analog);
    m_lastAnalogLevel = analog;
    // With the microphone at 100, a recommendation of 120 raises it and one of 80 is only
    // remembered.
    if (m_hooks.micVolume() < analog) {
      m_hooks.setMicVolume(analog);
      LOG_EVT("Channel(id=%d) updated mic volume to %d", m_id, analog);
    }
  } catch (const std::exception& e) {
    LOG_FLT("Channel(id=%d) failed to check APM levels: %s", m_id, e.what());
  }
}

int32_t audioLevelStep(int32_t level) {
  if (level <= 0) return 0;
  const double v = static_cast<double>(level) / 32767.0 * 9.0;
  const double f = std::floor(v);
  // 12000 gives about 3.296 and falls to 3; 13000 gives about 3.57 and rises to 4.
  const double step = v - f <= 0.3 ? f : std::ceil(v);
  return step > 9 ? 9 : static_cast<int32_t>(step);
}

}  // namespace VoE
}  // namespace gn
