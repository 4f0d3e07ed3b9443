// CPU cost of a call's audio: two voice channels exchanging 10 s of audio
// through the local service's media bridge on loopback (devices, processing,
// Opus, SRTP, the dual transport, UDP), beside two bare media-engine calls
// with the same devices and codec wired to each other in process, in the
// same run. Prints the process CPU time of each 10 s and their ratio.
//
// Starts the local service itself (python3 and the repository's
// localservice/run are needed).
#include <time.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adm/AudioLayer.h"
#include "api/audio/audio_mixer.h"
#include "api/call/transport.h"
#include "call/audio_receive_stream.h"
#include "call/audio_send_stream.h"
#include "call/audio_state.h"
#include "call/call.h"
#include "localservice/LocalService.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/copy_on_write_buffer.h"
#include "voe/DeviceManager.h"
#include "voe/VoiceChannel.h"
#include "voe/VoiceEngine.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/VoIPSession.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using gn::VoE::VoiceEngine;

// Measures the CPU time the process spends while two parties send each other a tone, first through
// VoiceChannel objects and the bridge, then through bare webrtc::Call objects. main writes the
// input tones, starts the service and one shared engine, runs channels() and then bareCalls(), and
// tears down before printing. Both runs use the ids 5101 and 5201 as SSRCs and in file names, so
// they read the same input files. Work on engine state is passed to the engine's loop through
// onLoop(), while the main thread sleeps through the measured span.
constexpr auto kSpan = std::chrono::seconds(10);
constexpr int kRate = 48000;

// The clock adds up the CPU time of every thread in this process, so the engine's and devices'
// threads count while a sleeping main thread adds almost nothing. Time spent in other processes is
// not in it.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Builds the whole file in memory: a 44-byte header, then mono 16-bit samples peaking at 0.3 of
// full scale, about 9830. For 25 seconds that is 1,200,000 samples or 2,400,000 bytes. The samples
// are copied as they lie in memory, which is the order WAV wants on a little-endian host.
void writeToneWav(const std::string& path, double freq, int seconds) {
  std::vector<int16_t> pcm(size_t(kRate) * size_t(seconds));
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * freq * double(i) / kRate)));
  // Appends the low n bytes of v, lowest first: 48000 (0xBB80) in four bytes becomes 80 BB 00 00.
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const uint32_t bytes = uint32_t(pcm.size() * 2);
  std::string s = "RIFF";
  // The RIFF size counts what follows its own field: 36 more header bytes plus the samples.
  le(s, 36 + bytes, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);
  le(s, 1, 2);
  le(s, kRate, 4);
  // Bytes per second: 48000 samples of 2 bytes give 96000. The next two fields are the bytes per
  // sample frame and the bits per sample.
  le(s, kRate * 2, 4);
  le(s, 2, 2);
  le(s, 16, 2);
  s += "data";
  le(s, bytes, 4);
  s.append(reinterpret_cast<const char*>(pcm.data()), bytes);
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
}

// The setting names no channel or device, so callers make it just before they set up the party
// that is to use these files.
void useWavDevice(const std::string& in, const std::string& out) {
  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
  layer.wavInput = in;
  layer.wavOutput = out;
  gn::VoE::setAudioLayer(layer);
}

template <class F>
auto onLoop(VoiceEngine& engine, F f) {
  // The caller blocks on the future until the loop has run f, which is why the lambda may capture
  // locals by reference. Call it from a thread other than the loop's, or the wait would hold up
  // the queued task it waits for.
  std::promise<decltype(f())> done;
  engine.post([&] {
    // A promise<void> takes no value, so set_value(f()) would not compile for a void f; the branch
    // is picked at compile time.
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      done.set_value();
    } else {
      done.set_value(f());
    }
  });
  return done.get_future().get();
}


// Forty base64 characters carry 240 bits, so they decode to 30 bytes without padding: the 16-byte
// master key and 14-byte salt of SRTP with AES-128.
std::string keyText(std::mt19937& random) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (int i = 0; i < 40; ++i) out += abc[random() % 64];
  return out;
}

// Returns the position in the engine's codec list, or -1 without Opus. bareCalls() casts the
// result to size_t, so there -1 turns into a huge index that at() rejects by throwing.
int32_t opusIndex(const VoiceEngine& engine) {
  const auto codecs = engine.codecInfos();
  for (size_t i = 0; i < codecs.size(); ++i)
    if (codecs[i].name == "opus") return int32_t(i);
  return -1;
}

