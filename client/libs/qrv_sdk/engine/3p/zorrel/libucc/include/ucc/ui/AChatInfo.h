// What the object model knows about one chat, whether or not a chat object
// exists for it yet: id and type, the server's version, three flag words,
// UUID, profile, members with their read states, guests, the own read
// state, the last activity and the last number used for calls. Late or
// repeated input never moves it backwards: each kind of change is guarded
// by a version or a time stamp, and a refusal answers false.
//
// Threads: the resolver's master on the network worker only; the chat
// object keeps a clone on the chat client's loop. Results reach the loop
// only as posted calls holding their own reference to the network client
// and a copy of the chat id. No lock is taken.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/RefObj.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AObjectInfo.h"
#include "ucc/ui/ChatProfile.h"

namespace UCC {
class BaseChat;
struct ChatSnapshot;
}  // namespace UCC

namespace UCC::UI {

class AGuestInfo;

// A read state's order: the larger mark is newer; with equal marks, the
// smaller time stamp. Answers <0, 0 or >0 as a is older, equal or newer.
int compareMRS(const MRSInfo& a, const MRSInfo& b);

// The chat-information record: what a resolve reply carries.
struct ChatInfoData {
  UserChatID id;
  uint64_t version = 0;
  uint32_t type = 0;
  uint32_t subType = 0;
  uint32_t userFlags = 0;
  uint32_t globalFlags = 0;  // bit 0: on demand
  uint32_t appFlags = 0;     // bit 0: favourite
  std::string uuid;
  ChatProfile profile;
  uint64_t hubId = 0;
  std::map<uint64_t, MRSInfo> members;
  std::map<uint64_t, RefObj::Ptr> guests;  // AGuestInfo
  MRSInfo mrs;  // the own user's
  uint64_t lastUsedNumber = 0;
  bool lastUsedNumberOtt = false;
};

// A member's read-state notification.
struct MRSNotification {
  uint64_t user = 0;
  MRSInfo mrs;
};

class AChatInfo : public AObjectInfo, public ChatInfoData {
 public:
  static constexpr uint32_t kOnDemand = 0x1;  // globalFlags
  static constexpr uint32_t kFavorite = 0x1;  // appFlags

  AChatInfo(const UserChatID& id, uint32_t type);

  // Each false, logged, when refused (see the version rule in the .cpp).
  bool addMember(uint64_t user, uint64_t version, bool force);
  bool delMember(uint64_t user, uint64_t version);
  bool setTitle(const std::string& title, const std::string& appMeta, uint64_t version);

  // Takes one reference; a guest id already present keeps its entry. The
  // resolver's and the chat's entry points differ only in their log line.
  void addGuest(AGuestInfo* guest);
  void addGuestFromChat(AGuestInfo* guest);
  bool delGuest(uint64_t guestId);
  AGuestInfo* findGuest(uint64_t guestId) const;
  // Removes the entry and passes its reference to the caller.
  AGuestInfo* takeGuest(uint64_t guestId);

  void getMemberIds(std::set<uint64_t>& out) const;
  bool areMembersResolved(Resolver& r) const;
  bool areGuestsResolved() const;
  void requestMembers(Resolver& r) const;

  // A newer last activity; with syncUI and a resolved chat it is also
  // posted to the chat's list. False for one not newer.
  bool touch(uint64_t la, bool syncUI, NetClient* nc);
  void markRemoved() { flags |= kRemoved; }
  void onRemoveConfirmed(NetClient* nc);
  static void postDropChat(NetClient* nc, const UserChatID& id);

  // The protocol client's chat: copied under its lock, then applied. True
  // when changed and resolved (the UI must be updated).
  bool syncWithUCCChat(const BaseChat& chat, Resolver& r);
  bool syncWithSnapshot(const ChatSnapshot& chat, Resolver& r);
  // A resolve reply; info is consumed. Answers the final touch.
  bool updateFromInfo(ChatInfoData& info, Resolver& r, uint64_t la);
  void onMRS(const MRSNotification& n, Resolver& r);

  void setUserFlags(uint32_t userFlags, Resolver* r);
  void setFavorite(bool on, Resolver& r);
  bool clearOnDemand();
  bool setLastUsedNumber(uint64_t number, bool ott);
  // A resolved chat goes back to resolution: true when it was resolved.
  bool invalidate();

  bool removed() const { return (flags & kRemoved) != 0; }
  bool loaded() const { return (flags & kLoaded) != 0; }

  bool needsInfo() const override { return !loaded(); }
  void updateResolved(Resolver& r) override;
  AObjectInfo* clone() override;
  // Hands the copy to the chats list of its chat; PNC when there is none.
  void applyToUI(NetClient& client, uint64_t personaId) override;
  virtual void print(std::string& out) const;
  virtual void dump(std::string& out) const;

  // Links of the resolver's list of chats waiting for resolution.
  AChatInfo* prev = nullptr;
  AChatInfo* next = nullptr;
  uint64_t la = 0;  // last activity; never decreases

 protected:
  AChatInfo(const AChatInfo& other);
  ~AChatInfo() override;

 private:
  void addGuestEntry(AGuestInfo* guest, bool fromChat);
};

}  // namespace UCC::UI
