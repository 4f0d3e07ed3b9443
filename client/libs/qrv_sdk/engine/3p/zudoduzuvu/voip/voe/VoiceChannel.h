// The voice channel of a call: its own voice stack over the media engine
// (device module, audio processing, mixer, audio state and call), one send
// and one receive stream, and the dual media transport that carries their
// RTP and RTCP to the bridge or a peer. Tones, presence, timeouts and the
// analog gain loop come from ToneControl and AnalogGainLoop; the incoming
// stream's quality record goes out as a report when a period closes and
// when the channel stops.
//
// Threads: every piece of work runs on the voice engine's loop, where the
// call was made and is destroyed. Waited operations (setup, onStart, onStop
// and the getters) post their handler and block until it has run: never call
// them on that loop. Posted setters return at once. The transport calls
// onRTP, onRTCP and onTransportSelected on the same loop, since the channel
// makes it there. The constructor, id and the destructor may run anywhere.
// Always owned by a shared pointer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "voe/ToneControl.h"
#include "voe/VQEApply.h"
#include "voe/VoEChannel.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/VoIPClient.h"

struct RtpQualityRecord;

namespace gn {
namespace MTE {
class SendTransport;
struct RTPHeader;
}  // namespace MTE

namespace VoE {

class SoundSharingSource;
class VoiceEngine;

class VoiceChannel : public Channel, public MediaEngine, public NcSwitch {
 public:
  // What tests replace; the product keeps the defaults.
  struct Options {
    // The call's session data; by default read from the channel's session.
    std::function<VoIPClient::MediaSnapshot()> snapshot;
    // A ringing (0) or busy (1) timeout; by default passed to the session's
    // media dispatcher.
    std::function<void(int kind)> timeoutSink;
    // Length of a quality-report period.
    int32_t reportIntervalSeconds = 60;
    // Where shared sound comes from; the sound server by default.
    std::function<std::unique_ptr<SoundSharingSource>()> soundSharingSource;
  };

  VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id);
  VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id, Options options);
  ~VoiceChannel() override;

  int32_t id() const override { return m_id; }

  // The channel's own operations (see Channel).
  void setup(const ChannelParams& params) override;
  void onStart() override;
  void onStop() override;
  void setPlayoutEnabled(bool enabled) override;
  void setRecordingEnabled(bool enabled) override;
  void setSendMute(bool muted) override;
  void setServerMute(bool muted) override;
  void setParamsFlag(bool flag) override;
  void restartDevices() override;
  void playLineTone(bool muted) override;
  void updatePresence() override;
  void sendDTMF(int32_t event) override;
  int32_t sendAudioLevel() override;
  int32_t receiveAudioLevel() override;
  NcIndicators noiseActivity() override;
  bool setSoundSharing(int32_t on) override;
  bool isSoundSharing() override;
  bool setCaptureMixMode(int32_t mode) override;
  int32_t captureMixMode() override;
  bool setCaptureMixFlag(int32_t flag) override;
  int32_t captureMixFlag() override;
  void enableNoiseCancellation(bool enabled) override;

  // The media dispatcher's names for the same operations.
  void setMute(bool mute) override { setSendMute(mute); }
  void setHold(bool) override {}
  void sendDTMF(int32_t code, bool) override { sendDTMF(code); }
  void updateParticipant(const ParticipantInfo&) override { updatePresence(); }
  void setSelfMutePlayout(bool mute) override { playLineTone(mute); }
  void startAudio(const AudioStartParams& params) override;
  std::pair<int32_t, int32_t> speechLevels() const override;
  int32_t endpointPortHint() const override { return -1; }

  // Engine loop, called by the engine.
  void onTimer() override;
  bool hasAudioProcessing() const override;
  void applyVQEConfig(const VQEConfig& settings) override;
  void detachFileSource(const std::shared_ptr<FileSource>& source) override;
  void onPlayoutDeviceChanged(int32_t index) override { setPlayoutDevice(index, false); }
  void onRecordDeviceChanged(int32_t index) override { setRecordDevice(index, false); }
  void setNoiseCancellation(bool enabled) override { enableNoiseCancellation(enabled); }

