// The resolver tasks that do not concern one chat: a roster group's card,
// a contacts response, a request's progress report and a recent-calls
// record; and the handling of recent-chats progress.
//
// Threads: construction, requestObjects, isReady and exec on the network
// worker; ui_exec on the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/ResolvTask.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {
class CallMessage;
class ContactCmd;
}

namespace UCC::UI {

class AUserInfo;
class ContactInfo;

// A roster group's entries at the cursor, up to its end marker (left for
// the caller): an owner entry (key 83) first, when there is one, then the
// group's card. Answers the owner, 0 without one. A malformed entry throws
// the reader's exception.
uint64_t readRosterGroup(UCP::PKT::KVPacket::Cursor& c, ContactInfo& card);

class GroupInfoTask : public ResolvTask {
 public:
  // Holds a reference to the card.
  GroupInfoTask(uint64_t groupId, uint64_t owner, ContactInfo* info);
  bool isReady(Resolver&) override { return true; }
  // Stores the group in the resolver, then posts the UI step.
  void exec(NetClient& client, Resolver& r) override;
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override { return "GroupInfo"; }

  uint64_t groupId() const { return m_groupId; }
  uint64_t owner() const { return m_owner; }
  ContactInfo* info() const { return m_info.as<ContactInfo>(); }

 private:
  uint64_t m_groupId;
  uint64_t m_owner;
  RefObj::Ptr m_info;
};

// A contacts response: contacts, removals, the full-list mark, a version.
class ContactInfoTask : public ResolvTask {
 public:
  // The two client values serve a second UI client; none is attached.
  ContactInfoTask(uint32_t persona, uint32_t clientToken, bool bothClients);
  // The response's entries; unknown keys are logged and skipped. A
  // malformed entry throws the reader's exception.
  void read(const UCP::PKT::KVPacket& packet, bool final);
  void requestObjects(Resolver& r) override;
  bool isReady(Resolver& r) override;
  // To the persona's contacts list, when it keeps one: a full sync's
  // start, the removals, the contacts, and at the final packet the sync's
  // end with the version.
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override { return "ContactInfoTask"; }

  const std::vector<RefObj::Ptr>& contacts() const { return m_contacts; }
  const std::vector<uint64_t>& removedIds() const { return m_removedIds; }
  bool fullList() const { return m_fullList; }
  bool final() const { return m_final; }
  uint64_t version() const { return m_version; }

 private:
  std::vector<RefObj::Ptr> m_contacts;  // ContactInfo
  std::vector<uint64_t> m_removedIds;
  bool m_fullList = false;
  bool m_final = false;
  uint64_t m_version = 0;
  uint32_t m_clientToken;
  bool m_bothClients;
  std::vector<AUserInfo*> m_waiting;  // held by the resolver
};

// Delivers a request's progress report to its tracker on the chat loop.
class RequestTrackerTask : public ResolvTask {
 public:
  RequestTrackerTask(uint32_t requestId, const ProgressStatus& status);
  bool isReady(Resolver&) override { return true; }
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override;

  uint32_t requestId() const { return m_requestId; }
  const ProgressStatus& status() const { return m_status; }

 protected:
  ~RequestTrackerTask() override;

 private:
  uint32_t m_requestId;
  ProgressStatus m_status;
};

// A page of recent calls, a page of one peer's calls, or one live call
// record, for the call history of the persona of the packet's channel.
class RecentCallsTask : public ResolvTask {
 public:
  static constexpr uint8_t kGroupAnswer = 0x1;
  static constexpr uint8_t kPageComplete = 0x2;
  static constexpr uint8_t kSyncAnswer = 0x4;

  // An answer (kind 3 or 4): its fixed part and every record; other entries
  // are logged and skipped. A malformed record throws the reader's exception.
  void readAnswer(const UCP::PKT::CallMessage& packet, uint64_t personaId);
  // A live record: the one record of the packet's entries.
  void readLive(const UCP::PKT::CallMessage& packet, uint64_t personaId);

  // The users of the records' peers, but for none and phone numbers.
  void requestObjects(Resolver& r) override;
  bool isReady(Resolver& r) override;
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override { return "RecentCallsTask"; }

  std::vector<CallPeerInfo> items;
  uint64_t lastTs = 0;
  uint32_t count = 0;
  uint8_t flags = 0;
  uint64_t groupId = 0;
  bool groupKind = false;
  uint64_t personaId = 0;

 private:
  std::vector<uint64_t> m_waiting;
};

// One report of a recent-chats request: a final one completes its tracker,
// any other names one recent chat, whose information is made or touched.
void onRecentChatsProgress(uint32_t channel, uint32_t requestId, const ProgressStatus& status, NetClient& client);

}  // namespace UCC::UI
