// Ranks the users the account talks to by recent interaction: each counted
// call adds 5, each counted message 2. Interactions older than 14 days are
// ignored, messages less than two hours apart count once. Registered
// listeners hear, a while after changes, that priorities moved: 5 s after
// the first change, then in batches of 750 ms.
//
// Threads: counting runs on the network worker (addCall moves there from
// any thread); the entries are under a read/write lock for the dump, which
// may come from any thread; listeners are added and removed from any
// thread and their hooks run on their clients' loops, never under a lock.
// Reference counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace ASIO {
class Processor;
}

namespace UCC::UI {

class NetClient;

// An object of the model that shows priorities. Attached while its owner
// link is set and its client is alive.
class PriorityListener : public RefObj {
 public:
  PriorityListener(NetClient* client, uint32_t token);
  // Runs on the listener's client loop.
  virtual void onPrioritiesChanged() = 0;
  // The owner lets go: no hook runs afterwards.
  void detach() { m_attached = false; }
  bool attached() const;
  NetClient* client() const { return m_client.as<NetClient>(); }
  uint32_t token() const { return m_token; }

 protected:
  ~PriorityListener() override = default;

 private:
  RefObj::Ptr m_client;
  uint32_t m_token;
  bool m_attached = true;
};

class CntUserPriorityManager : public RefObj {
 public:
  struct PriorityEntry {
    uint64_t priority = 0;
    std::vector<uint32_t> calls;
    std::vector<uint32_t> messages;
  };
  // Seconds of calendar time.
  using Calendar = std::function<uint32_t()>;

  explicit CntUserPriorityManager(ASIO::Processor& worker);

  // Replaces the calendar clock (tests); before any counting.
  void setCalendar(Calendar calendar) { m_calendar = std::move(calendar); }

  // Any thread: the call is counted on the worker.
  void addCall(uint64_t userId, uint32_t timestamp);
  // On the worker.
  void addMessage(uint64_t userId, uint32_t timestamp);
  // On the worker: no notice after this.
  void stop();

  void addListener(PriorityListener* listener);
  void removeListener(PriorityListener* listener);

  // One line per user, in user-id order.
  void dump(std::string& out) const;
  // The number of users ranked; any thread.
  size_t size() const;
  uint64_t priorityOf(uint64_t userId) const;

 protected:
  ~CntUserPriorityManager() override;

 private:
  struct Wait;
  bool tooOld(uint32_t timestamp) const;
  void countCall(uint64_t userId, uint32_t timestamp);
  void scheduleNotice();
  void notify();

  std::map<uint64_t, PriorityEntry> m_entries;
  mutable std::shared_mutex m_lock;  // guards m_entries
  std::mutex m_listenersLock;
  std::set<PriorityListener*> m_listeners;  // one reference each
  std::unique_ptr<Wait> m_notifyTimer;
  ASIO::Processor& m_worker;
  bool m_notifiedOnce = false;
  bool m_stopped = false;
  Calendar m_calendar;
};

}  // namespace UCC::UI
