/*
 * Forwards each incoming packet to the stream's subscribers and retains the newest ones for replay
 * to late joiners. Both deques own one reference per packet, taken before the push and dropped on
 * trimming or destruction. The client variant first queues the packet under its lock, wakes a
 * waiting consumer, then forwards it and raises the event last.
 */
#include "libnode/TestSDM.h"

#include <chrono>

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/EventMgr.h"

namespace DP {

TestSDM::~TestSDM() {
  for (auto* packet : m_history) packet->release();
}

void TestSDM::keep(Packets::P2PStrmData& packet) {
  packet.addRef();
  m_history.push_back(&packet);
  while (m_history.size() > kHistoryLimit) {
    m_history.front()->release();
    m_history.pop_front();
  }
}

void TestSDM::fillSubscribed(Packets::P2PStrmSubscribed& packet) {
  // front() on an empty deque is undefined, so without history the field keeps the value it had.
  if (!m_history.empty()) packet.setFirstIndex(m_history.front()->dataIndex());
}

void TestSDM::startSubscriber(Subscriber& subscriber, uint32_t fromIdx) {
  for (auto* packet : m_history)
    if (packet->dataIndex() > fromIdx) send(subscriber, *packet);
}

void TestSDM::onStrmData(Packets::P2PStrmData& packet) {
  m_stream.sendToSubscribers(packet);
  keep(packet);
}

CTestSDM::~CTestSDM() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto* packet : m_pending) packet->release();
  m_pending.clear();
}

void CTestSDM::addLocalData(Packets::P2PStrmData& packet, bool) { keep(packet); }

void CTestSDM::onStrmData(Packets::P2PStrmData& packet) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    packet.addRef();
    m_pending.push_back(&packet);
    while (m_pending.size() > kPendingLimit) {
      m_pending.front()->release();
      m_pending.pop_front();
      LOG_WRN(
          "CTestSDM::onStrmData() drop incomming data packet, because not processing data list is too long "
          "...");
    }
  }
  // Signalled after the lock's scope has ended, so a woken consumer does not block on m_lock at
  // once.
  m_signal.notify_all();
  TestSDM::onStrmData(packet);
  m_events.onStrmData(m_stream.conferenceId(), m_stream.streamId());
}

Packets::P2PStrmData* CTestSDM::pop(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate turns a spurious wakeup into more waiting; a timeout of 0 just polls.
  if (timeoutMs)
    m_signal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !m_pending.empty(); });
  if (m_pending.empty()) return nullptr;
  Packets::P2PStrmData* packet = m_pending.front();
  // No release here: the queue's reference passes to the caller.
  m_pending.pop_front();
  return packet;
}

size_t CTestSDM::pendingCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pending.size();
}

}  // namespace DP
