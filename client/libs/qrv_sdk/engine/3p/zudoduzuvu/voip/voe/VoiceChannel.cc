/*
 * Runs the audio of one call. A setup builds the media engine's objects (the Stack), opens the
 * transport, selects the devices and starts the send stream; the receive stream is made later,
 * from the first RTP packet with a new SSRC. Setters and queries reach the engine's loop through
 * posted and waited. Incoming RTP passes onRTP, holdForRenumbering, take and deliver, while
 * outgoing packets leave through a PacketSender aimed at the path sendPath picks. The settings
 * last applied are kept in m_params, against which a new setup is compared. After teardown the
 * channel refuses further setups.
 */
#include "voe/VoiceChannel.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "adm/AudioDeviceFactory.h"
#include "api/audio/audio_mixer.h"
#include "api/call/transport.h"
#include "call/audio_receive_stream.h"
#include "call/audio_send_stream.h"
#include "call/audio_state.h"
#include "call/call.h"
#include "common/Clock.h"
#include "common/Logger.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/copy_on_write_buffer.h"
#include "voe/CustomAudioTransport.h"
#include "voe/DeviceManager.h"
#include "voe/FileSource.h"
#include "voe/NoiseCancellation.h"
#include "voe/RtpQualityRecord.h"
#include "voe/SoundSharingDeviceLinux.h"
#include "voe/VoiceEngine.h"
#include "voe/WebRtcGuard.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/Notice.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"

namespace gn {
namespace VoE {

namespace {

// The payload type, clock rate and length in milliseconds that sendDTMF gives the send stream for
// each key event.
constexpr int kDtmfPayloadType = 101;
constexpr int kDtmfFrequency = 8000;
constexpr int kDtmfDurationMs = 160;
constexpr size_t kReportSize = 2048;
constexpr uint32_t kBadHeaderLogPeriodMs = 1000;
// How far a continuing stream's sequence numbers may move from the newest
// one: ahead over a loss (a minute of 20 ms packets), behind for packets
// that came out of order. Beyond that the stream was made anew.
constexpr uint16_t kMaxSequenceDropout = 3000;
constexpr uint16_t kMaxSequenceMisorder = 100;
// A packet's timestamp step taken as plausible (up to 120 ms at 48 kHz), and
// the one assumed before any is seen (20 ms at 48 kHz).
constexpr uint32_t kMaxTimestampStep = 5760;
constexpr uint32_t kDefaultTimestampStep = 960;

// Cut to 32 bits, so it wraps after about 49.7 days. Take differences in uint32_t, as onRTP does:
// they stay right across the wrap.
uint32_t nowMs() { return static_cast<uint32_t>(Utils::getUptimeMs()); }

}  // namespace

// The media engine's sending interface over one of the transport's packet
// senders; without one (no destination yet) packets are dropped, since the
// engine's streams need a transport from the start. Sends on the media
// engine's threads; the engine's loop may point it at another of the
// transport's senders meanwhile (they live as long as the transport).
class VoiceChannel::PacketSender : public webrtc::Transport {
 public:
  explicit PacketSender(MTE::SendTransport* target) : m_target(target) {}
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override {
    MTE::PacketOptions out;
    out.packetId = options.packet_id;
    out.includedInFeedback = options.included_in_feedback;
    out.includedInAllocation = options.included_in_allocation;
    // Loaded once, so the null check and the call use the same sender even if setTarget swaps it
    // in between. Without a target the packet is reported as not sent.
    MTE::SendTransport* target = m_target.load();
    return target && target->SendRtp(packet, length, out);
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    MTE::SendTransport* target = m_target.load();
    return target && target->SendRtcp(packet, length);
  }
  void setTarget(MTE::SendTransport* target) { m_target.store(target); }

 private:
  std::atomic<MTE::SendTransport*> m_target;
};

// The channel's objects of the media engine, in the order they are made.
struct VoiceChannel::Stack {
  // Members are destroyed in the reverse of this order after the destructor's body has run, so the
  // packet senders outlive the streams that point at them. Keep that in mind when moving a member.
  std::shared_ptr<DeviceManager> devices;
  KrispAudio::Processor* noise = nullptr;  // owned by the processing module
  rtc::scoped_refptr<webrtc::AudioMixer> mixer;
  rtc::scoped_refptr<webrtc::AudioProcessing> processing;
  rtc::scoped_refptr<webrtc::AudioState> state;
  std::shared_ptr<CustomAudioTransport> capture;
  std::unique_ptr<webrtc::Call> call;
  webrtc::AudioSendStream* send = nullptr;
  webrtc::AudioReceiveStreamInterface* receive = nullptr;
  std::unique_ptr<PacketSender> sendSender;  // the send stream's path
  std::unique_ptr<PacketSender> rtcpSender;  // the receive stream's RTCP
  std::shared_ptr<MTE::DualRTPTransport> transport;
  std::shared_ptr<SoundSharingDeviceLinux> soundSharing;  // while sound is shared

  // The devices stop calling in first (their callback is ours), then the
  // streams go before the call, the call before the state and the module.
  ~Stack() {
    // The streams belong to the call and are held here as plain pointers, so they have to be
    // handed back to it before it is reset.
    if (devices) devices->detach();
    if (call) {
      if (send) call->DestroyAudioSendStream(send);
      if (receive) call->DestroyAudioReceiveStream(receive);
      call.reset();
    }
  }
};

VoiceChannel::VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id)
    : VoiceChannel(engine, id, Options()) {}

VoiceChannel::VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id, Options options)
    : MediaEngine(1),
      m_engine(engine),
      m_id(id),
      m_options(std::move(options)),
      m_tones(ToneControl::Hooks{
          [this](const std::string& file, bool repeat) { playTone(file, repeat); },
          [this] { removeTone(); },
          [this] { return m_tone && m_tone->isFinished(); },
          [this] {
            std::vector<ToneControl::Line> lines;
            for (const auto& line : snapshot().lines) {
              auto it = line.mediaStates.find(4);
              lines.push_back({line.ssrc, line.mediaCheck, it != line.mediaStates.end() && it->second == 1});
            }
            return lines;
          },
          [this] { return m_params.sendMuted; },
          [this](bool muted) {
            m_params.sendMuted = muted;
            applySendMute();
          },
          [this](int kind) { notifyTimeout(kind); }}),
      m_gain(id, AnalogGainLoop::Hooks{
                     [this] {
                       // These hooks use m_stack without checking it; analogGainStep makes sure
                       // the devices and the processing module exist before it ticks the loop. A
                       // microphone without a volume control reads as -1.
                       const DeviceManager& devices = *m_stack->devices;
                       return devices.hasMicrophoneVolume() ? static_cast<int32_t>(devices.microphoneVolume())
                                                            : -1;
                     },
                     [this](int32_t v) { m_stack->devices->setMicrophoneVolume(static_cast<uint32_t>(v)); },
                     [this](int32_t v) { m_stack->processing->set_stream_analog_level(v); },
                     [this] { return m_stack->processing->recommended_stream_analog_level(); }}) {
  LOG_EVT("VoE::Channel::Channel(%p, id=%d)", static_cast<void*>(this), m_id);
}

