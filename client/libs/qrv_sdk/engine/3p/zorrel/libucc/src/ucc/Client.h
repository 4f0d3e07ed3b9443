// The chat protocol client's handle, its connection settings, and the
// listener through which it reports everything to its owner.
//
// Threads: the handle's operations may be called from any thread; the work
// runs on the processor given at construction, and every listener call comes
// from that one thread, one at a time. Records passed to the listener are
// valid for the duration of the call only: the listener copies what it keeps
// (taking its own reference to counted records).
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/GuestInfo.h"
#include "ucc/MessageTS.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucp/pkt/KVPacket.h"

namespace ASIO {
class Processor;
}
namespace UCP::PKT {
class CallMessage;
class ContactCmd;
class PhoneCall;
}  // namespace UCP::PKT

namespace UCC {

class BaseChat;
class ChatMessage;
class ChatNotification;
class ClientImpl;
class ConfInvite;
class ContactStatus;
class Error;
class MessageUserData;
class RosterContactInfo;
struct ProgressStatus;
struct StartRoomInfo;

// The number passed to uccStateChanged.
enum ConnectionState : uint32_t {
  Disconnected = 0,
  Connecting = 1,
  LoggingIn = 3,
  LoggedIn = 4,  // the login reply was not final: initial data still arriving
  Established = 5,
};

// The connection settings the chat object model hands to the client; copied
// whole wherever it is passed.
struct ConnectionInfo {
  std::string serverUrl;  // where to connect; its path is the upgrade's target
  bool loginFlag = false;
  std::string login;
  std::string password;
  std::string accessToken;  // sent when not empty
  std::string refreshToken;
  std::string tokenText1;
  std::string tokenText2;
  std::string tokenText3;
  uint32_t tokenLifetime = 0;
  std::string device1;  // the four device texts, each sent when not empty
  std::string device2;
  std::string device3;
  std::string device4;
  std::string tokenText4;
  uint32_t loginOptions = 0;

  // The names the object model's access-token manager reads these by.
  const std::string& tokenURL() const { return tokenText1; }
  const std::string& clientId() const { return tokenText2; }
  const std::string& clientSecret() const { return tokenText3; }
  uint32_t accessTokenExpiry() const { return tokenLifetime; }  // seconds on the server clock
  const std::string& deviceId() const { return device2; }
  const std::string& deviceName() const { return tokenText4; }
};

// How a connection is made; not part of what the object model hands over.
struct TransportSettings {
  // Opening the socket, the proxy tunnel and TLS must finish within this.
  uint32_t connectTimeoutSec = 20;
  // Without data for this long a connection fails with "IO Timeout"; a
  // keep-alive ping goes out after each idle quarter.
  uint32_t ioTimeoutSec = 240;
  // The upgrade request's fixed key: base64 of 16 bytes.
  std::string webSocketKey = "cXJ2LWNoYXQtY2xpZW50IQ==";
  // A plain (ws, http) URL carries the password and token in clear: it is
  // only used for a loopback host unless this allows it.
  bool allowPlainRemote = false;
};

// The file-storage settings of the login reply.
struct StorageInfo {
  std::string url;        // key 85
  std::string container;  // key 86
  uint32_t number = 2;
  std::string third;                // key 87
  uint32_t lifetimeSec = 31536000;  // key 88; a year when absent
};

// A group chat's data after a change.
struct RoomInfo {
  UserChatID chat;
  std::string subject;
  std::string secondText;
  uint64_t value = 0;
  MessageTS version;
};

// A member joined, was removed or left.
struct RoomEvent {
  UserChatID chat;
  MessageTS version;
  bool history = false;
  uint8_t historyMarker = 0;
  uint64_t member = 0;
  uint64_t actor = 0;
  uint64_t replaced = 0;
  uint32_t number = 0;
};

// A guest joined or left a chat.
struct GuestEvent {
  UserChatID chat;
  GuestInfo guest;
  uint64_t value = 0;
  bool history = false;
};

// A member's read mark.
struct MRSRecord {
  UserChatID chat;
  uint64_t member = 0;
  MRSInfo info;
};

// A delivery mark of a chat.
struct MDSInfo {
  UserChatID chat;
  MessageTS first;
  MessageTS second;
  std::string text69;
  std::string text70;
};

class Client : public RefObj {
 public:
  class Listener {
   public:
    using Cursor = UCP::PKT::KVPacket::Cursor;

