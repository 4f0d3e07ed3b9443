// The resolver of one persona: it fetches the users and chats that events
// name and runs the events as tasks in protocol order. This base holds the
// persona and channel and the calls the network client makes; the task
// queue and the resolve requests build on it.
//
// Threads: the network worker only. Reference counted; the network client
// holds one reference per persona until its close.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class AChatInfo;
class AGuestInfo;
class AUserInfo;
class NetClient;

class Resolver : public RefObj {
 public:
  explicit Resolver(NetClient* client);

  uint64_t personaId() const { return m_persona; }
  uint32_t channel() const { return m_channel; }
  bool locked() const { return m_locked; }
  bool attached() const { return m_client != nullptr; }
  // The network client, or null once detached.
  NetClient* netClient() const { return m_client; }

  // Binds the resolver to a persona and its channel (0xFFFFFFFF: none yet).
  virtual void initPersona(uint64_t persona, uint32_t channel);
  // The persona's channel is connected; the main persona's is 0.
  virtual void onClientConnected(uint32_t channel);
  // The connection was lost: the queue stays locked until the persona is
  // ready again.
  virtual void onClientDisconnected();
  // The login was verified: prepares the roster synchronisation.
  virtual void prepareRosterSync() {}
  // The persona is ready on the UI side: queued tasks may run.
  virtual void unlock();
  // The network client closes: the resolver lets go of it.
  virtual void detach();
  // Finds or creates the chat's information (on demand: not placed in the
  // chats list until it is needed).
  virtual void getChat(const UserChatID& chat, bool onDemand);
  // Finds or creates a user's information (held by the resolver; no
  // reference passes). The base holds none and answers null.
  virtual AUserInfo* getUser(uint64_t uid);
  // The user's information when the resolver holds it; never creates.
  virtual AUserInfo* findUser(uint64_t uid);
  // The chat's information when the resolver holds it.
  virtual AChatInfo* findChat(const UserChatID& chat);
  // The guest's information of a chat the resolver holds: found, or made
  // and added to the chat's information, which holds it; null when the
  // chat is not held.
  virtual AGuestInfo* getGuest(const UserChatID& chat, uint64_t guestId);
  // A guest information goes: it leaves the pending guests.
  virtual void forgetGuest(AGuestInfo* guest) { (void)guest; }

 protected:
  ~Resolver() override;

 private:
  NetClient* m_client;  // not counted: the client holds the resolver
  uint64_t m_persona = 0;
  uint32_t m_channel = 0xFFFFFFFF;
  bool m_locked = true;
};

}  // namespace UCC::UI