VoiceChannel::~VoiceChannel() {
  LOG_EVT("VoE::Channel::~Channel(%p, id=%d)", static_cast<void*>(this), m_id);
  auto engine = this->engine();
  // The engine is held weakly, so it may be gone by now; the stack is still released below in that
  // case.
  if (engine) engine->destroyChannel(m_id);
  if (m_quality) rtpQualityFree(m_quality);
  if (!m_stack) return;
  // Released while still alive: the call goes on the engine's loop, where it
  // was made, taking its streams with it.
  auto stack = std::shared_ptr<Stack>(m_stack.release());
  // Closed first, before the rest of the stack is let go.
  if (stack->transport) stack->transport->close();
  // On the loop itself, or with no running engine to post to, the stack is destroyed right here
  // when the local pointer goes out of scope.
  if (engine && !engine->onPrimaryThread() && engine->isStarted())
    engine->post([stack]() mutable { stack.reset(); });
}

// ---- waited and posted work --------------------------------------------------

template <class R>
R VoiceChannel::waited(R fallback, std::function<R()> work) {
  // Runs work on the engine's loop under m_lock and returns its result. The fallback comes back
  // when the engine is gone or stopped, or when work throws there. Work must not call waited
  // again, as m_lock is not recursive.
  auto engine = this->engine();
  if (!engine || !engine->isStarted()) return fallback;
  if (engine->onPrimaryThread()) {
    // The loop itself cannot wait for its own handler.
    LOG_FLT("Channel(id=%d): a waited call on the engine's loop runs at once", m_id);
    // On this path an exception from work goes straight to the caller instead of being logged and
    // replaced by the fallback.
    std::lock_guard<std::mutex> guard(m_lock);
    return work();
  }
  struct Record {
    R value;
    bool done = false;
  };
  // Shared with the handler, because the caller may give up and return while the handler is still
  // queued; the handler then writes into a record that still exists. The value starts as the
  // fallback, which is what a throwing work leaves in it.
  auto record = std::make_shared<Record>(Record{fallback});
  auto self = std::static_pointer_cast<VoiceChannel>(MediaEngine::shared_from_this());
  // Taken before posting: the handler needs the same lock, so it cannot finish and notify until
  // the caller is inside wait_for, and the wake-up is not lost.
  std::unique_lock<std::mutex> lk(m_lock);
  engine->post([self, record, work] {
    std::lock_guard<std::mutex> guard(self->m_lock);
    try {
      record->value = work();
    } catch (const std::exception& e) {
      LOG_FLT("Channel(id=%d): %s", self->m_id, e.what());
    }
    record->done = true;
    self->m_done.notify_all();
  });
  // A stopped engine never runs the handler: its caller gets the fallback.
  while (!m_done.wait_for(lk, std::chrono::milliseconds(200), [&] { return record->done; }))
    if (!engine->isStarted()) return fallback;
  return record->value;
}

void VoiceChannel::posted(std::function<void()> work) {
  auto engine = this->engine();
  if (!engine) return;
  // The handler holds a reference, so the channel cannot be destroyed before the work has run.
  // This needs the channel to be owned by a shared_ptr, which also rules out calling it from the
  // constructor.
  auto self = std::static_pointer_cast<VoiceChannel>(MediaEngine::shared_from_this());
  // Unlike waited, nothing here takes m_lock or catches exceptions; work that needs either does it
  // itself, as restartDevices does with the lock.
  engine->post([self, work = std::move(work)] {
    (void)self;
    work();
  });
}

// ---- set-up ----------------------------------------------------------------

void VoiceChannel::setup(const ChannelParams& params) {
  waited<bool>(false, [this, params] {
    doSetup(params);
    return true;
  });
}

void VoiceChannel::startAudio(const AudioStartParams& start) {
  // The dispatcher's start: a setup from its parameters, the others kept.
  ChannelParams params;
  params.endpoint = start.endpoint;
  // Text that does not begin with a number gives 0.
  params.localSsrc = static_cast<uint32_t>(std::strtoul(start.sessionId.c_str(), nullptr, 10));
  // In this start record the codec's list index travels in mediaOptions; -1 would mean that no
  // codec is given.
  params.codecIndex = start.mediaOptions;
  params.playoutDeviceIndex = start.playoutDevice;
  params.recordDeviceIndex = start.recordDevice;
  // None given: the devices the engine has selected (the user's choice, which
  // may have been made before this call), not the system's defaults. The
  // engine's and the channel's lists index the same devices.
  if (auto e = engine()) {
    if (params.playoutDeviceIndex < 0) params.playoutDeviceIndex = e->selectedPlayoutDevice();
    if (params.recordDeviceIndex < 0) params.recordDeviceIndex = e->selectedRecordDevice();
  }
  params.ringingEnabled = start.ringingEnabled;
  params.ringingTimeout = static_cast<uint32_t>(start.ringingTimeout);
  params.busyEnabled = start.busyEnabled;
  params.busyTimeout = static_cast<uint32_t>(start.busyTimeout);
  params.playoutEnabled = start.playoutEnabled;
  params.recordingEnabled = start.recordingEnabled;
  params.serverMuted = start.serverMuted;
  setup(params);
}

void VoiceChannel::doSetup(const ChannelParams& p) {
  // Applies a setup in the order its parts depend on each other: media objects, switches,
  // transport, devices, then streams and tones. Exceptions end here in the log, and what was
  // applied before one stays applied.
  if (!m_alive) {
    LOG_WRN("Channel(id=%d) can't be configured: already stopped", m_id);
    return;
  }
  try {
    bool built = false;
    // A stack can exist without a call, when no audio device module was available at the last
    // attempt; building is then tried again.
    if (!m_stack || !m_stack->call) {
      buildStack();
      built = true;
    }
    ChannelParams same = p;
    // A codec index of -1 means "keep the current one", so it is filled in before comparing. With
    // codec 3 in use, a repeated setup that differs only by carrying -1 compares equal and changes
    // nothing.
    if (same.codecIndex == -1) same.codecIndex = m_params.codecIndex;
    if (same == m_params) return;
    // Stored ahead of start, which reads it as the SSRC of the send stream.
    m_params.localSsrc = p.localSsrc;
    doSetPlayoutEnabled(p.playoutEnabled);
    doSetRecordingEnabled(p.recordingEnabled);
    if (p.serverMuted != m_params.serverMuted) {
      doSetServerMute(p.serverMuted);
      m_params.serverMuted = p.serverMuted;
    }
    // Has to come before start: the send stream's PacketSender takes its target from the transport
    // when it is made. If no transport could be opened, the error is logged there and the setup
    // goes on, with outgoing packets dropped.
    setDestination(p);
    if (m_stack && m_stack->call) {
      // Forced after a build, because the new device manager has had no device selected yet
      // although the index may equal the stored one.
      setPlayoutDevice(p.playoutDeviceIndex, built);
      setRecordDevice(p.recordDeviceIndex, built);
      start(p);
    }
  } catch (const std::exception& e) {
    LOG_FLT("Channel(id=%d) setup failure: %s", m_id, e.what());
  }
}