  // Engine loop: device selection by list index, and the tone in the mixer.
  void setPlayoutDevice(int32_t index, bool force);
  void setRecordDevice(int32_t index, bool force);
  void stopTone();

  // From the media transport, on the engine loop.
  void onTransportSelected(int32_t transportType, bool selected) override;
  void onRTP(const uint8_t* data, size_t length) override;
  void onRTCP(const uint8_t* data, size_t length) override;

  // The media engine base: stop before close; encryption to the bridge.
  void close() override;
  void applyEncryption(bool on) override;

  // Read on the engine loop (tests post there).
  bool isAlive() const { return m_alive.load(); }
  const ChannelParams& params() const { return m_params; }
  bool sendMuteApplied() const { return m_appliedMute; }
  bool hasSendStream() const;
  bool hasReceiveStream() const;
  uint32_t receiveSsrc() const { return m_receiveSsrc; }
  const ToneControl& tones() const { return m_tones; }
  std::shared_ptr<FileSource> tone() const { return m_tone; }

 private:
  struct Stack;
  class PacketSender;

  template <class R>
  R waited(R fallback, std::function<R()> work);
  void posted(std::function<void()> work);
  std::shared_ptr<VoiceEngine> engine() const { return m_engine.lock(); }

  void doSetup(const ChannelParams& params);
  void buildStack();
  void start(const ChannelParams& params);
  void setDestination(const ChannelParams& params);
  void startSendStream(uint32_t ssrc);
  void stopSendStream();
  void startReceiveStream(uint32_t local, uint32_t remote);
  void stopReceiveStream();
  MTE::SendTransport* sendPath() const;
  void applySendMute();
  void doSetPlayoutEnabled(bool enabled);
  void doSetRecordingEnabled(bool enabled);
  void doSetServerMute(bool muted);
  bool holdForRenumbering(const MTE::RTPHeader& header, const uint8_t* data, size_t length);
  void take(const MTE::RTPHeader& header, const uint8_t* data, size_t length);
  void deliver(const uint8_t* data, size_t length, bool rtcp);
  void dropQueuedPlayout();
  void playTone(const std::string& file, bool repeat);
  void removeTone();
  void notifyTimeout(int kind);
  void analogGainStep();
  void openQualityRecord();
  void closeQualityRecord();
  void describeCodec();
  void sendReport(const char* text);
  VoIPClient::MediaSnapshot snapshot() const;
  void teardown();

  std::weak_ptr<VoiceEngine> m_engine;
  const int32_t m_id;
  Options m_options;
  ChannelParams m_params;
  std::mutex m_lock;  // waited handlers run under it
  std::condition_variable m_done;
  std::unique_ptr<Stack> m_stack;  // the media engine's objects; none before setup and after stop
  std::shared_ptr<FileSource> m_tone;
  RtpQualityRecord* m_quality = nullptr;
  uint32_t m_sendSsrc = 0;
  uint32_t m_receiveSsrc = 0;
  // A receive stream began where none was: the playout queued meanwhile
  // (the devices' silence) goes once its first packet is delivered.
  bool m_firstAudioPending = false;
  // The receive stream's numbering: its newest packet's sequence number and
  // timestamp and the timestamp step per packet; a packet far outside it,
  // held until the next one shows whether the sender renumbered its stream;
  // and what carries a renumbered stream on from the old numbering.
  struct Numbering {
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t step = 0;
  };
  std::optional<Numbering> m_newest;
  std::vector<uint8_t> m_renumbered;
  uint16_t m_seqShift = 0;
  uint32_t m_tsShift = 0;
  ToneControl m_tones;
  AnalogGainLoop m_gain;
  bool m_started = false;
  bool m_appliedMute = false;
  bool m_p2pSelected = false;
  std::atomic<bool> m_alive{true};
  // Unparsable incoming headers: counted, logged at most once a second.
  uint32_t m_badHeaders = 0;
  uint32_t m_badHeaderLogMs = 0;
  bool m_badHeaderLogged = false;
};

}  // namespace VoE
}  // namespace gn