// Two voice channels through the bridge; CPU seconds of the 10 s exchange.
double channels(VoiceEngine& engine, const Testing::LocalService& service, const fs::path& dir) {
  // A fixed seed gives the same key texts in each run.
  std::mt19937 random(42);
  std::vector<std::shared_ptr<gn::VoE::VoiceChannel>> parties;
  std::vector<std::shared_ptr<gn::VoIPSession>> sessions;
  for (uint32_t sid : {5101u, 5201u}) {
    auto session = std::make_shared<gn::VoIPSession>();
    {
      auto info = session->sbcInfo();
      // The session's info has its own lock; the inner block releases it before the request to the
      // service.
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = sid + 1;
    }
    const std::string client = keyText(random), answer = keyText(random);
    // The leg must carry the same sid, rtp_key, suite and key texts as the session and
    // MediaEncryption set up here. It is registered before setup(), so the bridge knows the leg by
    // the time the channel starts. The shared conference name puts both legs together.
    service.admin("POST", "/_admin/bridge/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(sid + 1) +
              ", \"conference\": \"bench\", \"suite\": 1, \"client_key\": \"" + client + "\", \"answer_key\": \"" +
              answer + "\"}");
    auto channel = std::static_pointer_cast<gn::VoE::VoiceChannel>(engine.createChannel());
    channel->attachSession(session);
    channel->setEncryption(
        std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(client, 1), gn::CryptoSuites(answer, 1)));
    const std::string tag = std::to_string(sid);
    useWavDevice((dir / ("in_" + tag + ".wav")).string(), (dir / ("ch_out_" + tag + ".wav")).string());
    gn::VoE::ChannelParams p;
    p.endpoint = {asio::ip::make_address(service.mediaBridgeAddress()), service.mediaBridgePort()};
    p.localSsrc = sid;
    p.codecIndex = opusIndex(engine);
    p.playoutDeviceIndex = 0;
    p.recordDeviceIndex = 0;
    channel->setup(p);
    parties.push_back(channel);
    sessions.push_back(session);
  }
  // Both ways flowing before the clock starts.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
    // The streams are looked at on the engine's loop. Both must exist, since with one direction
    // missing the span would cover less work than the bare calls do.
    if (onLoop(engine, [&] { return parties[0]->hasReceiveStream() && parties[1]->hasReceiveStream(); })) break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the channels never heard each other\n");
      // A negative result tells main there is no figure, so it prints no ratio and exits with 1.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Setup and the wait above lie outside the measured span.
  const double start = cpuSeconds();
  std::this_thread::sleep_for(kSpan);
  const double used = cpuSeconds() - start;
  // The channels are stopped and released while their legs still exist; the legs are deleted
  // afterwards.
  for (auto& c : parties) c->onStop();
  parties.clear();
  service.admin("DELETE", "/_admin/bridge/legs");
  return used;
}

// One bare call: its own devices, processing, mixer and state.
struct BareCall {
  std::shared_ptr<gn::VoE::DeviceManager> devices;
  rtc::scoped_refptr<webrtc::AudioMixer> mixer;
  rtc::scoped_refptr<webrtc::AudioProcessing> processing;
  rtc::scoped_refptr<webrtc::AudioState> state;
  std::unique_ptr<webrtc::Call> call;
  // The call owns both streams. They are raw pointers to be given back through its Destroy methods
  // before the call itself is released.
  webrtc::AudioSendStream* send = nullptr;
  webrtc::AudioReceiveStreamInterface* receive = nullptr;
};

// Hands every packet to the other call on the engine's loop, where calls
// take their packets.
class InProcessTransport : public webrtc::Transport {
 public:
  // Takes a reference to the peer's slot, not its value, because the slot is still null when the
  // transport is made and is cleared again at teardown.
  InProcessTransport(VoiceEngine& engine, BareCall*& peer) : m_engine(engine), m_peer(peer) {}
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions&) override {
    // The bytes are copied because the task runs after this method has returned, when the caller
    // may have reused the packet's memory.
    post(rtc::CopyOnWriteBuffer(packet, length), webrtc::MediaType::AUDIO);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    post(rtc::CopyOnWriteBuffer(packet, length), webrtc::MediaType::ANY);
    return true;
  }

 private:
  void post(rtc::CopyOnWriteBuffer packet, webrtc::MediaType type) {
    // The task captures the slot's address and reads it on the loop when it runs, so a packet
    // queued before teardown sees the null and is dropped.
    BareCall** peer = &m_peer;
    m_engine.post([peer, packet, type] {
      if (*peer && (*peer)->call) (*peer)->call->Receiver()->DeliverPacket(type, packet, -1);
    });
  }
  VoiceEngine& m_engine;
  BareCall*& m_peer;
};