void VoiceChannel::buildStack() {
  auto engine = this->engine();
  if (!engine) throw std::runtime_error("the voice engine is gone");
  // An existing stack is reused, so a transport already placed in it survives the rebuilding of
  // the media objects.
  if (!m_stack) m_stack = std::make_unique<Stack>();
  Stack& s = *m_stack;
  s.devices = std::make_shared<DeviceManager>();
  auto module = s.devices->module();
  if (!module) {
    // Returning without a call leaves the stack half made; the other methods therefore test the
    // member they need and not only m_stack.
    LOG_FLT("Channel(id=%d) failed to create call: ADM is null", m_id);
    return;
  }
  std::unique_ptr<KrispAudio::Processor> noise;
  if (VoiceEngine::isNoiseCancellationReady()) {
    noise = std::make_unique<KrispAudio::Processor>();
    // The plain pointer is taken before ownership moves into the processing module. It is valid
    // only as long as that module, which is why teardown clears it first.
    s.noise = noise.get();
  }
  s.mixer = webrtc::AudioMixerImpl::Create();
  s.processing = createAudioProcessing(engine->loopVQEConfig(), std::move(noise));
  webrtc::AudioState::Config config;
  config.audio_mixer = s.mixer;
  config.audio_processing = s.processing;
  config.audio_device_module = module;
  s.state = webrtc::AudioState::Create(config);
  s.capture = std::make_shared<CustomAudioTransport>(s.mixer.get(), s.processing.get(), s.state->audio_transport());
  // From here on the device module delivers to the capture transport, which was given the mixer,
  // the processing module and the state's own transport to work with.
  module->RegisterAudioCallback(s.capture.get());
  s.call.reset(engine->createCall(this, s.processing.get(), s.state));
}

void VoiceChannel::start(const ChannelParams& p) {
  // Set before anything else, since removeTone, playTone, onRTP and onRTCP all do nothing while it
  // is false.
  m_started = true;
  removeTone();
  LOG_EVT("Channel(id=%d): starting...", m_id);
  if (p.codecIndex != -1 && p.codecIndex != m_params.codecIndex) {
    auto engine = this->engine();
    const auto codecs = engine ? engine->codecInfos() : std::vector<CodecInfo>();
    // The throw is caught in doSetup, and the old codec stays in m_params. With five codecs
    // listed, 0 to 4 pass and 5 or -2 is refused; -1 does not get here.
    if (p.codecIndex < 0 || p.codecIndex >= static_cast<int32_t>(codecs.size())) {
      char text[64];
      std::snprintf(text, sizeof text, "Codec(id=%d) is out of range", p.codecIndex);
      throw std::runtime_error(text);
    }
    m_params.codecIndex = p.codecIndex;
    // The record opened with the transport, before the codec was known:
    // its name and clock (which times the jitter) follow the codec now.
    describeCodec();
    startSendStream(m_params.localSsrc);
  }
  m_params.ringingEnabled = p.ringingEnabled;
  m_params.ringingTimeout = p.ringingTimeout;
  m_params.busyEnabled = p.busyEnabled;
  m_params.busyTimeout = p.busyTimeout;
  m_params.sendMuted = p.sendMuted;
  m_params.paramsFlag = p.paramsFlag;
  if (m_params.sendMuted && !m_tones.toneMute()) applySendMute();
  // The tone control gets its own copy of the ringing and busy settings, so a later change reaches
  // it only through another start.
  ToneControl::Settings settings;
  settings.ringingEnabled = m_params.ringingEnabled;
  settings.ringingTimeout = m_params.ringingTimeout;
  settings.busyEnabled = m_params.busyEnabled;
  settings.busyTimeout = m_params.busyTimeout;
  settings.localSsrc = m_params.localSsrc;
  // Comes after removeTone above, so a tone left from an earlier setup is not mixed with one the
  // new settings begin.
  m_tones.start(settings);
  LOG_EVT("Channel(id=%d): started", m_id);
}

void VoiceChannel::setDestination(const ChannelParams& p) {
  try {
    const ChannelParams none;
    if (p.endpoint == none.endpoint) return;
    if (p.endpoint == m_params.endpoint && transport()) return;
    std::ostringstream text;
    text << p.endpoint;
    LOG_EVT("Channel(id=%d) got new destination (%s)", m_id, text.str().c_str());
    m_params.endpoint = p.endpoint;
    if (!m_stack) m_stack = std::make_unique<Stack>();
    auto transport = m_stack->transport;
    // One transport serves the channel for the stack's whole life; a later endpoint only redirects
    // it, so the senders taken from it remain valid.
    if (!transport) {
      auto engine = this->engine();
      transport = MTE::DualRTPTransport::create(engine ? engine->eventLoop() : nullptr, session(), this, this, 1);
      if (!transport) throw std::runtime_error("no media transport");
      m_stack->transport = transport;
      adoptTransport(transport);
      // Set before the destination, so the transport has its encryption when it learns where to
      // send. Encryption that arrives later comes through applyEncryption.
      if (auto encryption = this->encryption()) transport->setEncryption(encryption);
      openQualityRecord();
    }
    transport->setDestination(p.endpoint.address().to_string(), p.endpoint.port());
  } catch (const std::exception& e) {
    LOG_FLT("Channel(id=%d) failed to setup audio transport: %s", m_id, e.what());
  }
}

// ---- streams ---------------------------------------------------------------

