// A persona's call history: the most recent calls, one group per peer with
// that peer's calls, paged from the chat server, brought up to date after a
// reconnection, and every change told to the subclass through its hooks.
// The application's persona that keeps a call history supplies the
// subclass.
//
// Threads: the history, its groups and the hooks on the chat client's loop;
// the requests it starts go out through the network client's worker.
// Reference counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/RefObj.h"
#include "ucp/pkt/KVPacket.h"

namespace UCC::UI {

class CntUserPriorityManager;
class NetClient;

// One call record as the chat server sends it.
struct CallPeerInfo {
  uint64_t peerId = 0;
  bool groupKind = false;
  std::string text78;
  uint64_t peerUserId = 0;
  std::string peerText03, peerText62, peerText63, peerText5B, peerText61;
  uint64_t ts = 0;
  uint64_t value7B = 0;
  uint32_t value7A = 0;
  uint32_t value7C = 0;
  uint32_t value7D = 0;
  uint32_t value7F = 0;
  int64_t value8E = 0;

  // Reads from the record's opening entry (stepped into) or its first
  // entry up to its closing entry, which is consumed only when asked for.
  // Unknown keys are logged and skipped; a value of the wrong type throws
  // the reader's exception.
  void readFrom(UCP::PKT::KVPacket::Cursor& c, bool consumeEnd);
};

// (peerId, groupKind).
using CallGroupKey = std::pair<uint64_t, bool>;

// A phone number rather than a user: the top byte of the id is 0x01.
inline bool isPhoneNumberId(uint64_t id) { return (id >> 56) == 0x01; }

// One call of the history, as the subclass makes it.
class ACallHistoryEntry : public RefObj {
 public:
  explicit ACallHistoryEntry(const CallPeerInfo& info) : data(info) {}
  CallGroupKey key() const { return {data.peerId, data.groupKind}; }

  CallPeerInfo data;
};

// A peer's calls, newest first, no two with one stamp. Its data are those
// of its newest call.
class ACallHistoryGroup : public ACallHistoryEntry {
 public:
  explicit ACallHistoryGroup(const CallPeerInfo& info) : ACallHistoryEntry(info) {}

  const std::vector<RefObj::Ptr>& items() const { return m_items; }
  uint64_t ts() const { return data.ts; }
  uint64_t lastTs = 0;     // the oldest call loaded so far
  uint32_t loadCount = 0;  // calls asked for by the page in flight
  bool allLoaded = false;

 private:
  friend class ACallHistory;
  // Refused when a call with the same stamp is there.
  bool insert(ACallHistoryEntry* item);
  // Takes the record's data, keeping its own stamp and key, when the
  // record is newer; answers whether it was.
  bool takeWhenNewer(const CallPeerInfo& info);

  std::vector<RefObj::Ptr> m_items;
};

class RecentCallsTask;

class ACallHistory : public RefObj {
 public:
  static constexpr uint8_t kReady = 0x1;
  static constexpr uint8_t kAllLoaded = 0x2;
  static constexpr uint8_t kSyncing = 0x4;
  static constexpr uint32_t kGroupPage = 20;
  static constexpr uint32_t kNoChannel = 0xFFFFFFFFu;

  // The client sends the requests (none sent without one); the manager
  // hears of calls (may be null).
  ACallHistory(NetClient* client, CntUserPriorityManager* priorities, uint64_t personaId);

  // The persona became ready on the channel: a known sync time asks for
  // the changes since, then paging goes on.
  void init(uint32_t channel);
  // The persona lost its channel.
  void stop();
  // Sends the pages wanted, unless a sync runs or the persona is not ready.
  void continueLoading();
  // Ignored while a sync runs.
  void setSyncTime(uint64_t ts);
  void setPersonaId(uint64_t id) { m_personaId = id; }
  // The number of calls the next page of recent calls asks for.
  void setLoadCount(uint32_t count) { m_loadCount = count; }

  // An answer or a live record, on the chat client's loop.
  void apply(const RecentCallsTask& task);

  ACallHistoryGroup* findGroup(const CallGroupKey& key) const;
  const std::vector<RefObj::Ptr>& groupsByTime() const { return m_groupsByTime; }
  size_t groupCount() const { return m_groups.size(); }
  uint8_t flags() const { return m_flags; }
  uint32_t loadCount() const { return m_loadCount; }
  uint64_t lastTs() const { return m_lastTs; }
  uint64_t syncTime() const { return m_syncTime; }
  int pendingSync() const { return m_pendingSync; }
  uint32_t channel() const { return m_channel; }
  uint64_t personaId() const { return m_personaId; }

 protected:
  ~ACallHistory() override;

  virtual ACallHistoryGroup* createGroup(const CallPeerInfo& info) = 0;
  virtual ACallHistoryEntry* createItem(const CallPeerInfo& info) = 0;
  virtual void onGroupAdded(ACallHistoryGroup* group, ACallHistoryEntry* item) = 0;
  virtual void onItemAdded(ACallHistoryGroup* group, ACallHistoryEntry* item, bool newest) = 0;
  virtual void onLoaded(uint32_t count, uint64_t lastTs) = 0;
  virtual void onGroupLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t lastTs) = 0;

 private:
  struct KeyLess {
    bool operator()(const CallGroupKey& a, const CallGroupKey& b) const {
      if (a.first != b.first)
        return a.first < b.first;
      return a.second < b.second;
    }
  };

  void add(const CallPeerInfo& info, bool sync);
  void addToGroup(ACallHistoryGroup* group, const CallPeerInfo& info);
  void loaded(uint32_t count, uint64_t ts);
  void groupLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t ts);
  void syncAnswered();
  void reportCall(const ACallHistoryEntry& item);
  // Places the group by a newer stamp of its own; answers false when the
  // order holds no group at that stamp.
  bool insertByTime(ACallHistoryGroup* group);
  void moveGroup(ACallHistoryGroup* group, uint64_t ts);
  void sendRecent(uint64_t ts, uint32_t count);
  void sendGroup(const CallGroupKey& key, uint64_t ts, uint32_t count);

  RefObj::Ptr m_client;
  RefObj::Ptr m_priorities;
  uint32_t m_loadCount = 0;
  std::map<CallGroupKey, RefObj::Ptr, KeyLess> m_groups;
  std::vector<RefObj::Ptr> m_groupsByTime;
  uint64_t m_lastTs = 0;
  uint64_t m_syncTime = 0;
  uint8_t m_flags = 0;
  int m_pendingSync = 0;
  uint32_t m_channel = kNoChannel;
  uint64_t m_personaId;
};

}  // namespace UCC::UI
