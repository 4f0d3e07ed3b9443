// What the user does to a phone call, sent to the chat server as a
// phone-call packet. A call queues its actions until it is started; run
// then posts the sending to the network worker.
//
// Threads: run on the chat client's loop, send on the network worker (only
// while the network client has its client root and is connected).
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class NetClient;
class PhoneCall;

class PhoneCallAction : public RefObj {
 public:
  explicit PhoneCallAction(const char* name);
  ~PhoneCallAction() override;

  // Builds and sends the action's packet (network worker).
  virtual void send(NetClient* client) = 0;
  // Takes the call's id and persona and posts send to the network worker.
  virtual void run(PhoneCall* call, NetClient* client);

  const char* const name;
  uint64_t callId = 0;
  uint64_t personaId = 0;
};

class AcceptPhoneCallAction : public PhoneCallAction {
 public:
  explicit AcceptPhoneCallAction(bool transfer, uint64_t value = 0, const UserChatID& chat = {},
                                 std::string text = {});
  ~AcceptPhoneCallAction() override;

  void send(NetClient* client) override;

  const uint64_t value;
  const bool transfer;
  const UserChatID chatId;
  const std::string text;
};

}  // namespace UCC::UI