void VoiceChannel::startSendStream(uint32_t ssrc) {
  if (!m_stack || !m_stack->call) return;
  Stack& s = *m_stack;
  // A running stream with this SSRC is left alone, so calling this again is harmless.
  if (s.send && m_sendSsrc == ssrc) return;
  LOG_EVT("Channel(id=%d): creating send stream(local=0x%x)...", m_id, ssrc);
  auto engine = this->engine();
  if (!engine) return;
  const auto codecs = engine->codecInfos();
  // start has checked the index; at() would throw for a bad one, and -1 turns into a huge size_t
  // that is refused too.
  const CodecInfo& codec = codecs.at(static_cast<size_t>(m_params.codecIndex));
  auto sender = std::make_unique<PacketSender>(sendPath());
  webrtc::AudioSendStream::Config config(sender.get());
  config.rtp.ssrc = ssrc;
  config.encoder_factory = engine->encoderFactory();
  config.send_codec_spec =
      webrtc::AudioSendStream::Config::SendCodecSpec(codec.payloadType, engine->findEncoderFormat(codec));
  // The receive stream was made with the old local SSRC. It is dropped here, and the next incoming
  // packet makes a new one with the SSRC stored below.
  stopReceiveStream();
  if (s.send) {
    s.send->Reconfigure(config);
    LOG_EVT("Channel(id=%d): send stream(local=0x%x) is reconfigured", m_id, ssrc);
  } else {
    s.send = s.call->CreateAudioSendStream(config);
    s.send->Start();
    LOG_EVT("Channel(id=%d): send stream(local=0x%x) is started", m_id, ssrc);
  }
  s.sendSender = std::move(sender);  // the old one goes once the stream no longer uses it
  // The stream has to be told the mute state, as it may be newly made and know nothing of mutes
  // set before it existed.
  applySendMute();
  m_sendSsrc = ssrc;
}

void VoiceChannel::stopSendStream() {
  // Only the stream goes; its sender stays in the stack until it is replaced or the stack is
  // destroyed.
  if (!m_stack || !m_stack->send) return;
  LOG_EVT("Channel(id=%d): destroying send stream(local=0x%x)...", m_id, m_sendSsrc);
  m_stack->send->Stop();
  m_stack->call->DestroyAudioSendStream(m_stack->send);
  m_stack->send = nullptr;
  LOG_EVT("Channel(id=%d): send stream(local=0x%x) is stopped", m_id, m_sendSsrc);
  m_sendSsrc = 0;
}

void VoiceChannel::startReceiveStream(uint32_t local, uint32_t remote) {
  if (!m_stack || !m_stack->call) return;
  Stack& s = *m_stack;
  LOG_EVT("Channel(id=%d): creating receive stream(local=0x%x, remote=0x%x)...", m_id, local, remote);
  // Read before stopReceiveStream clears the SSRC. It is true when no stream existed, and then the
  // first audio drops the queued playout; a change from one remote SSRC to another mid-call gives
  // false and leaves the queue alone.
  const bool none = m_receiveSsrc == 0;
  stopReceiveStream();
  auto engine = this->engine();
  if (!engine) return;
  webrtc::AudioReceiveStreamInterface::Config config;
  config.rtp.remote_ssrc = remote;
  config.rtp.local_ssrc = local;
  // Replaced only now that the old stream, which used the previous sender, is destroyed. These
  // RTCP packets go through the dual transport's own sender whichever path is selected for the
  // send stream.
  s.rtcpSender = std::make_unique<PacketSender>(s.transport ? s.transport->webrtcTransport() : nullptr);
  config.rtcp_send_transport = s.rtcpSender.get();
  config.decoder_factory = engine->decoderFactory();
  const auto codecs = engine->codecInfos();
  // Only the current codec's payload type can be decoded. Without a valid index the map stays
  // empty and the stream has no decoder.
  if (m_params.codecIndex >= 0 && m_params.codecIndex < static_cast<int32_t>(codecs.size())) {
    const CodecInfo& codec = codecs[static_cast<size_t>(m_params.codecIndex)];
    config.decoder_map.emplace(codec.payloadType, engine->findDecoderFormat(codec));
  }
  s.receive = s.call->CreateAudioReceiveStream(config);
  s.receive->Start();
  m_receiveSsrc = remote;
  // The shifts and the newest number describe one receive stream, so a new one starts with the
  // sender's own numbering.
  m_newest.reset();
  m_renumbered.clear();
  m_seqShift = 0;
  m_tsShift = 0;
  m_firstAudioPending = none;
  LOG_EVT("Channel(id=%d): receive stream(local=0x%x, remote=0x%x) is started", m_id, local, remote);
}

void VoiceChannel::stopReceiveStream() {
  if (!m_stack || !m_stack->receive) return;
  LOG_EVT("Channel(id=%d): destroying receive stream(remote=0x%x)...", m_id, m_receiveSsrc);
  m_stack->receive->Stop();
  m_stack->call->DestroyAudioReceiveStream(m_stack->receive);
  m_stack->receive = nullptr;
  LOG_EVT("Channel(id=%d): receive stream(remote=0x%x) is stopped", m_id, m_receiveSsrc);
  // Zero means "no stream": the next RTP packet then counts as a changed SSRC in take, which makes
  // a stream again if playout is enabled.
  m_receiveSsrc = 0;
  m_newest.reset();
  m_renumbered.clear();
  m_seqShift = 0;
  m_tsShift = 0;
}

// The packet sender of the selected path: the peer-to-peer part's, else the
// dual transport's own.
MTE::SendTransport* VoiceChannel::sendPath() const {
  if (!m_stack || !m_stack->transport) return nullptr;
  const auto& transport = m_stack->transport;
  // Falls back to the dual transport's sender if peer-to-peer is selected but its part does not
  // exist. A null result is allowed, as PacketSender drops packets without a target.
  if (m_p2pSelected && transport->p2p()) return transport->p2p()->webrtcTransport();
  return transport->webrtcTransport();
}

bool VoiceChannel::hasSendStream() const { return m_stack && m_stack->send; }
bool VoiceChannel::hasReceiveStream() const { return m_stack && m_stack->receive; }

void VoiceChannel::applySendMute() {
  // Through the bridge the server enforces its own mute; only on the
  // peer-to-peer path does the channel silence the microphone for it.
  const bool muted = (m_p2pSelected && m_params.serverMuted) || m_params.sendMuted || !m_params.recordingEnabled;
  // Only the log line depends on a change. SetMuted is called each time, because the stream may
  // have been replaced while the state stayed the same.
  if (muted != m_appliedMute) {
    m_appliedMute = muted;
    LOG_EVT("Channel(id=%d): send stream is %s", m_id, muted ? "muted" : "unmuted");
  }
  if (m_stack && m_stack->send) m_stack->send->SetMuted(muted);
}

// ---- incoming packets --------------------------------------------------------

