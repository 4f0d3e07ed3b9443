// The voice channel of the engine in its first form: its id, its removal
// from the engine's registry when it goes, and the device indexes the engine
// tells it. Calls, streams and tones come with the channel's own work.
//
// Threads: made by the engine under its lock; the hooks run on the engine's
// loop; destroyed on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "voe/VoEChannel.h"

namespace gn {
namespace VoE {

class VoiceEngine;

class VoiceChannel : public Channel {
 public:
  VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id);
  ~VoiceChannel() override;

  int32_t id() const override { return m_id; }
  void setMute(bool) override {}
  void setHold(bool) override {}
  void setServerMute(bool) override {}
  void sendDTMF(int32_t, bool) override {}
  void updateParticipant(const ParticipantInfo&) override {}
  void setPlayoutEnabled(bool enabled) override;
  void setRecordingEnabled(bool enabled) override;
  void setSelfMutePlayout(bool) override {}
  void onPlayoutDeviceChanged(int32_t index) override { m_playoutDevice = index; }
  void onRecordDeviceChanged(int32_t index) override { m_recordDevice = index; }

  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t recordDevice() const { return m_recordDevice; }

 private:
  std::weak_ptr<VoiceEngine> m_engine;
  int32_t m_id;
  std::atomic<int32_t> m_playoutDevice{-1};
  std::atomic<int32_t> m_recordDevice{-1};
  std::atomic<bool> m_playoutEnabled{true};
  std::atomic<bool> m_recordingEnabled{true};
};

}  // namespace VoE
}  // namespace gn
