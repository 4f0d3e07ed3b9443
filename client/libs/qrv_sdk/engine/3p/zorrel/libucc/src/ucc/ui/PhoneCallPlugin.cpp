/*
 * Turns call events of a chat into calls on the phone-call manager, which run later on the loop of
 * the chat's client. What a posted step needs is copied out of the chat and the call first, since
 * both come as raw pointers that the step could outlive. acceptChatCall works towards the chat
 * instead: it posts to the client, finds or gets the chat, joins or transfers its call and then
 * tells the client's plugin about the change.
 */
#include "ucc/ui/PhoneCallPlugin.h"

#include <string>
#include <utility>

#include "common/Logger.h"
#include "ucc/CallState.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/ChatProfile.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/PhoneCallRecords.h"
#include "ucc/ui/UserProfile.h"

namespace UCC::UI {

namespace {

// Runs op with the manager on the chat client's loop, later.
void postToManager(NetClient* client, APhoneCallManager* manager, std::function<void(APhoneCallManager&)> op) {
  if (!client || !manager)
    return;
  // The two references keep client and manager alive until the closure has run.
  client->post(0, [hold = RefObj::Ptr(client), keep = RefObj::Ptr(manager), op = std::move(op)] {
    op(*keep.as<APhoneCallManager>());
  });
}

}  // namespace

PhoneCallPlugin::PhoneCallPlugin(APhoneCallManager* manager) : m_manager(manager) {}

PhoneCallPlugin::~PhoneCallPlugin() = default;

APhoneCallManager* PhoneCallPlugin::manager() const { return m_manager.as<APhoneCallManager>(); }

void PhoneCallPlugin::onCallAdded(AChat* chat, ACallInfo* call) {
  const ConfInvite& invite = call->invite();
  const uint32_t state = call->ownState;
  // The user is in the call here, or (the user's call state on the call's
  // message) on another device.
  const bool joined = state == CallJoined || call->mudState == CallJoined;
  // An invite from someone else with both states 0 gives 2. An own invite gives 3 even with both
  // states 0, and so does a call already joined on another device.
  const uint32_t kind = (!invite.own && state == 0 && call->mudState == 0) ? 2 : 3;

  PhoneCallRecord record;
  record.key48 = invite.own ? 2 : 1;  // direction in the low four bits
  if (APersona* persona = chat->persona()) {
    if (AUser* me = persona->me()) {
      UserProfile profile(me->info());
      if (!profile.phoneNumbers.empty())
        record.key120 = profile.phoneNumbers.front().e164;
      record.key140 = me->displayName();
    }
  }
  record.key131 = "chat:" + chat->id().storedForm();
  record.key134 = chat->profile().title;
  // For a call of another type the cast gives null, and key135 to key138 stay empty.
  if (auto* tcc = dynamic_cast<TCCCallInfo*>(call)) {
    record.key135 = tcc->confSBC;
    record.key136 = tcc->confDID;
    record.key137 = tcc->accessCode;
    record.key138 = tcc->pin;
  }
  RefObj::Ptr info = RefObj::Ptr::adopt(new PhoneCallInfo(invite.callId, record, chat->id().owner));
  // A call joined only on another device goes out with here false and joined true.
  postToManager(chat->client(), manager(), [info, kind, here = state == CallJoined, joined](APhoneCallManager& m) {
    m.onChatCallInfo(info.as<PhoneCallInfo>(), kind, here, joined);
  });
}

void PhoneCallPlugin::onStartCallFailed(AChat* chat, ACallInfo* call) {
  (void)call;
  postToManager(chat->client(), manager(), [id = chat->id()](APhoneCallManager& m) { m.onStartChatCallFailed(id); });
}

void PhoneCallPlugin::onCallRemoved(AChat* chat, ACallInfo* call) {
  postToManager(chat->client(), manager(), [id = call->callId()](APhoneCallManager& m) { m.closeCall(id); });
}

void PhoneCallPlugin::acceptChatCall(NetClient* client, const UserChatID& chat, bool transfer) {
  if (!client)
    return;
  client->post(0, [hold = RefObj::Ptr(client), chat, transfer] {
    auto* n = hold.as<NetClient>();
    // Looked up inside the closure, as the UI client may have gone between the post and this run.
    AClient* root = n->uiClient();
    if (!root)
      return;
    AChat* target = root->findChat(chat);
    if (!target)
      target = root->getChat(chat);
    if (!target) {
      LOG_PNC("UCC::UI:: fail get chat %c:%llX:%llX@%llu for accept call", INFO_CHAT_ARGS(chat));
      return;
    }
    if (transfer)
      target->transferCall();
    else
      target->setCallState(CallJoined);
    // The current call is fetched after the state change above; without a plugin or a current call
    // nothing is reported.
    if (NCPlugin* plugin = n->plugin())
      if (ACallInfo* call = target->currentCall())
        plugin->onCallChanged(target, call);
  });
}

}  // namespace UCC::UI