void VoiceChannel::onRTP(const uint8_t* data, size_t length) {
  if (!m_started) return;
  MTE::RTPHeader header;
  try {
    header.parse(data, length);
  } catch (const std::exception& e) {
    // A peer's garbage: dropped here, so it never reaches the loop's own
    // catch-all (which restarts the loop). One line a second at most.
    ++m_badHeaders;
    const uint32_t now = nowMs();
    // The counter holds what was dropped since the last line. In a burst of 50 within one second
    // the first line says 1, and the first bad packet after that second reports 50, the 49 silent
    // ones and itself.
    if (!m_badHeaderLogged || now - m_badHeaderLogMs >= kBadHeaderLogPeriodMs) {
      LOG_WRN("Channel(id=%d): dropped %u RTP packet(s) with a bad header: %s", m_id, m_badHeaders, e.what());
      m_badHeaderLogged = true;
      m_badHeaderLogMs = now;
      m_badHeaders = 0;
    }
    return;
  }
  try {
    // True means the packet was kept aside or replaced a kept one, so it must not be processed
    // now.
    if (holdForRenumbering(header, data, length)) return;
    take(header, data, length);
  } catch (const std::exception& e) {
    LOG_FLT("Channel(id=%d): RTP processing error: %s", m_id, e.what());
  }
}

// A sender whose stream was made anew keeps its SSRC but numbers and stamps
// from elsewhere. The receive stream's jitter buffer would take that leap
// within one stream, judged against the old numbering's packets, arrival
// times and playout position; making the receive stream anew would restart
// the playout device, and the echo canceller with it. So the channel
// carries the new numbering on from the old one: the first packet far
// outside it is held, and when the next one follows it, both and all after
// them are renumbered to continue where the old numbering stopped. A lone
// stray packet is dropped.
bool VoiceChannel::holdForRenumbering(const MTE::RTPHeader& header, const uint8_t* data, size_t length) {
  // Without a newest packet of this same stream there is nothing to compare with; another SSRC is
  // handled by take, which starts a new receive stream.
  if (header.ssrc != m_receiveSsrc || !m_newest) {
    m_renumbered.clear();
    return false;
  }
  const uint16_t seq = static_cast<uint16_t>(header.getSequenceNumber() + m_seqShift);
  // Distance modulo 65536, so the wrap needs no special case: from 65530 to 4 it is 10. Values up
  // to 3000 are ahead, values from 65436 up are at most 100 behind, and those between are a leap.
  const uint16_t ahead = static_cast<uint16_t>(seq - m_newest->seq);
  if (ahead <= kMaxSequenceDropout || ahead >= static_cast<uint16_t>(0x10000 - kMaxSequenceMisorder)) {
    m_renumbered.clear();
    return false;
  }
  MTE::RTPHeader first;
  if (!m_renumbered.empty()) first.parse(m_renumbered.data(), m_renumbered.size());
  // Nothing is held yet, or this packet does not directly follow the held one. It becomes the held
  // packet, and one held before is dropped.
  if (m_renumbered.empty() || header.getSequenceNumber() != static_cast<uint16_t>(first.getSequenceNumber() + 1)) {
    m_renumbered.assign(data, data + length);
    return true;
  }
  // The new numbering's packet step, else the old one's.
  uint32_t step = header.timestamp - first.timestamp;
  // A step of 0 or above 5760 is not believed, and the last good step of the old numbering is used
  // instead.
  if (step == 0 || step > kMaxTimestampStep) step = m_newest->step;
  // Example: the newest is sequence 1000 at time 48000, and the new numbering begins with 40000 at
  // 500000 and 40001 at 500960. The step is 960, the sequence shift 1001 - 40000, which is 26537
  // modulo 65536, and 40000 becomes 1001 at time 48960, 40001 becomes 1002 at 49920. The shifts
  // are worked out from the unshifted header, so they replace earlier ones instead of adding to
  // them.
  m_seqShift = static_cast<uint16_t>(m_newest->seq + 1 - first.getSequenceNumber());
  m_tsShift = m_newest->timestamp + step - first.timestamp;
  LOG_EVT("Channel(id=%d): remote stream(0x%x) is renumbered: sequence %u after %u, carried on from it", m_id,
          header.ssrc, static_cast<unsigned>(first.getSequenceNumber()), static_cast<unsigned>(m_newest->seq));
  std::vector<uint8_t> held;
  // Emptied before the held packet is processed, so the next leap starts with nothing held.
  held.swap(m_renumbered);
  // The held packet goes first; returning false then lets onRTP process the current one, which
  // keeps the two in order.
  take(first, held.data(), held.size());
  return false;
}

void VoiceChannel::take(const MTE::RTPHeader& received, const uint8_t* data, size_t length) {
  // With playout disabled no receive stream is made. Starting one resets the shifts, so this has
  // to happen before they are applied below.
  if (received.ssrc != m_receiveSsrc && m_params.playoutEnabled) {
    LOG_EVT("Channel(id=%d): remote SSRC is changed: 0x%x -> 0x%x", m_id, m_receiveSsrc, received.ssrc);
    startReceiveStream(m_sendSsrc, received.ssrc);
  }
  // The packet as the receive stream numbers it.
  MTE::RTPHeader header = received;
  std::vector<uint8_t> renumbered;
  // The caller's bytes are const, so the packet is copied before it is changed; unshifted packets
  // are passed on without this copy.
  if (m_seqShift != 0 || m_tsShift != 0) {
    header.setSequenceNumber(static_cast<uint16_t>(received.getSequenceNumber() + m_seqShift));
    header.setTimestamp(received.timestamp + m_tsShift);
    renumbered.assign(data, data + length);
    const uint16_t seq = header.getSequenceNumber();
    const uint32_t ts = header.timestamp;
    const uint8_t fields[6] = {uint8_t(seq >> 8), uint8_t(seq),     uint8_t(ts >> 24),
                               uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts)};
    // In an RTP header the sequence number sits at bytes 2 and 3 and the timestamp at bytes 4 to
    // 7, both high byte first. Sequence 1001 is written as 03 E9.
    std::memcpy(renumbered.data() + 2, fields, sizeof fields);
    data = renumbered.data();
  }
  if (m_receiveSsrc != 0 && header.ssrc == m_receiveSsrc) {
    const uint16_t seq = header.getSequenceNumber();
    if (!m_newest) {
      m_newest = Numbering{seq, header.timestamp, kDefaultTimestampStep};
    } else if (const uint16_t ahead = static_cast<uint16_t>(seq - m_newest->seq);
               ahead != 0 && ahead <= kMaxSequenceDropout) {
      // Divided by the distance, so a loss does not distort the step: 3 packets ahead and 2880
      // ticks later gives 960. Repeated and late packets do not come here, and the newest number
      // does not move back.
      const uint32_t step = (header.timestamp - m_newest->timestamp) / ahead;
      if (step != 0 && step <= kMaxTimestampStep) m_newest->step = step;
      m_newest->seq = seq;
      m_newest->timestamp = header.timestamp;
    }
  }
  reportContributingLevels(header);
  // While ringing is enabled, audio is held from the engine until the tone control reports
  // presence; onRTCP applies the same rule. The first-audio flag stays set meanwhile, so the queue
  // is dropped at the first packet really delivered.
  if (!m_params.ringingEnabled || m_tones.present()) {
    deliver(data, length, false);
    if (m_firstAudioPending) dropQueuedPlayout();
  }
  if (m_quality) {
    // Counts packets that ringing held back as well, and sees them with the renumbered header.
    // When the record signals that an interval closed, its report is sent at once.
    int closed = 0;
    rtpQualityOnPacket(m_quality, nowMs(), data, length, &closed);
    if (closed) {
      char text[kReportSize];
      rtpQualityFormat(m_quality, text, sizeof text);
      sendReport(text);
    }
  }
}

