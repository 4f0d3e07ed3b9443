// The resolve request of a persona's resolver: the information of every
// pending user and chat in one request, and the reading of its reply into
// chat and user records.
//
// Threads: built, sent and answered on the network worker.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/BaseRequest.h"
#include "ucc/UserChatID.h"
#include "ucp/pkt/KVPacket.h"

namespace UCC::UI {

struct ChatInfoData;
struct ResolveUserRecord;
class DefaultResolver;
class NetClient;
class Resolver;

// Items of a resolve request, each ended by a group end. A chat of another
// account than the main one carries that account's channel (key 0x52)
// when it has a non-zero one.
void appendResolveUser(UCP::PKT::KVPacket& packet, uint64_t uid);
void appendResolveChat(UCP::PKT::KVPacket& packet, const UserChatID& chat, uint32_t ownerChannel);

// A chat record from its key-0x16 entry up to and including its end
// marker, or to the end of the entries. The owner is the record's key 0x53,
// else defaultOwner; guests are taken from the resolver (when given). The
// last activity is returned in la. False when the chat id is null.
bool readResolveChatRecord(UCP::PKT::KVPacket::Cursor& c, uint64_t defaultOwner, Resolver* r, ChatInfoData& out,
                           uint64_t& la);
// A user record from its key-0x41 entry up to and including its end marker,
// or to the end of the entries.
void readResolveUserRecord(UCP::PKT::KVPacket::Cursor& c, ResolveUserRecord& out);

// The records of a reply's entries applied to the resolver's chats and
// users (those it does not hold are logged and dropped).
void applyResolveEntries(Resolver& r, UCP::PKT::KVPacket::Cursor c, uint64_t defaultOwner);
// An Ok reply of request `requestId`: applied to the resolver's chats and
// users only while the resolver waits for that request and the network
// client still has its client root; then the resolver hears that its
// resolve is done. False when ignored.
bool applyResolveReply(NetClient* net, DefaultResolver& r, uint32_t requestId, const UCP::PKT::KVPacket& ok,
                       uint64_t defaultOwner);
// A failed request, with the same checks: the resolver hears of it.
bool failResolve(NetClient* net, DefaultResolver& r, uint32_t requestId, uint32_t code, const std::string& text);

// A request of the object model, sent with the network client's protocol
// client; holds the network client.
class UCCRequest : public BaseRequest {
 public:
  UCCRequest(const char* name, NetClient& net, ClientImpl& client, UCP::PKT::BasePacket* packet);
  ~UCCRequest() override;

 protected:
  RefObj::Ptr m_net;
};

class UCPResolveRequest : public UCCRequest {
 public:
  UCPResolveRequest(NetClient& net, ClientImpl& client, DefaultResolver& resolver);
  ~UCPResolveRequest() override;

  void addUser(uint64_t uid);
  void addChat(const UserChatID& chat);

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus& status) override;

 private:
  RefObj::Ptr m_resolver;
};

}  // namespace UCC::UI
