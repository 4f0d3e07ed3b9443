// The object model's listener of the protocol client. Every callback passes
// the gate first: once the network client is closed it does nothing more.
// Each callback then becomes a task of its persona's resolver, a call
// posted to the chat client's loop (which checks the gate again), or an
// immediate update of the network side's informations. A reader's
// exception leaves the callback before anything was queued or posted and
// reaches the protocol client's packet handling.
//
// Threads: the network worker (the protocol client calls it there). Owned
// by the protocol client; holds a reference to its network client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/RefObj.h"
#include "ucc/Client.h"

namespace UCC::UI {

class AClient;
class NetClient;

class UCCListener : public Client::Listener {
 public:
  explicit UCCListener(NetClient* client);

  void uccRequestStarted(uint32_t requestId) override;
  void uccRequestFinished(uint32_t requestId) override;
  void uccServerTime(uint64_t serverTime) override;
  void uccStateChanged(uint32_t state) override;
  void uccError(Error* error) override;
  void uccStorageInfo(const StorageInfo& info) override;
  void uccUserData(uint32_t type, uint64_t version, const uint8_t* data, uint32_t length) override;
  void uccUserDataProgress(uint32_t cookie, const ProgressStatus& status) override;
  void uccOnPersonalInvite(const PersonalInviteInfo& invite) override;
  void uccOnSelfInfo(uint64_t value, bool flag) override;
  void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) override;
  void uccOnSessionReady(uint32_t channel, uint64_t owner) override;
  void uccOnCloseChat(uint32_t channel, uint64_t owner, uint64_t chatHigh, uint64_t chatLow) override;
  void uccUserInfo(uint32_t channel, RosterContactInfo*& contact, uint32_t extra) override;
  void uccRosterGroupDrop(uint32_t channel, RosterContactInfo*& contact) override;
  void uccContactStatus(uint32_t channel, uint64_t uid, uint32_t location, ContactStatus*& status) override;
  void uccContactOffline(uint32_t channel, uint64_t uid, uint32_t location) override;
  bool uccRosterGroupInfo(uint32_t channel, uint64_t groupId, Cursor& cursor) override;
  void uccRosterUserInfo(uint32_t channel, uint64_t uid, Cursor& cursor) override;
  void uccContactInfo(uint32_t channel, const UCP::PKT::ContactCmd& packet) override;
  void uccSubscriptionUpdate(uint64_t id, uint64_t version) override;
  void loadChatProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccStartRoomProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccRoomJoinProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccRoomKickProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccRoomLeaveProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccRoomSubjectProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccRoomUpdated(uint32_t channel, const RoomInfo& info) override;
  void uccRoomJoined(uint32_t channel, const RoomEvent& event) override;
  void uccRoomKick(uint32_t channel, const RoomEvent& event) override;
  void uccChatGuestJoined(uint32_t channel, const GuestEvent& event) override;
  void uccChatGuestLeave(uint32_t channel, const GuestEvent& event) override;
  void uccChatMessageProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccConfInvProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccMessageUserDataProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) override;
  void uccNotification(uint32_t channel, ChatNotification*& notification) override;
  void uccChatMessage(uint32_t channel, ChatMessage*& message) override;
  void uccMessageUserData(uint32_t channel, MessageUserData*& data) override;
  void uccMRS(uint32_t channel, const MRSRecord& record) override;
  void uccMDS(uint32_t channel, const MDSInfo& info) override;
  void uccChatConfig(uint32_t channel, const UserChatID& chat, uint32_t bits) override;
  void uccChatInfo(uint32_t channel, const UserChatID& chat, uint32_t kind) override;
  void uccConfInvite(uint32_t channel, ConfInvite*& invite) override;
  void uccOnPhoneNumberLookupResponse(const PhoneNumberLookupResponse& response) override;
  void uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t kind, const ProgressStatus& status) override;
  void uccRecentChatsProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status,
                              uint32_t chatKind) override;
  void uccRecentCalls(uint32_t channel, const UCP::PKT::CallMessage& packet) override;
  void uccPhoneCall(uint32_t channel, const UCP::PKT::PhoneCall& packet) override;

 private:
  // False once the network client is closed: the callback stops there.
  bool gate() const;
  // Runs fn on the chat client's loop while the client root is attached.
  void postUI(std::function<void(AClient&)> fn);
  NetClient* client() const { return m_client.as<NetClient>(); }

  RefObj::Ptr m_client;
};

}  // namespace UCC::UI