    virtual ~Listener() = default;
    // Called once, by the client implementation's destructor.
    virtual void release();
    virtual void uccRequestStarted(uint32_t requestId);
    virtual void uccRequestFinished(uint32_t requestId);
    virtual void uccServerTime(uint64_t serverTime);
    virtual void uccStateChanged(uint32_t state) = 0;
    virtual void uccError(Error* error) = 0;
    // Logs the first text and drops the record.
    virtual void uccStorageInfo(const StorageInfo& info);
    virtual void uccUserData(uint32_t type, uint64_t version, const uint8_t* data, uint32_t length) = 0;
    virtual void uccUserDataProgress(uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccOnPersonalInvite(const PersonalInviteInfo& invite) = 0;
    virtual void uccOnSelfInfo(uint64_t value, bool flag);
    virtual void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token);
    virtual void uccOnSessionReady(uint32_t channel, uint64_t owner);
    virtual void uccOnCloseChat(uint32_t channel, uint64_t owner, uint64_t chatHigh, uint64_t chatLow);
    virtual void uccUserInfo(uint32_t channel, RosterContactInfo*& contact, uint32_t extra);
    virtual void uccRosterGroupDrop(uint32_t channel, RosterContactInfo*& contact);
    virtual void uccContactStatus(uint32_t channel, uint64_t uid, uint32_t location, ContactStatus*& status);
    virtual void uccContactOffline(uint32_t channel, uint64_t uid, uint32_t location);
    virtual void reserved19(uint32_t value);
    // True when the listener read the group's entries up to its end marker.
    virtual bool uccRosterGroupInfo(uint32_t channel, uint64_t groupId, Cursor& cursor);
    virtual void uccRosterUserInfo(uint32_t channel, uint64_t uid, Cursor& cursor);
    virtual void uccContactInfo(uint32_t channel, const UCP::PKT::ContactCmd& packet);
    virtual void uccSubscriptionUpdate(uint64_t id, uint64_t version);
    virtual void loadChatProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccStartRoomProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccRoomJoinProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccRoomKickProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccRoomLeaveProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccRoomSubjectProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccRoomUpdated(uint32_t channel, const RoomInfo& info) = 0;
    virtual void uccRoomJoined(uint32_t channel, const RoomEvent& event) = 0;
    virtual void uccRoomKick(uint32_t channel, const RoomEvent& event) = 0;
    virtual void uccChatGuestJoined(uint32_t channel, const GuestEvent& event) = 0;
    virtual void uccChatGuestLeave(uint32_t channel, const GuestEvent& event) = 0;
    virtual void uccChatMessageProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccConfInvProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccMessageUserDataProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) = 0;
    virtual void uccNotification(uint32_t channel, ChatNotification*& notification) = 0;
    virtual void uccChatMessage(uint32_t channel, ChatMessage*& message) = 0;
    virtual void uccMessageUserData(uint32_t channel, MessageUserData*& data) = 0;
    virtual void uccMRS(uint32_t channel, const MRSRecord& record) = 0;
    virtual void uccMDS(uint32_t channel, const MDSInfo& info) = 0;
    virtual void uccChatConfig(uint32_t channel, const UserChatID& chat, uint32_t bits) = 0;
    virtual void uccChatInfo(uint32_t channel, const UserChatID& chat, uint32_t kind) = 0;
    virtual void uccConfInvite(uint32_t channel, ConfInvite*& invite) = 0;
    virtual void uccOnPhoneNumberLookupResponse(const PhoneNumberLookupResponse& response) = 0;
    virtual void uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t kind, const ProgressStatus& status) = 0;
    virtual void uccRecentChatsProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status,
                                        uint32_t chatKind) = 0;
    virtual void uccRecentCalls(uint32_t channel, const UCP::PKT::CallMessage& packet);
    virtual void uccPhoneCall(uint32_t channel, const UCP::PKT::PhoneCall& packet);
  };

  // The implementation takes the listener over; the tag is sent at login
  // ("WIN_0.99.0" when empty).
  Client(ASIO::Processor& processor, Listener* listener, const std::string& tag);
  // Over an implementation made elsewhere (an in-memory stream's); takes a
  // reference of its own.
  explicit Client(ClientImpl* impl);
  // The implementation's last reference goes on the processor's thread.
  ~Client() override;

  // Posted: replaces how the next connections are made.
  void setTransportSettings(const TransportSettings& settings);
  // Posted: forgets the server time and connects with the info.
  void setConnectionInfo(const ConnectionInfo& info);
  // Posted: a Bye when connected, else the socket closes at once.
  void close();
  // Posted: the user-data table's entry for the type becomes version 0.
  void requestUserData(uint32_t type);
  // Posted: the own presence takes the kind and text; sent when established.
  void setStatus(uint32_t kind, const std::string& text);

  // Sends a SessionAttr with the text (key 37) on channel 0.
  void setSessionAttr(const std::string& text);
  // A LookupRequest of kind 1; the answer comes through
  // uccOnPhoneNumberLookupResponse.
  void lookupPhoneNumber(const std::string& number);
  // A read mark of a chat on the channel.
  void sendMRS(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, MessageTS readUpTo);
  // Subscribes to a user's profile (ObjectInfo 1/2), and ends it (1/4), on
  // the persona's channel.
  void requestObjectInfo(uint64_t uid, uint64_t value, uint64_t persona);
  void releaseObjectInfo(uint32_t uidLow, uint32_t uidHigh, uint64_t persona);

  // Requests: each returns the cookie that its progress reports carry.
  uint32_t loadChat(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, uint64_t value);
  uint32_t startRoom(uint32_t channel, const StartRoomInfo& room);
  // History kind 1; newer when above 0.
  uint32_t requestHistory(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, MessageTS from, uint32_t count,
                          int32_t newer);
  // History kind 2; chatKind 0 lists every kind.
  uint32_t requestRecentChats(uint32_t channel, MessageTS from, uint32_t count, uint32_t chatKind);
  // History kind 3; a zero chat id asks for every chat of the channel.
  uint32_t requestSync(uint32_t channel, MessageTS from, uint64_t chatHigh, uint64_t chatLow);
  // History kind 4 on channel 0.
  uint32_t requestFlushTime();
  // History kind 5, on the channel of the chat's owner.
  uint32_t requestDropChat(const UserChatID& chat, uint64_t value, bool flag);
  // History kind 6 on channel 0.
  uint32_t searchMessages(uint64_t chatHigh, uint64_t chatLow, const std::string& text, const std::string& text59,
                          const std::string& text16, MessageTS from, uint32_t count);
  uint32_t setUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length);

  // A new handle (PrivateChat or GroupChat by the id's kind) owned by the
  // caller, or null when the chat is not held.
  BaseChat* getChat(const UserChatID& chat) const;
  // The chat is forgotten (its tag becomes -1).
  void dropChat(const UserChatID& chat);

  uint64_t getServerTime() const;
  // The server time of the current login; any thread.
  uint64_t loginTime() const;
  // The own contact; the caller takes a reference to keep it.
  RefObj::Ptr getMyContact() const;
  // Read under the lock: callable from any thread.
  uint64_t getMyUID() const;
  // Logged as not supported.
  void sendPersonalInvite(const PersonalInviteInfo& invite);

  ClientImpl* impl() const { return m_impl; }

 private:
  ClientImpl* m_impl;
};

}  // namespace UCC
