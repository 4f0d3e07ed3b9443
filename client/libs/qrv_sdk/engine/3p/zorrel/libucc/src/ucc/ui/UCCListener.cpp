#include "ucc/ui/UCCListener.h"

#include "common/Clock.h"
#include "common/Logger.h"
#include "ucc/Error.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

UCCListener::UCCListener(NetClient* client) : m_client(client) {}

bool UCCListener::gate() const { return client()->isClientAlive(0); }

void UCCListener::unhandled(const char* callback) const {
  if (gate())
    LOG_DBG("UCC::Listener::%s not handled", callback);
}

void UCCListener::uccRequestStarted(uint32_t requestId) {
  LOG_EVT("UCC::Listener::uccRequestStarted(%u)", requestId);
  if (!gate())
    return;
  RefObj::Ptr hold = m_client;
  client()->post(0, [hold] { hold.as<NetClient>()->ui_onIO(true); });
}

void UCCListener::uccRequestFinished(uint32_t requestId) {
  LOG_EVT("UCC::Listener::uccRequestFinished(%u)", requestId);
  if (!gate())
    return;
  // Queued once more on the worker, so what the answer already queued there
  // reaches the chat loop before the count drops.
  RefObj::Ptr hold = m_client;
  client()->postIO([hold] {
    auto* net = hold.as<NetClient>();
    if (!net->isClientAlive(0))
      return;
    net->post(0, [hold] { hold.as<NetClient>()->ui_onIO(false); });
  });
}

void UCCListener::uccServerTime(uint64_t serverTime) {
  LOG_EVT("UCC::Listener::uccServerTime(%llu)", static_cast<unsigned long long>(serverTime));
  if (!gate())
    return;
  client()->io_onServerTime(static_cast<uint32_t>(serverTime), static_cast<uint32_t>(serverTime >> 32),
                            static_cast<uint32_t>(Utils::getUptimeMs()));
}

void UCCListener::uccStateChanged(uint32_t state) {
  LOG_EVT("UCC::Listener::uccStateChanged(%u)", state);
  if (!gate())
    return;
  client()->io_onStateChanged(state);
}

void UCCListener::uccError(Error* error) {
  LOG_EVT("UCC::Listener::uccError(%i, %s)", static_cast<int>(error->code), error->message.c_str());
  if (!gate())
    return;
  client()->io_onError(error);
}