// The first packet of a receive stream that began where none was: the
// devices have queued silence ahead of it (the playout runs from the
// channel's start), which would hold it back by that much. The queue goes,
// so the remote side is heard as soon as it is decoded.
void VoiceChannel::dropQueuedPlayout() {
  // Cleared before the checks, so this is tried once per receive stream even if the devices offer
  // no queue.
  m_firstAudioPending = false;
  if (!m_stack || !m_stack->devices) return;
  auto module = m_stack->devices->module();
  if (auto* queue = dynamic_cast<PlayoutQueue*>(module.get())) {
    queue->dropQueuedPlayout();
    LOG_EVT("Channel(id=%d): first remote audio, the queued playout is dropped", m_id);
  }
}

void VoiceChannel::onRTCP(const uint8_t* data, size_t length) {
  if (!m_started) return;
  if (m_params.ringingEnabled && !m_tones.present()) return;
  deliver(data, length, true);
}

void VoiceChannel::deliver(const uint8_t* data, size_t length, bool rtcp) {
  // The bytes are copied into the buffer below, so the caller's packet, which may be a local of
  // take, need not outlive the call.
  if (!m_stack || !m_stack->call) return;
  // The packaged engine takes RTCP only as ANY: given as audio it aborts.
  const auto status = m_stack->call->Receiver()->DeliverPacket(
      rtcp ? webrtc::MediaType::ANY : webrtc::MediaType::AUDIO, rtc::CopyOnWriteBuffer(data, length), -1);
  if (status != webrtc::PacketReceiver::DELIVERY_OK)
    LOG_FLT("Channel(id=%d): packet delivery status is %d", m_id, static_cast<int>(status));
}

void VoiceChannel::onTransportSelected(int32_t transportType, bool selected) {
  // Only the peer-to-peer transport's changes matter here; reports on other transport types are
  // ignored.
  if (transportType != MTE::ARTPTransport::P2P) return;
  auto transport = m_stack ? m_stack->transport : nullptr;
  // The two parts get opposite values, so incoming packets are taken from one path at a time.
  if (transport && transport->bridge()) transport->bridge()->deliverIncoming = !selected;
  if (transport && transport->p2p()) transport->p2p()->deliverIncoming = selected;
  LOG_EVT(selected ? "Channel(id=%d) is connected to p2p" : "Channel(id=%d) is disconnected from p2p", m_id);
  // Set before the calls below, since both sendPath and applySendMute read it. The mute has to be
  // worked out again because the server's mute counts only on the peer-to-peer path.
  m_p2pSelected = selected;
  // The running send stream's packets take the newly selected path; the
  // streams, the recording and the playout go on. Made anew (twice in quick
  // succession, to the bridge and back), they left the echo canceller taking
  // the microphone for echo from then on while the far end talked, and the
  // microphone was sent as near silence.
  if (m_stack && m_stack->send && m_stack->sendSender) m_stack->sendSender->setTarget(sendPath());
  applySendMute();
}

// ---- posted setters -----------------------------------------------------------

void VoiceChannel::doSetPlayoutEnabled(bool enabled) {
  if (enabled == m_params.playoutEnabled) return;
  m_params.playoutEnabled = enabled;
  LOG_EVT("Channel(id=%d): playout is %s", m_id, enabled ? "enabled" : "disabled");
  // Enabling makes no stream here; the next RTP packet does, through take.
  if (!enabled) stopReceiveStream();
}

void VoiceChannel::doSetRecordingEnabled(bool enabled) {
  if (enabled == m_params.recordingEnabled) return;
  // The record device keeps running; disabling recording only mutes the send stream.
  m_params.recordingEnabled = enabled;
  LOG_EVT("Channel(id=%d): recording is %s", m_id, enabled ? "enabled" : "disabled");
  applySendMute();
}

void VoiceChannel::doSetServerMute(bool muted) {
  LOG_EVT("Channel(id=%d)'s server mute state is %s", m_id, muted ? "on" : "off");
  m_params.serverMuted = muted;
  applySendMute();
}

void VoiceChannel::setPlayoutEnabled(bool enabled) {
  posted([this, enabled] { doSetPlayoutEnabled(enabled); });
}

void VoiceChannel::setRecordingEnabled(bool enabled) {
  posted([this, enabled] { doSetRecordingEnabled(enabled); });
}

void VoiceChannel::setSendMute(bool muted) {
  posted([this, muted] {
    m_params.sendMuted = muted;
    applySendMute();
  });
}

void VoiceChannel::setServerMute(bool muted) {
  posted([this, muted] { doSetServerMute(muted); });
}

void VoiceChannel::setParamsFlag(bool flag) {
  posted([this, flag] { m_params.paramsFlag = flag; });
}

void VoiceChannel::restartDevices() {
  posted([this] {
    // posted does not take m_lock, so it is taken here, as waited does for its work. The stored
    // indices are selected again by force, since without it an unchanged index returns early.
    std::lock_guard<std::mutex> guard(m_lock);
    setPlayoutDevice(m_params.playoutDeviceIndex, true);
    setRecordDevice(m_params.recordDeviceIndex, true);
  });
}

void VoiceChannel::setPlayoutDevice(int32_t index, bool force) {
  if (index == m_params.playoutDeviceIndex && !force) return;
  // Kept as given, so -1 stays -1 and a later restart asks for the system's default of that time.
  m_params.playoutDeviceIndex = index;
  if (!m_stack || !m_stack->devices || !m_stack->devices->module()) return;
  // None given: the system's default device.
  m_stack->devices->setPlayoutDevice(index < 0 ? m_stack->devices->defaultPlayoutDevice() : index, true);
  // Named from the selection itself: listing the devices again would ask the
  // sound server once per device while the call waits.
  const Device& chosen = m_stack->devices->selectedPlayoutDevice();
  // An empty name is how a failed selection shows; it is only logged and the setup continues.
  if (chosen.name.empty())
    LOG_FLT("Channel(id=%d) failed to set playout device: out of range", m_id);
  else
    LOG_EVT("Channel(id=%d) set playout device to [%s]: guid=%s", m_id, chosen.name.c_str(), chosen.guid.c_str());
}

