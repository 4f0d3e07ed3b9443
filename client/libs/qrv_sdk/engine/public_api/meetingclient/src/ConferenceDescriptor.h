// What the conference server announced about the conference as a whole.
// Written by the real-time handlers, read from any thread; each value under
// the descriptor's own reader-writer lock, never held while calling out.
#pragma once

#include <cstdint>
#include <shared_mutex>

namespace tb {

class ConferenceDescriptor {
 public:
  struct Values {
    uint32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;
    bool locked = false;
    bool recording = false;
    bool qaMode = false;
    uint32_t creationDateTime = 0;
  };

  ConferenceDescriptor() = default;
  virtual ~ConferenceDescriptor();

  uint32_t getConferenceId() const { return read().conferenceId; }
  uint64_t getConferenceNumber() const { return read().conferenceNumber; }
  uint32_t getCreationDateTime() const { return read().creationDateTime; }
  bool isLocked() const { return read().locked; }
  bool isRecording() const { return read().recording; }
  bool isQAMode() const { return read().qaMode; }

  void setLocked(bool v) { write([&](Values& x) { x.locked = v; }); }
  void setRecording(bool v) { write([&](Values& x) { x.recording = v; }); }
  void setQAMode(bool v) { write([&](Values& x) { x.qaMode = v; }); }
  // All six in one step: no reader sees a mix of old and new values.
  void update(const Values& v) { write([&](Values& x) { x = v; }); }

 private:
  Values read() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_values;
  }
  template <class F>
  void write(F&& f) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    f(m_values);
  }

  mutable std::shared_mutex m_lock;
  Values m_values;
};

}  // namespace tb
