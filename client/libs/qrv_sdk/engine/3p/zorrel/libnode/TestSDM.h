// The data manager of test streams (type 1): every indexed packet goes at
// once to all subscribers, and the last five are kept for a subscriber that
// joins late. The client variant also queues what arrives for a local
// consumer and tells the listener.
//
// Threads: the session's processor; CTestSDM's pending queue is guarded by
// its mutex for a consumer on another thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "libnode/AbstractSDM.h"

namespace DP {

class EventMgr;

class TestSDM : public AbstractSDM {
 public:
  static constexpr uint32_t kHistoryLimit = 5;

  explicit TestSDM(BaseStream& stream) : AbstractSDM(stream) {}

  void fillSubscribed(Packets::P2PStrmSubscribed& packet) override;
  // Sends every kept packet newer than fromIdx, oldest first, ready or not.
  void startSubscriber(Subscriber& subscriber, uint32_t fromIdx) override;
  void onStrmData(Packets::P2PStrmData& packet) override;
  void onDataAck(Subscriber&, const Packets::P2PStrmDataAck&) override {}

  uint32_t historyCount() const { return static_cast<uint32_t>(m_history.size()); }

 protected:
  ~TestSDM() override;
  void keep(Packets::P2PStrmData& packet);

 private:
  std::deque<Packets::P2PStrmData*> m_history;  // oldest first, one reference each
};

class CTestSDM : public TestSDM {
 public:
  static constexpr size_t kPendingLimit = 100;

  // events: the session's, told of every received packet.
  CTestSDM(BaseStream& stream, EventMgr& events) : TestSDM(stream), m_events(events) {}

  // Kept without an index of its own: a locally published packet keeps the
  // index it carries.
  void addLocalData(Packets::P2PStrmData& packet, bool assignIndex) override;
  void onStrmData(Packets::P2PStrmData& packet) override;

  // The oldest received packet not yet consumed (the caller owns its
  // reference); null when there is none. Waits up to timeoutMs for one.
  Packets::P2PStrmData* pop(uint32_t timeoutMs = 0);
  size_t pendingCount();

 protected:
  ~CTestSDM() override;

 private:
  EventMgr& m_events;
  std::mutex m_lock;
  std::condition_variable m_signal;
  std::deque<Packets::P2PStrmData*> m_pending;  // guarded by m_lock
};

}  // namespace DP
