// The audio side of a VoIP client for one session, in the least form the
// client and the session use: the prompt switches, the codec of the running
// audio medium and the reports to the owner's agent.
//
// Threads: the VoIP service's loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace gn {

class VoIPSession;

class AudioEngine {
 public:
  class Agent {
   public:
    virtual ~Agent() = default;
    virtual void onSpeakers(const std::map<uint32_t, uint32_t>& levels) { (void)levels; }
    virtual void onSpeechLevels(int32_t a, int32_t b) { (void)a, (void)b; }
    virtual void onDeviceVolumes(int32_t a, int32_t b) { (void)a, (void)b; }
    // An event of the session's voice channel (0 ringing, 1 busy time-out).
    virtual void onAudioEvent(int32_t value) { (void)value; }
  };

  explicit AudioEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}

  void setAgent(Agent* agent) { m_agent = agent; }
  Agent* agent() const { return m_agent; }

  void setWelcomePrompt(bool on) { m_welcomePrompt = on; }
  bool welcomePrompt() const { return m_welcomePrompt; }
  void setAllPrompts(bool on) { m_allPrompts = on; }
  bool allPrompts() const { return m_allPrompts; }

  // The session options the meeting client pushes at a call's start and
  // reads back (tones in seconds). The speech-level switches also forget the
  // two stored speech levels.
  void setStartOption(int32_t option) { m_startOption = option; }
  int32_t startOption() const { return m_startOption; }
  void setWelcomePromptEnabled(bool on) { setWelcomePrompt(on); }
  void setSpeechLevelsAnnounce(bool on) {
    m_speechLevelsAnnounce = on;
    m_speechLevels[0] = m_speechLevels[1] = -1;
  }
  bool speechLevelsAnnounce() const { return m_speechLevelsAnnounce; }
  void setSpeechLevelsActive(bool on) {
    m_speechLevelsActive = on;
    m_speechLevels[0] = m_speechLevels[1] = -1;
  }
  bool speechLevelsActive() const { return m_speechLevelsActive; }
  void setRingingTone(bool on, uint32_t seconds) {
    if (on != m_ringingTone) m_ringingToneChanged = true;
    m_ringingTone = on;
    m_ringingTimeout = seconds;
  }
  bool isRingingToneEnabled() const { return m_ringingTone; }
  uint32_t getRingingTimeout() const { return m_ringingTimeout; }
  bool ringingToneChanged() const { return m_ringingToneChanged; }
  void setBusyTone(bool on, uint32_t seconds) {
    m_busyTone = on;
    m_busyTimeout = seconds;
  }
  bool isBusyToneEnabled() const { return m_busyTone; }
  uint32_t getBusyTimeout() const { return m_busyTimeout; }

  void setCurrentAudioCodec(int32_t codec) { m_currentCodec = codec; }
  void clearCurrentAudioCodec() { m_currentCodec = -1; }
  int32_t currentAudioCodec() const { return m_currentCodec; }
  void setAudioCodecMode(int32_t codec) { setCurrentAudioCodec(codec); }

  // The media dispatcher's level poll reads these switches.
  void setSpeechLevelsReport(bool on) { m_speechLevelsReport = on; }
  bool speechLevelsReport() const { return m_speechLevelsReport; }
  void setDeviceVolumesReport(bool on) { m_deviceVolumesReport = on; }
  bool deviceVolumesReport() const { return m_deviceVolumesReport; }

  // Active speakers are reported only once asked for.
  void setSpeakersReport(bool on);

  void onSpeakers(const std::map<uint32_t, uint32_t>& levels) {
    if (m_agent) m_agent->onSpeakers(levels);
  }
  void onSpeechLevels(int32_t a, int32_t b) {
    if (m_agent) m_agent->onSpeechLevels(a, b);
  }
  void onDeviceVolumes(int32_t a, int32_t b) {
    if (m_agent) m_agent->onDeviceVolumes(a, b);
  }

 private:
  std::shared_ptr<VoIPSession> m_session;
  Agent* m_agent = nullptr;
  bool m_welcomePrompt = true;
  bool m_allPrompts = true;
  int32_t m_currentCodec = -1;
  bool m_speechLevelsReport = false;
  bool m_deviceVolumesReport = false;
  int32_t m_startOption = 0;
  bool m_speechLevelsAnnounce = false;
  bool m_speechLevelsActive = false;
  int32_t m_speechLevels[2] = {-1, -1};
  bool m_ringingTone = false;
  bool m_ringingToneChanged = false;
  uint32_t m_ringingTimeout = 0;
  bool m_busyTone = false;
  uint32_t m_busyTimeout = 0;
};

}  // namespace gn
