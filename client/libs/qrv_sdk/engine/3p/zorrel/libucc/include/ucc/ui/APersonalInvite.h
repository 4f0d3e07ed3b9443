// A personal invite: a direct, time-limited invitation from one user to
// another, named by a UUID text. The client root keeps every open invite in
// its registry (a map by UUID and a list in order of addition, the list
// holding one reference each); an invite leaves it when the server reports
// its end, when its lifetime runs out (status 6 to the application, then 5
// sent) or when the application answers or withdraws it.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/Records.h"

namespace UCC::UI {

class AClient;
class NetClient;

// The statuses an invite record carries (its second number).
enum PersonalInviteStatus : uint32_t {
  kInviteNone = 0,
  kInviteNew = 1,
  kInviteAccepted = 2,
  kInviteDeclined = 3,
  kInviteCancelled = 4,
  kInviteExpired = 5,       // sent when the lifetime ends
  kInviteExpiredLocal = 6,  // given to onPersonalInviteRemoved when the lifetime ends here
};

class APersonalInvite : public RefObj {
 public:
  // The one-shot lifetime timer (a UITimer).
  class Timer;

  // A local invite's timer runs two seconds longer than its lifetime.
  APersonalInvite(NetClient* client, const PersonalInviteInfo& info, bool local);

  // The inviting and the invited user.
  uint64_t from() const;
  uint64_t to() const;
  void accept() { answer(kInviteAccepted); }
  void decline() { answer(kInviteDeclined); }
  void cancel() { answer(kInviteCancelled); }
  // Stops and lets go of the lifetime timer.
  void stopTimer();

  bool local() const { return m_local; }
  bool outgoing() const { return m_outgoing; }
  const std::string& uuid() const { return m_uuid; }
  uint64_t peer() const { return m_peer; }
  const std::string& text() const { return m_text; }
  uint32_t lifetime() const { return m_lifetime; }
  uint32_t created() const { return m_created; }
  bool timerRunning() const { return static_cast<bool>(m_timer); }
  NetClient* client() const;

  // Links of the client's invite list.
  APersonalInvite* prev = nullptr;
  APersonalInvite* next = nullptr;

 protected:
  ~APersonalInvite() override;

 private:
  void onExpired();
  void answer(uint32_t status);
  // The command record for a status, handed to the protocol client.
  void send(uint32_t status);
  AClient* root() const;

  RefObj::Ptr m_client;
  bool m_local;
  bool m_outgoing;
  std::string m_uuid;
  uint64_t m_peer;
  std::string m_text;
  uint32_t m_lifetime;
  uint32_t m_created;
  RefObj::Ptr m_timer;
};

}  // namespace UCC::UI
