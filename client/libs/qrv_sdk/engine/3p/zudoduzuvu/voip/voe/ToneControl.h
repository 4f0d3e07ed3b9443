// The voice channel's own call-progress behaviour, apart from the media
// engine: the ringing tone while the caller waits alone, the busy tone once
// everybody else has left, the short tone when the line is muted or unmuted,
// the one-time ringing or busy timeout report, and the analog gain loop that
// raises the microphone volume to what the gain control recommends.
//
// The channel supplies the effects (tone in its mixer, send mute, lines,
// devices) as hooks and drives this from its engine loop: start, presence
// changes, line tones and the 1 s periodic task.
//
// Threads: the voice engine's loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gn {
namespace VoE {

class ToneControl {
 public:
  static constexpr const char* kRinging = "ringing_tone.wav";
  static constexpr const char* kBusy = "busy_tone.wav";
  static constexpr const char* kLineMute = "line_mute.wav";
  static constexpr const char* kLineUnmute = "line_unmute.wav";
  // Timeout kinds.
  static constexpr int kRingingTimeout = 0;
  static constexpr int kBusyTimeout = 1;

  struct Settings {
    bool ringingEnabled = false;
    uint32_t ringingTimeout = 0;  // seconds
    bool busyEnabled = false;
    uint32_t busyTimeout = 0;  // seconds
    uint32_t localSsrc = 0;
  };

  // One of the client's lines as presence sees it.
  struct Line {
    uint32_t ssrc = 0;
    bool mediaCheck = false;
    bool audioActive = false;  // its media states hold media type 4 in state 1
  };

  struct Hooks {
    // Replaces any tone in the mixer by the named file (resolved by the hook).
    std::function<void(const std::string& file, bool repeat)> playTone;
    std::function<void()> removeTone;
    // A tone is held and its source has finished.
    std::function<bool()> toneFinished;
    std::function<std::vector<Line>()> lines;
    std::function<bool()> sendMuted;
    // Stores the user's mute and applies the send mute.
    std::function<void(bool)> setSendMuted;
    // Called at most once per channel.
    std::function<void(int kind)> reportTimeout;
  };

  explicit ToneControl(Hooks hooks) : m_hooks(std::move(hooks)) {}

  // The channel started with these settings: present is assumed until the
  // lines say otherwise.
  void start(const Settings& settings);
  void updatePresence();
  void playLineTone(bool muted);
  // A tone's file ended: whatever tone plays goes (and a line tone's mute
  // with it).
  void stopTone();
  // Steps of the 1 s periodic task, in order: ringing and busy timeouts,
  // then the end of a tone.
  void onTick();

  bool started() const { return m_started; }
  bool present() const { return m_present; }
  bool busyMode() const { return m_busyMode; }
  bool timeoutReported() const { return m_timeoutReported; }
  bool toneMute() const { return m_toneMute; }
  const Settings& settings() const { return m_settings; }

 private:
  void play(const char* file, bool repeat);
  void remove();
  void reportTimeout(int kind);

  Hooks m_hooks;
  Settings m_settings;
  uint32_t m_ringingTicks = 0;  // never reset: counting resumes when alone again
  uint32_t m_busyTicks = 0;
  bool m_started = false;
  bool m_lineTone = false;
  bool m_everPresent = false;
  bool m_present = false;
  bool m_busyMode = false;  // once set it stays set
  bool m_timeoutReported = false;
  bool m_toneMute = false;  // the send stream was muted for a line tone
};

// Raises the microphone's analog volume to the level the capture gain
// control recommends; never lowers it. The gain control is told the level
// on the first step and whenever it changes, before it is asked for a
// recommendation. A microphone without a volume control leaves nothing to
// steer: the loop then rests (said once) and asks the gain control nothing.
class AnalogGainLoop {
 public:
  struct Hooks {
    std::function<int32_t()> micVolume;  // 0..255, -1 without a volume control
    std::function<void(int32_t)> setMicVolume;
    std::function<void(int32_t)> setAnalogLevel;  // tell the gain control
    std::function<int32_t()> recommendedLevel;
  };

  AnalogGainLoop(int32_t channelId, Hooks hooks) : m_id(channelId), m_hooks(std::move(hooks)) {}
  // One step of the periodic task; a throw is logged, never passed on.
  void tick();

 private:
  int32_t m_id;
  Hooks m_hooks;
  int32_t m_lastMicLevel = -1;  // none told yet
  int32_t m_lastAnalogLevel = 0;
  bool m_toldNoVolume = false;
};

// A stream's audio level (0..32767) on the 0..9 scale of the level meters:
// rounded down unless more than 0.3 above a step.
int32_t audioLevelStep(int32_t level);

}  // namespace VoE
}  // namespace gn
