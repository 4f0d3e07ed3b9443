// Plug-ins of the network client, and the one that hands the calls of
// chats to the phone-call manager. The client root installs the phone-call
// plug-in when its factory gives a manager; chats then report every change
// of their call to it.
//
// Threads: the notifications come on the chat client's loop; the manager's
// operations and the accept's body run later on that loop (posted through
// the network client, never inline), each posted call holding the network
// client and the manager.
#pragma once

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class ACallInfo;
class AChat;
class APhoneCallManager;
class NetClient;

class NCPlugin {
 public:
  virtual ~NCPlugin() = default;
  // Destroys the plug-in (the network client calls it when the plug-in is
  // replaced or the client closes).
  virtual void release() { delete this; }
  virtual void onCallAdded(AChat* chat, ACallInfo* call) { (void)chat; (void)call; }
  virtual void onStartCallFailed(AChat* chat, ACallInfo* call) { (void)chat; (void)call; }
  virtual void onCallChanged(AChat* chat, ACallInfo* call) { (void)chat; (void)call; }
  virtual void onCallRemoved(AChat* chat, ACallInfo* call) { (void)chat; (void)call; }
};

class PhoneCallPlugin : public NCPlugin {
 public:
  explicit PhoneCallPlugin(APhoneCallManager* manager);
  ~PhoneCallPlugin() override;

  void onCallAdded(AChat* chat, ACallInfo* call) override;
  void onStartCallFailed(AChat* chat, ACallInfo* call) override;
  void onCallChanged(AChat* chat, ACallInfo* call) override { onCallAdded(chat, call); }
  void onCallRemoved(AChat* chat, ACallInfo* call) override;

  // The user accepted a chat's call through the manager: the chat joins it
  // (transfer: takes it over from another device of the user).
  static void acceptChatCall(NetClient* client, const UserChatID& chat, bool transfer);

  APhoneCallManager* manager() const;

 private:
  RefObj::Ptr m_manager;
};

}  // namespace UCC::UI
