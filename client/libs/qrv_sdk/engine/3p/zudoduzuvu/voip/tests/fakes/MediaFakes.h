// Fakes of the media side for the dispatcher, engine and roster tests: a
// transport that records what it is told, voice and video channels that are
// media engines and record their calls, and a video engine that makes them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "voip/mte/DualRTPTransport.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/ParticipantInfo.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/VoEChannel.h"

namespace gn::fakes {

// The three recording vectors are filled under lock, and there are no accessors, so a test that
// reads them while another thread may still send should take lock itself. closed is atomic and can
// be polled without it.
class FakeTransport : public MTE::DualRTPTransport {
 public:
  void setEncryption(const std::shared_ptr<MediaEncryption>& e) override {
    std::lock_guard<std::mutex> guard(lock);
    encryptions.push_back(e);
  }
  void setDestination(const std::string& address, uint16_t port) override {
    std::lock_guard<std::mutex> guard(lock);
    destinations.push_back(address + ":" + std::to_string(port));
  }
  // Copies the length bytes, so a recorded packet stays readable after the caller reuses its
  // buffer. A length of 0 records an empty packet. The answer is true for every packet, so this
  // fake cannot play a failed send.
  bool sendRTP(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> guard(lock);
    packets.emplace_back(packet, packet + length);
    return true;
  }
  void close() override { closed = true; }

