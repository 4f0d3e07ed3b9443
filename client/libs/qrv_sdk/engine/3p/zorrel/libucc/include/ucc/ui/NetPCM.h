// A persona's phone-call command handler: turns the persona's phone-call
// packets into operations of the call back-end (a phone-call manager) and
// hands them over to run on the chat client's loop. Operations are held
// while the persona is locked and delivered in arrival order at unlock;
// from then on at once. Without a back-end they are dropped with a log
// line (this system supplies none).
//
// Threads: the network worker only, inside its resolver; the operations run
// on the chat client's loop through the back-end's posting operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "common/RefObj.h"

namespace UCP::PKT {
class PhoneCall;
}

namespace UCC::UI {

class APhoneCallManager;

class NetPCM {
 public:
  using Operation = std::function<void(APhoneCallManager&)>;

  NetPCM() = default;
  NetPCM(const NetPCM&) = delete;
  NetPCM& operator=(const NetPCM&) = delete;
  // Queued operations are destroyed without running.
  virtual ~NetPCM();

  void setPersona(uint64_t personaId) { m_persona = personaId; }
  // Keeps a reference to the back-end (none: null).
  void setCallHandler(APhoneCallManager* backend);
  APhoneCallManager* callHandler() const;

  // A phone-call packet of the persona's channel. A malformed entry area
  // throws the reader's exception before anything is posted.
  void onPhoneCall(const UCP::PKT::PhoneCall& packet);
  void unlock();
  void onSessionReady();
  // Discards what waits; for the main persona a reset of the manager is
  // posted first (and discarded with the rest while still locked).
  void onDisconnected(bool mainChannel);
  void post(Operation op);

  uint64_t persona() const { return m_persona; }
  bool unlocked() const { return m_unlocked; }
  size_t pendingCount() const { return m_pending.size(); }

 private:
  void deliver(Operation op);

  RefObj::Ptr m_callHandler;  // APhoneCallManager
  uint64_t m_persona = 0;
  bool m_unlocked = false;
  std::deque<Operation> m_pending;
};

}  // namespace UCC::UI