double bareCalls(VoiceEngine& engine, const fs::path& dir) {
  BareCall calls[2];
  BareCall* peers[2] = {nullptr, nullptr};
  std::unique_ptr<InProcessTransport> transports[2];
  const uint32_t ssrcs[2] = {5101, 5201};
  onLoop(engine, [&] {
    const auto codec = engine.codecInfos().at(size_t(opusIndex(engine)));
    for (int i = 0; i < 2; ++i) {
      BareCall& c = calls[i];
      const std::string tag = std::to_string(ssrcs[i]);
      useWavDevice((dir / ("in_" + tag + ".wav")).string(), (dir / ("bare_out_" + tag + ".wav")).string());
      c.devices = std::make_shared<gn::VoE::DeviceManager>();
      c.mixer = webrtc::AudioMixerImpl::Create();
      c.processing = webrtc::AudioProcessingBuilder().Create();
      webrtc::AudioState::Config config;
      config.audio_mixer = c.mixer;
      config.audio_processing = c.processing;
      config.audio_device_module = c.devices->module();
      c.state = webrtc::AudioState::Create(config);
      c.devices->module()->RegisterAudioCallback(c.state->audio_transport());
      c.call.reset(engine.createCall(nullptr, c.processing.get(), c.state));
      // Each transport delivers to the other party: call 0 gets the slot peers[1].
      transports[i] = std::make_unique<InProcessTransport>(engine, peers[1 - i]);
      webrtc::AudioSendStream::Config send(transports[i].get());
      send.rtp.ssrc = ssrcs[i];
      send.encoder_factory = engine.encoderFactory();
      send.send_codec_spec =
          webrtc::AudioSendStream::Config::SendCodecSpec(codec.payloadType, engine.findEncoderFormat(codec));
      c.send = c.call->CreateAudioSendStream(send);
      c.send->Start();
      webrtc::AudioReceiveStreamInterface::Config receive;
      // The SSRCs are crossed: call 0 sends 5101 and expects 5201, call 1 the reverse.
      receive.rtp.remote_ssrc = ssrcs[1 - i];
      receive.rtp.local_ssrc = ssrcs[i];
      receive.rtcp_send_transport = transports[i].get();
      receive.decoder_factory = engine.decoderFactory();
      receive.decoder_map.emplace(codec.payloadType, engine.findDecoderFormat(codec));
      c.receive = c.call->CreateAudioReceiveStream(receive);
      c.receive->Start();
      c.devices->setPlayoutDevice(0, true);
      c.devices->setRecordDevice(0, true);
    }
    // The slots are filled once both calls have their streams, so a delivered packet finds a
    // complete peer.
    peers[0] = &calls[0];
    peers[1] = &calls[1];
  });
  const double start = cpuSeconds();
  std::this_thread::sleep_for(kSpan);
  const double used = cpuSeconds() - start;
  onLoop(engine, [&] {
    // Cleared first, so that queued packets no longer reach a call that is being taken apart. The
    // devices then stop and let go of the audio callback before the state that owns it is
    // released.
    peers[0] = peers[1] = nullptr;
    for (auto& c : calls) {
      c.devices->module()->StopRecording();
      c.devices->module()->StopPlayout();
      c.devices->module()->RegisterAudioCallback(nullptr);
      c.send->Stop();
      c.call->DestroyAudioSendStream(c.send);
      c.receive->Stop();
      c.call->DestroyAudioReceiveStream(c.receive);
      c.call.reset();
      c.state = nullptr;
    }
  });
  // Packets still queued for the calls find them gone.
  onLoop(engine, [] {});
  return used;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("qrv_voice_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  writeToneWav((dir / "in_5101.wav").string(), 1000, 25);
  writeToneWav((dir / "in_5201.wav").string(), 700, 25);

  Testing::LocalService service;
  service.start();

  // The null layer is in force while the engine is made and started; the WAV layers replace it
  // party by party.
  gn::VoE::AudioLayerSetting null;
  null.kind = gn::VoE::AudioLayerSetting::kNull;
  gn::VoE::setAudioLayer(null);
  auto engine = VoiceEngine::make();
  engine->start();

  const double channelCpu = channels(*engine, service, dir);
  const double bareCpu = bareCalls(*engine, dir);

  engine->stop();
  engine.reset();
  service.stop();
  fs::remove_all(dir);

  std::printf("two voice channels through the bridge, 10 s: %.3f s CPU\n", channelCpu);
  std::printf("two bare calls in process, 10 s:            %.3f s CPU\n", bareCpu);
  // Above 1 the channels cost more: 0.90 s against 0.60 s prints 1.50.
  if (channelCpu > 0 && bareCpu > 0) std::printf("ratio channels / bare calls: %.2f\n", channelCpu / bareCpu);
  return channelCpu > 0 && bareCpu > 0 ? 0 : 1;
}