  std::mutex lock;
  // The first of the two agents given to the factory; the second is not kept. Not owned, and null
  // when a test makes the transport itself.
  MTE::RTPAgent* agent = nullptr;
  int32_t mode = 0;
  std::vector<std::shared_ptr<MediaEncryption>> encryptions;
  std::vector<std::string> destinations;
  std::vector<std::vector<uint8_t>> packets;
  std::atomic<bool> closed{false};
};

// Installs a factory that makes fake transports and keeps them.
struct TransportFactory {
  TransportFactory() {
    // The lambda captures this, so the struct must stay at its address and live for as long as
    // transports may be made through the factory.
    MTE::DualRTPTransport::setFactory([this](ASIO::EventLoop*, const std::shared_ptr<VoIPSession>&,
                                             MTE::RTPAgent* agent, MTE::RTPAgent*, int32_t mode) {
      auto t = std::make_shared<FakeTransport>();
      t->agent = agent;
      t->mode = mode;
      // The shared copy keeps a transport alive after the code under test lets it go, so its
      // records and closed flag can still be checked.
      made.push_back(t);
      return t;
    });
  }
  // Removes the factory because it points at this object; left installed, the next transport made
  // would write into a dead made vector.
  ~TransportFactory() { MTE::DualRTPTransport::setFactory(nullptr); }
  std::vector<std::shared_ptr<FakeTransport>> made;
};

// Records the calls an engine gets, with the thread that made each close.
class CallLog {
 public:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
  }
  // Hands out a copy made under the lock, so a test can walk it while another thread goes on
  // adding calls.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// A plain media engine that records its closing.
class RecordingEngine : public MediaEngine {
 public:
  explicit RecordingEngine(int32_t key) : MediaEngine(key) {}
  ~RecordingEngine() override {
    // The flag is shared with the test and so outlives the engine, which lets the test see the
    // destruction after its last reference is gone. Null means that nobody asked.
    if (destroyed) *destroyed = true;
  }
  void close() override {
    // Stored before closes is raised, so a test that waits for closes to reach 1 can then read the
    // thread id of that close.
    closeThread = std::this_thread::get_id();
    closes++;
    // The entry is this object's address in decimal. Engines sharing one order log can thus be
    // told apart, but a test must build its expected text from a RecordingEngine pointer, since
    // the address of another base may differ.
    if (order) order->add(std::to_string(reinterpret_cast<uintptr_t>(this)));
    MediaEngine::close();
  }
  void start(const Endpoint& e) override {
    // The entry is written before the base class runs, so it precedes whatever the base call leads
    // to. Port 5004 ends the text with ":5004)".
    log.add("start(" + e.address.address().to_string() + ":" + std::to_string(e.address.port()) + ")");
    MediaEngine::start(e);
  }
  void applyEncryption(bool on) override {
    log.add(std::string("applyEncryption(") + (on ? "1" : "0") + ")");
    MediaEngine::applyEncryption(on);
  }
  void onTick() override { ticks++; }
  std::atomic<int> closes{0};
  std::atomic<int> ticks{0};
  std::thread::id closeThread;
  CallLog log;
  // Optional log shared by several engines to compare the order of their closes. Not owned; it
  // must outlive the engines that point at it.
  CallLog* order = nullptr;
  std::shared_ptr<std::atomic<bool>> destroyed;
};

// Being both a MediaEngine, with key 1, and a VoE::Channel lets one object be held as an engine
// and reached as a channel by a dynamic cast.
class FakeVoiceChannel : public RecordingEngine, public VoE::Channel {
 public:
  FakeVoiceChannel() : RecordingEngine(1) {}
  int32_t id() const override { return 1; }
  void setMute(bool v) override { log.add(std::string("setMute(") + (v ? "1" : "0") + ")"); }
  void setHold(bool v) override { log.add(std::string("setHold(") + (v ? "1" : "0") + ")"); }
  void setServerMute(bool v) override { log.add(std::string("setServerMute(") + (v ? "1" : "0") + ")"); }
  void sendDTMF(int32_t code, bool last) override {
    // Code 5 as the last tone gives "sendDTMF(5,last)"; with more to follow it gives
    // "sendDTMF(5,more)".
    log.add("sendDTMF(" + std::to_string(code) + "," + (last ? "last" : "more") + ")");
  }
  void updateParticipant(const ParticipantInfo& info) override {
    log.add("updateParticipant(" + std::to_string(info.id) + ")");
  }
  // This switch and the recording one leave no entry, so a test that compares the whole log does
  // not have to expect them.
  void setPlayoutEnabled(bool) override {}
  void setRecordingEnabled(bool) override {}
  void setSelfMutePlayout(bool v) override { log.add(std::string("selfMutePlayout(") + (v ? "1" : "0") + ")"); }
  void startAudio(const VoE::AudioStartParams& p) override {
    // Keeps the full parameters of the latest start, as the log entry shows just the endpoint.
    started = p;
    log.add("startAudio(" + p.endpoint.address().to_string() + ":" + std::to_string(p.endpoint.port()) + ")");
  }
  // Two different fixed levels, so a caller that swaps the pair is noticed.
  std::pair<int32_t, int32_t> speechLevels() const override { return {11, 22}; }
  int32_t endpointPortHint() const override { return -1; }
  VoE::AudioStartParams started;
};

// Key 8 is the one VideoEngine asks the dispatcher for before it casts the engine to ViE::Channel,
// so this object satisfies both the lookup and the cast.
class FakeVideoChannel : public RecordingEngine, public ViE::Channel {
 public:
  FakeVideoChannel() : RecordingEngine(8) {}
  void setup(const ViE::VideoStartParams& p) override {
    starts.push_back(p);
    log.add("setup(" + p.settings.captureDevice.name + ")");
  }
  void updatePresenters(const ParticipantInfo& info) override {
    log.add("updatePresenters(" + std::to_string(info.id) + ")");
  }
  int32_t renderedStreams(ViE::Streams& s) override {
    // Answers what the test put into streams, and its size as the count; empty streams give 0.
    s = streams;
    return static_cast<int32_t>(s.size());
  }
  void onStreamsReported() override { log.add("onStreamsReported"); }
  int32_t endpointPortHint() const override { return -1; }
  // The asked range shows in the log but does not shape the answer: it is 5 and 6 even for a limit
  // of 1.
  std::vector<uint32_t> getPresentersSnapshot(uint32_t offset, uint32_t limit) override {
    log.add("snapshot(" + std::to_string(offset) + "," + std::to_string(limit) + ")");
    return {5, 6};
  }
  int32_t getCurrentPresenter(uint32_t& presenter) override {
    // Matches the second id of the snapshot, with 1 as the result.
    presenter = 6;
    return 1;
  }
  void rewindPresenters(bool forward, uint32_t positions) override {
    log.add(std::string("rewind(") + (forward ? "forward," : "back,") + std::to_string(positions) + ")");
  }
  void selectPresenter(uint32_t stream, uint32_t id) override {
    log.add("select(" + std::to_string(stream) + "," + std::to_string(id) + ")");
  }
  bool deliverExternalFrame(const uint8_t*, uint32_t length, ViE::PixelFormat, int32_t, int32_t) override {
    // Logs the length and leaves the pixels unread, so a test may pass a null pointer: 12 bytes
    // give "external(12)".
    log.add("external(" + std::to_string(length) + ")");
    return true;
  }
  ViE::Statistics getStatistics() override {
    ViE::Statistics s;
    s.count = 3;
    return s;
  }
  std::vector<ViE::VideoStartParams> starts;
  ViE::Streams streams;
};

class FakeVideoEngine : public ViE::Engine {
 public:
  bool isStarted() const override { return true; }
  std::vector<ViE::Device> getDevices() override { return {ViE::Device("usb:1", "Cam")}; }
  std::vector<ViE::DevCapability> getDeviceCapabilities(const ViE::Device& device) override {
    // A device of another name gets an empty list, which lets a test tell whether the asked device
    // was passed through.
    if (device.name != "Cam") return {};
    return {ViE::DevCapability(640, 360, 30)};
  }
  std::shared_ptr<MediaEngine> createChannel() override {
    // Kept here as the concrete type, so a test can reach the log and starts of a channel whose
    // creator sees just a MediaEngine.
    channels.push_back(std::make_shared<FakeVideoChannel>());
    return channels.back();
  }
  std::vector<std::shared_ptr<FakeVideoChannel>> channels;
};

}  // namespace gn::fakes
