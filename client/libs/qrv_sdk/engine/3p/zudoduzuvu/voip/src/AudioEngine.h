// The audio side of a VoIP client for one session: device lists, checks and
// selection, volumes in percent, the voice-quality options, the prompt
// switches, the ringing and busy tones, sound files, the switches the media
// dispatcher reads for the session's voice channel, and the reports to the
// owner's agent.
//
// Most operations keep a value, or forward to the process-wide voice engine
// (nothing happens without one) or to the session's voice channel (getters
// answer 0 or false without one).
//
// Threads: the VoIP service's loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voe/VoETypes.h"

namespace gn {

class AudioCheckChannel;
class AudioPlayer;
class MediaDispatcher;
class VoIPSession;
namespace VoE {
class Channel;
}

class AudioEngine {
 public:
  // The receiver of the reports. It and the facade know each other: each
  // side forgets the other when it goes.
  class Agent {
   public:
    virtual ~Agent();
    // The active speakers: one onSpeaker per entry, then the whole record.
    virtual void onSpeakers(const std::map<uint32_t, uint32_t>& levels) { (void)levels; }
    virtual void onSpeaker(uint32_t participant, uint32_t level) { (void)participant, (void)level; }
    // The voice channel's ringing (false) or busy (true) time-out ran out.
    virtual void onAudioTimeout(bool busy) { (void)busy; }
    // The same event as the media dispatcher relays it: 0 ringing, 1 busy.
    virtual void onAudioEvent(int32_t value) { onAudioTimeout(value == 1); }
    // Not raised by this layer.
    virtual void onAudioNotice(int32_t value) { (void)value; }
    virtual void onSpeechLevels(int32_t a, int32_t b) { (void)a, (void)b; }
    // Percent, 0..100.
    virtual void onDeviceVolumes(int32_t playout, int32_t record) { (void)playout, (void)record; }
    virtual void onPlayoutDeviceCheck(int32_t device, int32_t level, bool finished) {
      (void)device, (void)level, (void)finished;
    }
    virtual void onRecordDeviceCheck(int32_t device, int32_t level) { (void)device, (void)level; }
    // The voice channel's noise-cancellation activity (speech, noise).
    virtual void onVoiceFlags(bool speech, bool noise) { (void)speech, (void)noise; }

   private:
    friend class AudioEngine;
    AudioEngine* m_facade = nullptr;
  };

  explicit AudioEngine(std::shared_ptr<VoIPSession> session);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  void setAgent(Agent* agent);
  Agent* agent() const { return m_agent; }

  // Devices.
  std::vector<VoE::Device> playoutDevices() const;
  std::vector<VoE::Device> recordDevices() const;
  // Throw VoIPException "Playout device is out of range" / "Record device is
  // out of range" for an index outside the list.
  void checkPlayoutDevice(int32_t index);
  void checkRecordDevice(int32_t index);
  void stopPlayoutCheck();
  void stopRecordCheck();
  void selectPlayoutDevice(int32_t index, bool isDefault);
  void selectRecordDevice(int32_t index, bool isDefault);
  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t recordDevice() const { return m_recordDevice; }

  // Volumes in percent (0..100; outside values are clamped).
  void setPlayoutVolume(int32_t percent);
  void setRecordVolume(int32_t percent);
  int32_t playoutVolume() const;
  int32_t recordVolume() const;

  // Voice-quality options: (enabled, mode or level).
  std::pair<bool, int32_t> automaticGainControl() const;
  std::pair<bool, int32_t> echoCancellation() const;
  std::pair<bool, int32_t> noiseSuppression() const;
  void setAutomaticGainControl(bool enabled, int32_t mode);
  void setEchoCancellation(bool enabled, int32_t mode);
  void setNoiseSuppression(bool enabled, int32_t level);
  bool voiceEngineFlag() const;
  // Handed to the voice engine unchanged.
  void forwardToEngine(const std::string& text);

