// The meeting client's receiver of the audio engine's reports, installed as
// the engine's agent while the meeting client has its controllers. Speech
// reports of one connection mark its attendee as speaking and reach the
// attendee delegates; each level sample goes to the attendees manager's
// speaker scoring; the local levels, volumes, device-check levels and the
// engine's two signals go unchanged to the VoIP delegate. Keeps no state.
//
// Threads: the audio engine's; no lock of its own (the meeting client's
// accessors, the attendee and the manager guard themselves).
#pragma once

#include <cstdint>
#include <map>

#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/src/AudioEngine.h"

namespace tb {

class VoIPController : public MeetingControllerBase,
                       public gn::AudioEngine::Agent,
                       public std::enable_shared_from_this<VoIPController> {
 public:
  explicit VoIPController(std::shared_ptr<MeetingClient> meetingClient);
  ~VoIPController() override;

  // A level sample, after one onSpeaker per entry.
  void onSpeakers(const std::map<uint32_t, uint32_t>& levels) override;
  // One connection speaks at this level; unknown connections are dropped.
  void onSpeaker(uint32_t participant, uint32_t level) override;
  void onAudioTimeout(bool busy) override;
  void onAudioNotice(int32_t value) override;
  // Microphone (input) and speaker (output) level.
  void onSpeechLevels(int32_t input, int32_t output) override;
  void onDeviceVolumes(int32_t playout, int32_t record) override;
  void onPlayoutDeviceCheck(int32_t device, int32_t level, bool finished) override;
  void onRecordDeviceCheck(int32_t device, int32_t level) override;
  // Reaches nobody.
  void onVoiceFlags(bool speech, bool noise) override { (void)speech, (void)noise; }
};

}  // namespace tb
