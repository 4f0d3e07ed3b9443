// Deterministic engines and a recording SIP-engine sink for the VoIP tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "voip/src/MediaDispatcher.h"
#include "voip/src/Notice.h"
#include "voip/mte/MediaClientConnection.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/VoEChannel.h"
#include "voip/voe/VoEEngine.h"

namespace gn::fakes {

// Records every call it gets, as text.
class RecordingChannel : public VoE::Channel {
 public:
  explicit RecordingChannel(int32_t id) : m_id(id) {}
  int32_t id() const override { return m_id; }
  void setMute(bool v) override { record("setMute", v); }
  void setHold(bool v) override { record("setHold", v); }
  void setServerMute(bool v) override { record("setServerMute", v); }
  void sendDTMF(int32_t code, bool last) override {
    // The entry holds the code alone, as "sendDTMF(5)", whether or not it was the last tone.
    record("sendDTMF", code);
    (void)last;
  }
  // Logged by name without the participant's id, so tests can count updates here but not tell
  // whose they were.
  void updateParticipant(const ParticipantInfo&) override { calls.push_back("updateParticipant"); }
  void setPlayoutEnabled(bool v) override { record("setPlayoutEnabled", v); }
  void setRecordingEnabled(bool v) override { record("setRecordingEnabled", v); }
  void setSelfMutePlayout(bool v) override { record("setSelfMutePlayout", v); }
  std::vector<std::string> calls;

 private:
  // Flags arrive as int, so true is written as 1: setMute(true) gives "setMute(1)". There is no
  // lock, so the calls and the reads of them must be on one thread or otherwise ordered.
  void record(const char* name, int v) { calls.push_back(std::string(name) + "(" + std::to_string(v) + ")"); }
  int32_t m_id;
};

// The public fields are both the answers a test prepares and the record of what the code set. A
// test that needs them in place from the start fills them in EngineFactories::configureVoice.
class FakeVoiceEngine : public VoE::Engine {
 public:
  std::vector<VoE::AudioCodec> codecs;
  std::vector<VoE::Device> playout;
  std::vector<VoE::Device> record;
  // Both indices stay -1 until a test or a selection sets them.
  int32_t playoutIndex = -1;
  int32_t recordIndex = -1;
  VoE::VQEConfig vqe;
  bool activated = true;
  bool stopped = false;
  std::vector<std::shared_ptr<RecordingChannel>> channels;