  // Prompts and tones.
  void setWelcomePrompt(bool on) { m_welcomePrompt = on; }
  bool welcomePrompt() const { return m_welcomePrompt; }
  void setAllPrompts(bool on) { m_allPrompts = on; }
  bool allPrompts() const { return m_allPrompts; }
  // Switching the ringing tone on turns all prompts off, and off again on.
  void setRingingTone(bool enabled, int32_t timeoutSeconds);
  bool ringingTone() const { return m_ringingTone; }
  int32_t ringingTimeout() const { return m_ringingTimeout; }
  void setBusyTone(bool enabled, int32_t timeoutSeconds);
  bool busyTone() const { return m_busyTone; }
  int32_t busyTimeout() const { return m_busyTimeout; }
  // The names the meeting client uses.
  bool isRingingToneEnabled() const { return ringingTone(); }
  uint32_t getRingingTimeout() const { return static_cast<uint32_t>(m_ringingTimeout); }
  bool ringingToneChanged() const { return m_ringingToneChanged; }
  bool isBusyToneEnabled() const { return busyTone(); }
  uint32_t getBusyTimeout() const { return static_cast<uint32_t>(m_busyTimeout); }
  void setWelcomePromptEnabled(bool on) { setWelcomePrompt(on); }
  // The session options the meeting client pushes at a call's start.
  void setStartOption(int32_t option) { m_startOption = option; }
  int32_t startOption() const { return m_startOption; }
  // The meeting client's names: "announce" is the speech-level report
  // switch below; "active" is a switch of its own. Each forgets the last
  // speech levels.
  void setSpeechLevelsAnnounce(bool on) { setSpeechLevelsReport(on); }
  bool speechLevelsAnnounce() const { return speechLevelsReport(); }
  void setSpeechLevelsActive(bool on) {
    m_speechLevelsActive = on;
    m_lastSpeechLevels = {-1, -1};
  }
  bool speechLevelsActive() const { return m_speechLevelsActive; }

  // Report switches.
  void setSpeakersReport(bool on);
  bool speakersReport() const { return m_speakersReport; }
  void setSpeechLevelsReport(bool on);
  bool speechLevelsReport() const { return m_speechLevelsReport; }
  void setDeviceVolumesReport(bool on);
  bool deviceVolumesReport() const { return m_deviceVolumesReport; }

  // The voice channel's switches, passed on only when they change.
  void setPlayoutEnabled(bool enabled);
  void setRecordingEnabled(bool enabled);
  bool playoutEnabled() const { return m_playoutEnabled; }
  bool recordingEnabled() const { return m_recordingEnabled; }

  // Plays a sound file on a device (the selected playout device when the
  // index is negative); an empty path only stops the running file.
  bool playFile(const std::string& path, int32_t device, bool loop, float volumeScaling);
  void stopPlayFile();

  // The codec of the running audio medium, -1 when none.
  void setAudioCodec(int32_t codec) { m_currentCodec = codec; }
  void clearAudioCodec() { m_currentCodec = -1; }
  void setCurrentAudioCodec(int32_t codec) { setAudioCodec(codec); }
  void clearCurrentAudioCodec() { clearAudioCodec(); }
  int32_t currentAudioCodec() const { return m_currentCodec; }
  void setAudioCodecMode(int32_t codec) { setAudioCodec(codec); }

  // Voice channel pass-throughs.
  bool setSoundSharing(int32_t value);
  bool isSoundSharing() const;
  bool setCaptureMixMode(int32_t mode);
  int32_t captureMixMode() const;
  bool setCaptureMixFlag(int32_t flag);
  int32_t captureMixFlag() const;
  void restartDevices();

  // Reports from the session and the media dispatcher.
  void onSpeakers(const std::map<uint32_t, uint32_t>& levels);
  void onSpeechLevels(int32_t a, int32_t b);
  // 0..255 each; the agent gets percent.
  void onDeviceVolumes(int32_t playout, int32_t record);
  void onVoiceFlags(bool speech, bool noise);
  void onAudioTimeout(bool busy);

 private:
  std::shared_ptr<VoE::Channel> voiceChannel() const;

  Agent* m_agent = nullptr;
  std::shared_ptr<VoIPSession> m_session;
  int32_t m_currentCodec = -1;
  int32_t m_playoutDevice = -1;
  int32_t m_recordDevice = -1;
  bool m_speechLevelsReport = false;
  bool m_deviceVolumesReport = false;
  bool m_speakersReport = false;
  bool m_welcomePrompt = true;
  bool m_allPrompts = true;
  bool m_ringingTone = false;
  int32_t m_ringingTimeout = 0;
  bool m_busyTone = false;
  int32_t m_busyTimeout = 0;
  bool m_ringingToneChanged = false;
  int32_t m_startOption = 0;
  bool m_speechLevelsActive = false;
  std::pair<int32_t, int32_t> m_lastDeviceVolumes{-1, -1};
  std::pair<int32_t, int32_t> m_lastSpeechLevels{-1, -1};
  int32_t m_lastVoiceFlags = -1;  // speech | noise << 1; -1 before the first
  std::shared_ptr<AudioCheckChannel> m_playoutCheck;
  std::shared_ptr<AudioCheckChannel> m_recordCheck;
  std::shared_ptr<AudioPlayer> m_player;
  bool m_playoutEnabled = true;
  bool m_recordingEnabled = true;
};

}  // namespace gn