void UCCListener::uccStorageInfo(const StorageInfo&) { unhandled("uccStorageInfo"); }
void UCCListener::uccUserData(uint32_t, uint64_t, const uint8_t*, uint32_t) { unhandled("uccUserData"); }
void UCCListener::uccUserDataProgress(uint32_t, const ProgressStatus&) { unhandled("uccUserDataProgress"); }
void UCCListener::uccOnPersonalInvite(const PersonalInviteInfo&) { unhandled("uccOnPersonalInvite"); }
void UCCListener::uccOnSelfInfo(uint64_t, bool) { unhandled("uccOnSelfInfo"); }
void UCCListener::uccOnSubChannelReady(uint32_t, uint64_t, const std::string&) { unhandled("uccOnSubChannelReady"); }
void UCCListener::uccOnSessionReady(uint32_t, uint64_t) { unhandled("uccOnSessionReady"); }
void UCCListener::uccOnCloseChat(uint32_t, uint64_t, uint64_t, uint64_t) { unhandled("uccOnCloseChat"); }
void UCCListener::uccUserInfo(uint32_t, RosterContactInfo*&, uint32_t) { unhandled("uccUserInfo"); }
void UCCListener::uccRosterGroupDrop(uint32_t, RosterContactInfo*&) { unhandled("uccRosterGroupDrop"); }
void UCCListener::uccContactStatus(uint32_t, uint64_t, uint32_t, ContactStatus*&) { unhandled("uccContactStatus"); }
void UCCListener::uccContactOffline(uint32_t, uint64_t, uint32_t) { unhandled("uccContactOffline"); }
bool UCCListener::uccRosterGroupInfo(uint32_t, uint64_t, Cursor&) {
  unhandled("uccRosterGroupInfo");
  return false;
}
void UCCListener::uccRosterUserInfo(uint32_t, uint64_t, Cursor&) { unhandled("uccRosterUserInfo"); }
void UCCListener::uccContactInfo(uint32_t, const UCP::PKT::ContactCmd&) { unhandled("uccContactInfo"); }
void UCCListener::uccSubscriptionUpdate(uint64_t, uint64_t) { unhandled("uccSubscriptionUpdate"); }
void UCCListener::loadChatProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("loadChatProgress"); }
void UCCListener::uccStartRoomProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("uccStartRoomProgress"); }
void UCCListener::uccRoomJoinProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("uccRoomJoinProgress"); }
void UCCListener::uccRoomKickProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("uccRoomKickProgress"); }
void UCCListener::uccRoomLeaveProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("uccRoomLeaveProgress"); }
void UCCListener::uccRoomSubjectProgress(uint32_t, uint32_t, const ProgressStatus&) {
  unhandled("uccRoomSubjectProgress");
}
void UCCListener::uccRoomUpdated(uint32_t, const RoomInfo&) { unhandled("uccRoomUpdated"); }
void UCCListener::uccRoomJoined(uint32_t, const RoomEvent&) { unhandled("uccRoomJoined"); }
void UCCListener::uccRoomKick(uint32_t, const RoomEvent&) { unhandled("uccRoomKick"); }
void UCCListener::uccChatGuestJoined(uint32_t, const GuestEvent&) { unhandled("uccChatGuestJoined"); }
void UCCListener::uccChatGuestLeave(uint32_t, const GuestEvent&) { unhandled("uccChatGuestLeave"); }
void UCCListener::uccChatMessageProgress(uint32_t, uint32_t, const ProgressStatus&) {
  unhandled("uccChatMessageProgress");
}
void UCCListener::uccConfInvProgress(uint32_t, uint32_t, const ProgressStatus&) { unhandled("uccConfInvProgress"); }
void UCCListener::uccMessageUserDataProgress(uint32_t, uint32_t, const ProgressStatus&) {
  unhandled("uccMessageUserDataProgress");
}
void UCCListener::uccNotification(uint32_t, ChatNotification*&) { unhandled("uccNotification"); }
void UCCListener::uccChatMessage(uint32_t, ChatMessage*&) { unhandled("uccChatMessage"); }
void UCCListener::uccMessageUserData(uint32_t, MessageUserData*&) { unhandled("uccMessageUserData"); }
void UCCListener::uccMRS(uint32_t, const MRSRecord&) { unhandled("uccMRS"); }
void UCCListener::uccMDS(uint32_t, const MDSInfo&) { unhandled("uccMDS"); }
void UCCListener::uccChatConfig(uint32_t, const UserChatID&, uint32_t) { unhandled("uccChatConfig"); }
void UCCListener::uccChatInfo(uint32_t, const UserChatID&, uint32_t) { unhandled("uccChatInfo"); }
void UCCListener::uccConfInvite(uint32_t, ConfInvite*&) { unhandled("uccConfInvite"); }
void UCCListener::uccOnPhoneNumberLookupResponse(const PhoneNumberLookupResponse&) {
  unhandled("uccOnPhoneNumberLookupResponse");
}
void UCCListener::uccHistoryProgress(uint32_t, uint32_t, uint32_t, const ProgressStatus&) {
  unhandled("uccHistoryProgress");
}
void UCCListener::uccRecentChatsProgress(uint32_t, uint32_t, const ProgressStatus&, uint32_t) {
  unhandled("uccRecentChatsProgress");
}
void UCCListener::uccRecentCalls(uint32_t, const UCP::PKT::CallMessage&) { unhandled("uccRecentCalls"); }
void UCCListener::uccPhoneCall(uint32_t, const UCP::PKT::PhoneCall&) { unhandled("uccPhoneCall"); }

}  // namespace UCC::UI