void VoiceChannel::setRecordDevice(int32_t index, bool force) {
  if (index == m_params.recordDeviceIndex && !force) return;
  m_params.recordDeviceIndex = index;
  if (!m_stack || !m_stack->devices || !m_stack->devices->module()) return;
  // When there is no default either, the first entry of the list is tried.
  m_stack->devices->setRecordDevice(index < 0 ? std::max(m_stack->devices->defaultRecordDevice(), 0) : index, true);
  const Device& chosen = m_stack->devices->selectedRecordDevice();
  if (chosen.name.empty())
    LOG_FLT("Channel(id=%d) failed to set record device: out of range", m_id);
  else
    LOG_EVT("Channel(id=%d) set record device to [%s]: guid=%s", m_id, chosen.name.c_str(), chosen.guid.c_str());
}

void VoiceChannel::applyEncryption(bool on) {
  // Turning encryption off is ignored. With no transport yet, nothing is lost: setDestination asks
  // for the encryption itself when it creates one.
  if (!on) return;
  auto encryption = this->encryption();
  posted([this, encryption] {
    if (m_stack && m_stack->transport) m_stack->transport->setEncryption(encryption);
  });
}

// ---- start and stop -----------------------------------------------------------

void VoiceChannel::onStart() {
  // Starts nothing: the log line points callers to setup, which has the parameters a start needs.
  waited<bool>(false, [] {
    try {
      LOG_FLT("[!] VoE::Channel::onStart() - please use setup() instead");
    } catch (const std::exception& e) {
      LOG_FLT("Failed to start channel: %s", e.what());
    }
    return true;
  });
}

void VoiceChannel::onStop() {
  waited<bool>(false, [this] {
    teardown();
    return true;
  });
}

void VoiceChannel::teardown() {
  // Runs on the loop with m_lock held, so nothing in it may use waited. The transport is held here
  // beyond the stack, so that it can be closed once the streams using it are gone.
  std::shared_ptr<MTE::DualRTPTransport> transport;
  try {
    // The processor dies with the processing module, so the borrowed pointer is cleared first.
    if (m_stack) m_stack->noise = nullptr;
    closeQualityRecord();
    stopSendStream();
    stopReceiveStream();
    // Needs the mixer, which still holds a plain pointer to the tone, and so comes before the
    // stack is reset.
    removeTone();
    if (m_stack) {
      transport = m_stack->transport;
      m_stack.reset();
    }
  } catch (const std::exception& e) {
    LOG_FLT("Failed to destroy channel(id=%d): %s", m_id, e.what());
  }
  if (transport) transport->close();
  releaseTransport();
  // From now on doSetup refuses, and close does not tear down a second time.
  m_alive = false;
}

void VoiceChannel::close() {
  if (m_alive) {
    auto engine = this->engine();
    // On the loop the teardown runs directly, without the error line waited would log. From other
    // threads onStop waits for it; if the engine has already stopped it does nothing, and the
    // stack goes in the destructor.
    if (engine && engine->onPrimaryThread()) {
      std::lock_guard<std::mutex> guard(m_lock);
      teardown();
    } else {
      onStop();
    }
  }
  MediaEngine::close();
}

// ---- tones, presence, periodic task ----------------------------------------------

void VoiceChannel::playTone(const std::string& file, bool repeat) {
  if (!m_started) return;
  if (m_tone) {
    // The mixer was given a plain pointer, so the source has to leave it before the tone is freed.
    if (m_stack && m_stack->mixer) m_stack->mixer->RemoveSource(m_tone.get());
    m_tone.reset();
  }
  if (!m_stack || !m_stack->mixer) return;
  auto engine = this->engine();
  // Without an engine the name is used as the path itself; otherwise the override folder is tried
  // before the default one.
  const std::string path = engine ? engine->resources().resolve(file) : file;
  m_tone = std::make_shared<FileSource>(m_id, path, repeat);
  m_stack->mixer->AddSource(m_tone.get());
}

void VoiceChannel::removeTone() {
  if (!m_started || !m_tone) return;
  if (m_stack && m_stack->mixer) m_stack->mixer->RemoveSource(m_tone.get());
  m_tone.reset();
}

void VoiceChannel::stopTone() { m_tones.stopTone(); }

// Whichever source is given, the channel's current tone is stopped.
void VoiceChannel::detachFileSource(const std::shared_ptr<FileSource>&) { stopTone(); }

void VoiceChannel::playLineTone(bool muted) {
  posted([this, muted] { m_tones.playLineTone(muted); });
}

void VoiceChannel::updatePresence() {
  posted([this] { m_tones.updatePresence(); });
}

void VoiceChannel::onTimer() {
  m_tones.onTick();
  analogGainStep();
}

void VoiceChannel::notifyTimeout(int kind) {
  // A sink in the options replaces the normal route to the dispatcher entirely. Without either
  // sink or session the event is dropped.
  if (m_options.timeoutSink) {
    m_options.timeoutSink(kind);
    return;
  }
  auto session = this->session();
  if (!session) return;
  if (auto dispatcher = OLCManager::instance().findDispatcher(session)) dispatcher->relayAudioEvent(kind);
}

void VoiceChannel::analogGainStep() {
  if (!m_stack || !m_stack->processing || !m_stack->devices) return;
  auto engine = this->engine();
  // Asked at each tick, so a change of the gain mode takes effect by the next one. In the other
  // modes the microphone volume is left alone.
  if (!engine || !engine->loopVQEConfig().isAgc(VQEConfig::kAnalog)) return;
  // ZORREL_AGC_DEBUG adds no line here: this media engine's processing
  // statistics carry no output level to show.
  m_gain.tick();
}

bool VoiceChannel::hasAudioProcessing() const { return m_stack && m_stack->processing; }

void VoiceChannel::applyVQEConfig(const VQEConfig& settings) {
  if (!m_stack || !m_stack->processing) return;
  // The VoE:: prefix is needed, as the member's own name hides the free function. Passing this
  // lets that function switch the noise processor through enableNoiseCancellation.
  VoE::applyVQEConfig(settings, VoiceEngine::isNoiseCancellationReady(), this, *m_stack->processing);
}

// ---- services -------------------------------------------------------------------

void VoiceChannel::sendDTMF(int32_t event) {
  posted([this, event] {
    // An event for a channel without a send stream is dropped without a log line.
    if (!m_started || !m_stack || !m_stack->send) return;
    if (m_stack->send->SendTelephoneEvent(kDtmfPayloadType, kDtmfFrequency, event, kDtmfDurationMs))
      LOG_EVT("Channel(id=%d): sent DTMF event(%d)", m_id, event);
    else
      LOG_FLT("Channel(id=%d): failed to send DTMF event(%d)", m_id, event);
  });
}

