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
};

}  // namespace gn