  std::vector<VoE::AudioCodec> getCodecs() const override { return codecs; }
  std::vector<VoE::Device> getPlayoutDevices() const override { return playout; }
  std::vector<VoE::Device> getRecordDevices() const override { return record; }
  int32_t currentPlayoutDevice() const override { return playoutIndex; }
  int32_t currentRecordDevice() const override { return recordIndex; }
  // Takes the index as it comes, without comparing it with the playout list; the other two
  // arguments are dropped.
  void selectPlayoutDevice(int32_t index, int32_t, bool) override { playoutIndex = index; }
  void selectRecordDevice(int32_t index, int32_t, bool) override { recordIndex = index; }
  VoE::VQEConfig getVQEConfig() const override { return vqe; }
  void setVQEConfig(const VoE::VQEConfig& c) override { vqe = c; }
  void setActivated(bool a) override { activated = a; }
  bool isActivated() const override { return activated; }
  std::shared_ptr<VoE::Channel> createChannel() override {
    // Lets a test see how its code copes with a null channel, which is the answer after stop().
    if (stopped) return nullptr;
    // The id is the number of channels made so far, so the first gets 0 and the second 1, matching
    // their positions in channels.
    channels.push_back(std::make_shared<RecordingChannel>(static_cast<int32_t>(channels.size())));
    return channels.back();
  }
  // Sets a flag and keeps the channels, so their calls can still be read. No method here clears it
  // again.
  void stop() override { stopped = true; }
};

// Adds no behaviour to the base engine; it just keeps the excluded devices that the factory was
// given, for a test to compare.
class NullVideoEngine : public ViE::Engine {
 public:
  explicit NullVideoEngine(std::vector<std::string> excluded) : excludedDevices(std::move(excluded)) {}
  std::vector<std::string> excludedDevices;
};

// Accepts everything, starts when told to, and counts what it was asked.
class NoopScreenSharingEngine : public ScreenSharingEngine {
 public:
  using ScreenSharingEngine::ScreenSharingEngine;
  void stop() override { ++stops; }
  void onEndpointChanged(const Endpoint& data, const Endpoint&, const std::string&, const std::string&) override {
    // Keeps the first endpoint, the data one, and drops the second and both strings. The counter
    // shows repeated changes to an equal endpoint.
    lastData = data;
    ++endpointChanges;
  }
  bool OnStart(uint32_t, const Endpoint&, const Endpoint&, const std::string&, const std::string&) override {
    // Counts the attempt before the result is known, so a start refused through startResult =
    // false is counted too.
    ++starts;
    return startResult;
  }
  void onBroadcasterChanged(uint32_t id, uint64_t sub) override {
    // The 64-bit value is stored as signed, so the largest unsigned one reads back as -1.
    broadcasters.emplace_back(id, static_cast<int64_t>(sub));
  }
  // Refers to the public member, so a test can change the numbers between two reads; the reference
  // is good while the engine lives.
  const MTE::TCPStats& getTransportStats() const override { return transport; }
  void requestPainter(int32_t painterId) override { record("requestPainter(" + std::to_string(painterId) + ")"); }
  void resumeCapture() override { record("resumeCapture"); }
  void suspendCapture() override { record("suspendCapture"); }
  // A source of kind 1 at 640 by 360 is recorded as "setBroadcastSource(1,640,360)".
  void setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) override {
    record("setBroadcastSource(" + std::to_string(kind) + "," + std::to_string(width) + "," + std::to_string(height) +
           ")");
  }
  void sendData(const void* data, uint32_t size, uint32_t target) override {
    std::lock_guard<std::mutex> guard(m_lock);
    // The bytes are copied, since the caller's buffer need not outlast the call. The pair holds
    // the target first, then size bytes.
    sent.push_back({target, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                 static_cast<const uint8_t*>(data) + size)});
  }
  bool setProperty(uint32_t id, const void* data, uint32_t size) override {
    std::lock_guard<std::mutex> guard(m_lock);
    properties.push_back({id, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                   static_cast<const uint8_t*>(data) + size)});
    return true;
  }
  void setCursor(const CursorList& list) override {
    std::lock_guard<std::mutex> guard(m_lock);
    cursors.push_back(list);
  }
  std::vector<CursorList> takeCursors() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapping in an empty list under the lock makes reading and clearing one step, so a cursor
    // set meanwhile lands in the next take and is not lost.
    return std::exchange(cursors, {});
  }
  // What the engine was asked, in order, and what it was handed: (target or
  // property id, bytes). Taking them empties them.
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(calls, {});
  }
  using Sent = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
  Sent takeSent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(sent, {});
  }
  Sent takeProperties() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(properties, {});
  }

  int stops = 0;
  int starts = 0;
  int endpointChanges = 0;
  // Set to false before the start to have OnStart refuse.
  bool startResult = true;
  MTE::TCPStats transport;
  Endpoint lastData;
  std::vector<std::pair<uint32_t, int64_t>> broadcasters;
  std::vector<CursorList> cursors;

 private:
  // Takes m_lock itself and the mutex is not recursive, so a method that already holds the lock
  // must not call it.
  void record(std::string call) {
    std::lock_guard<std::mutex> guard(m_lock);
    calls.push_back(std::move(call));
  }
  std::mutex m_lock;
  std::vector<std::string> calls;
  Sent sent;
  Sent properties;
};

// The overrides write text and do not pass the call to the base dispatcher, so its own handling of
// these values does not run. A flag shows as 1 or 0: setLocalMute(true) gives "localMute(1)".
class RecordingDispatcher : public MediaDispatcher {
 public:
  void setLocalMute(bool v) override { calls.push_back("localMute(" + std::to_string(v) + ")"); }
  void setServerMute(bool v) override { calls.push_back("serverMute(" + std::to_string(v) + ")"); }
  void setSelfMutePlayout(bool v) override { calls.push_back("selfMutePlayout(" + std::to_string(v) + ")"); }
  void setCallState(int32_t s) override { calls.push_back("callState(" + std::to_string(s) + ")"); }
  std::vector<std::string> calls;
};

// Installs itself as the SIP engine's sink for its lifetime.
class NoticeRecorder {
 public:
  NoticeRecorder();
  ~NoticeRecorder();
  std::vector<Notice> notices();
  size_t size();
  void clear();

 private:
  // Guards m_notices between whichever thread delivers a notice to the sink and the test's thread
  // that reads or clears them.
  std::mutex m_lock;
  std::vector<Notice> m_notices;
};

// Installs the fake voice and video engines and the no-op screen-sharing
// engine as the factories; the last engines made are kept for inspection.
struct EngineFactories {
  EngineFactories();
  ~EngineFactories();
  // May stay empty; otherwise it must be set before the voice engine is made, as it is called once
  // for each new one.
  std::function<void(FakeVoiceEngine&)> configureVoice;
  std::shared_ptr<FakeVoiceEngine> voice;
  std::shared_ptr<NullVideoEngine> video;
  std::vector<std::shared_ptr<NoopScreenSharingEngine>> screens;
};

}  // namespace gn::fakes
