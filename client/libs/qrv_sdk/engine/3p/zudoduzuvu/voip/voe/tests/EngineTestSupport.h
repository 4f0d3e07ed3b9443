// Helpers of the voice engine tests: waiting for a condition, and a channel
// that writes down what the engine tells it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "voe/VoEChannel.h"
#include "voe/VoiceEngine.h"
#include "qrv_test/Eventually.h"

namespace qrv_test {

// Polls `done` until it holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return qrv_test::eventually(done, limit);
}

// Lines in arrival order, shared by the channels of one test.
class Journal {
 public:
  // Locks because channels may report from a different thread than the one reading the journal.
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(line);
  }
  // Returns a copy taken under the lock, so a caller can walk the lines while channels go on
  // adding.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  // Takes no lock itself: lines() does, and the mutex is not recursive, so locking here as well
  // would hang.
  size_t count(const std::string& line) {
    size_t n = 0;
    for (auto& l : lines()) n += l == line;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// Device, timer, detach and VQE calls end up as journal lines that carry the id; the other setters
// do nothing. A fail flag makes its call throw before a line is written, so a failed call leaves
// no trace in the journal.
class ProbeChannel : public gn::VoE::Channel {
 public:
  // The engine must already be owned by a shared_ptr, or shared_from_this() throws.
  ProbeChannel(gn::VoE::VoiceEngine& engine, int32_t id, Journal& journal)
      : m_engine(engine.shared_from_this()), m_id(id), m_journal(journal) {}
  ~ProbeChannel() override {
    // The weak pointer lets the engine go first; then there is nothing left to deregister from.
    if (auto engine = m_engine.lock()) engine->destroyChannel(m_id);
  }

  int32_t id() const override { return m_id; }
  void setMute(bool) override {}
  void setHold(bool) override {}
  void setServerMute(bool) override {}
  void sendDTMF(int32_t, bool) override {}
  void updateParticipant(const gn::ParticipantInfo&) override {}
  void setPlayoutEnabled(bool) override {}
  void setRecordingEnabled(bool) override {}
  void setSelfMutePlayout(bool) override {}
  void onPlayoutDeviceChanged(int32_t index) override { note("playout", index); }
  void onRecordDeviceChanged(int32_t index) override { note("record", index); }
  void onTimer() override {
    if (failTimer) throw std::runtime_error("boom");
    m_journal.add("timer " + std::to_string(m_id));
  }
  void detachFileSource(const std::shared_ptr<gn::VoE::FileSource>& source) override {
    m_journal.add("detach " + std::to_string(m_id) + (source ? " source" : " none"));
  }
  bool hasAudioProcessing() const override { return withApm; }
  void applyVQEConfig(const gn::VoE::VQEConfig&) override {
    if (failApply) throw std::runtime_error("bad module");
    m_journal.add("vqe " + std::to_string(m_id));
  }

  bool failTimer = false;
  bool failApply = false;
  bool withApm = true;
  bool failDevice = false;

 private:
  // Puts the id first, unlike the other lines: channel 3 told of index 1 writes "3 playout 1", but
  // its timer writes "timer 3".
  void note(const char* kind, int32_t index) {
    if (failDevice) throw std::runtime_error("device refused");
    m_journal.add(std::to_string(m_id) + " " + kind + " " + std::to_string(index));
  }
  std::weak_ptr<gn::VoE::VoiceEngine> m_engine;
  int32_t m_id;
  // Held by reference, so the journal must outlive the channel.
  Journal& m_journal;
};

}  // namespace qrv_test
