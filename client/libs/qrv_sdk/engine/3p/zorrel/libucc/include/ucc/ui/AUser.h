// One user as a persona's users list keeps it: the server's information
// record, the name shown for it, the "wall" text of its contact profile,
// its favourite mark and its profile subscription.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AUserInfo.h"

namespace UCC::UI {

class APersona;
class NetClient;

class AUser : public RefObj {
 public:
  static constexpr uint32_t kFavorite = 0x01;
  static constexpr uint32_t kWanted = 0x02;
  static constexpr uint32_t kSynced = 0x04;
  static constexpr uint32_t kSubscribed = 0x08;

  // Takes references to the information and the network client (which may
  // be null where nothing is sent).
  AUser(AUserInfo* info, NetClient* client, uint64_t owner);

  virtual void onChanged() {}
  // Replaces the information, then extracts the wall and the name again.
  virtual void setInfo(AUserInfo* info);
  // True when the presence changed.
  virtual bool applyStatus(ContactStatus* status);

  void want(bool subscribeNow);
  void subscribeProfile();
  void unwatch();
  void setFavorite(bool on, bool notify);
  void updateDisplayName();
  // Invites the user: the invite (an APersonalInvite) joins the client
  // root's registry and is handed back counted; null without a root.
  RefObj::Ptr invite(const std::string& text, uint32_t lifetimeSec);

  uint64_t uid() const { return info().userId; }
  uint64_t owner() const { return m_owner; }
  const std::string& displayName() const { return info().displayName; }
  const std::string& wall() const { return m_wall; }
  AUserInfo& info() const { return *m_info.as<AUserInfo>(); }
  NetClient* client() const;
  bool isMe() const { return info().userId == m_owner; }
  bool isRosterMember() const { return info().groupCount() != 0; }

  AUser* prev = nullptr;
  AUser* next = nullptr;
  uint32_t flags = 0;
  uint32_t watchCount = 0;

  // Users alive in the process.
  static uint32_t liveCount() { return s_live.load(); }

 protected:
  ~AUser() override;

 private:
  void extractWall();

  RefObj::Ptr m_client;
  RefObj::Ptr m_info;
  uint64_t m_owner;
  std::string m_wall;
  static std::atomic<uint32_t> s_live;
};

}  // namespace UCC::UI
