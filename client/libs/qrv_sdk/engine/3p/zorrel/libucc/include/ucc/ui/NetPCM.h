// A persona's phone-call command handler: what the resolver tells it of
// the persona's life. This system supplies no call back-end, so it only
// keeps the persona's state.
//
// Threads: the network worker only, inside its resolver.
#pragma once

#include <cstdint>

namespace UCP::PKT {
class PhoneCall;
}

namespace UCC::UI {

class NetPCM {
 public:
  void setPersona(uint64_t personaId) { m_persona = personaId; }
  // Sub personas share the main persona's call handler.
  void setCallHandler(const NetPCM& main) { m_shared = &main; }
  void unlock() { m_locked = false; }
  void onDisconnected(bool mainChannel) {
    (void)mainChannel;
    m_locked = true;
  }
  void onSessionReady() {}
  // A phone-call packet of the persona's channel; without a call back-end
  // it is dropped with a log line.
  void onPhoneCall(const UCP::PKT::PhoneCall& packet);

  uint64_t persona() const { return m_persona; }
  bool locked() const { return m_locked; }

 private:
  uint64_t m_persona = 0;
  const NetPCM* m_shared = nullptr;
  bool m_locked = true;
};

}  // namespace UCC::UI