int32_t VoiceChannel::sendAudioLevel() {
  return waited<int32_t>(0, [this]() -> int32_t {
    if (!m_stack || !m_stack->send) return 0;
    return audioLevelStep(m_stack->send->GetStats().audio_level);
  });
}

int32_t VoiceChannel::receiveAudioLevel() {
  return waited<int32_t>(0, [this]() -> int32_t {
    if (!m_stack || !m_stack->receive) return 0;
    // The false leaves the engine's legacy statistics uncleared, so polling the level does not
    // disturb them.
    return audioLevelStep(m_stack->receive->GetStats(false).audio_level);
  });
}

std::pair<int32_t, int32_t> VoiceChannel::speechLevels() const {
  // The cast is needed because the level queries are not const. Each waits for the loop by itself,
  // so the two values are not from the same instant.
  auto* self = const_cast<VoiceChannel*>(this);
  return {self->sendAudioLevel(), self->receiveAudioLevel()};
}

void VoiceChannel::enableNoiseCancellation(bool enabled) {
  // The processor exists only if the kit was ready when the stack was built; a kit that becomes
  // ready later has no effect on this channel's current stack.
  if (m_stack && m_stack->processing && m_stack->noise)
    m_stack->noise->enable(enabled);
  else
    LOG_EVT("Channel(id=%d) krisp processing is skipped", m_id);
}

NcIndicators VoiceChannel::noiseActivity() {
  return waited<NcIndicators>(NcIndicators{}, [this]() -> NcIndicators {
    // No processor and a switched-off one answer alike: neither speech nor noise.
    if (!m_stack || !m_stack->noise || !m_stack->noise->isEnabled()) return {};
    return m_stack->noise->pollActivity();
  });
}

bool VoiceChannel::setSoundSharing(int32_t on) {
  return waited<bool>(false, [this, on] {
    if (!m_alive || !m_stack || !m_stack->capture) return false;
    Stack& s = *m_stack;
    if (on) {
      // Turning on what is on, or off what is off, answers false and changes nothing.
      if (s.soundSharing) return false;
      auto device = std::make_shared<SoundSharingDeviceLinux>(m_options.soundSharingSource);
      // The device joins the capture only once it is recording, so a failed start leaves the mix
      // and the stack as they were.
      if (!device->init() || !device->startRecording()) return false;
      s.capture->addDevice(device, false);
      s.soundSharing = std::move(device);
      return true;
    }
    if (!s.soundSharing) return false;
    // Taken out of the capture before it stops, the reverse of the order used to start it.
    s.capture->removeDevice(s.soundSharing);
    s.soundSharing->stopRecording();
    s.soundSharing.reset();
    return true;
  });
}

bool VoiceChannel::isSoundSharing() {
  return waited<bool>(false, [this] { return m_stack && m_stack->soundSharing && m_stack->soundSharing->isRecording(); });
}

bool VoiceChannel::setCaptureMixMode(int32_t mode) {
  return waited<bool>(false, [this, mode] {
    if (!m_alive || !m_stack || !m_stack->capture) return false;
    m_stack->capture->setMixMode(mode);
    return true;
  });
}

int32_t VoiceChannel::captureMixMode() {
  return waited<int32_t>(0, [this]() -> int32_t {
    return m_alive && m_stack && m_stack->capture ? m_stack->capture->mixMode() : 0;
  });
}

bool VoiceChannel::setCaptureMixFlag(int32_t flag) {
  return waited<bool>(false, [this, flag] {
    if (!m_alive || !m_stack || !m_stack->capture) return false;
    // Kept as a bool: setting 5 reads back as 1.
    m_stack->capture->setMixFlag(flag != 0);
    return true;
  });
}

int32_t VoiceChannel::captureMixFlag() {
  return waited<int32_t>(0, [this]() -> int32_t {
    return m_alive && m_stack && m_stack->capture && m_stack->capture->mixFlag() ? 1 : 0;
  });
}

// ---- quality report ----------------------------------------------------------------

VoIPClient::MediaSnapshot VoiceChannel::snapshot() const {
  // A snapshot function in the options takes the place of the client's own; tones and quality
  // reports both go through here.
  if (m_options.snapshot) return m_options.snapshot();
  return VoIPClient::mediaSnapshot(session());
}

void VoiceChannel::openQualityRecord() {
  if (m_quality) {
    // The earlier record is discarded without a report; closeQualityRecord is the way to send one.
    rtpQualityFree(m_quality);
    m_quality = nullptr;
  }
  const auto session = snapshot();
  // No session key means no record, and m_quality stays null, which take, describeCodec and
  // closeQualityRecord all check.
  if (session.sessionKey.empty()) return;
  const uint32_t now = nowMs();
  m_quality = rtpQualityCreate();
  rtpQualitySetKey(m_quality, session.sessionKey.c_str(), now - session.sessionStartMs, now);
  rtpQualitySetText(&m_quality->cp, "Client");
  rtpQualitySetText(&m_quality->dir, "in");
  describeCodec();
  m_quality->interval = m_options.reportIntervalSeconds;
}

void VoiceChannel::describeCodec() {
  if (!m_quality) return;
  auto engine = this->engine();
  const auto codecs = engine ? engine->codecInfos() : std::vector<CodecInfo>();
  // Without a known codec the record keeps its name and clock; start calls this again once the
  // codec is set.
  if (m_params.codecIndex < 0 || m_params.codecIndex >= static_cast<int32_t>(codecs.size())) return;
  const CodecInfo& codec = codecs[static_cast<size_t>(m_params.codecIndex)];
  rtpQualitySetText(&m_quality->fmt, codec.name.c_str());
  // G.722 stamps its packets at 8 kHz whatever it samples at.
  m_quality->clockRate = codec.payloadType == 9 ? 8000 : codec.clockRate;
}

void VoiceChannel::closeQualityRecord() {
  if (!m_quality) return;
  // Closed before formatting, so the last report covers the time up to now. Clearing the pointer
  // afterwards means a second call sends nothing.
  rtpQualityClose(m_quality, nowMs());
  char text[kReportSize];
  rtpQualityFormat(m_quality, text, sizeof text);
  sendReport(text);
  rtpQualityFree(m_quality);
  m_quality = nullptr;
}

void VoiceChannel::sendReport(const char* text) {
  Notice notice(Notice::Report, session());
  notice.set("report", text);
  SIPEngine::instance()->notify(notice);
}

}  // namespace VoE
}  // namespace gn
