// One account channel of the chat client, as far as the meta records, the
// object informations and the network client use it: its user id, its own
// user and its readiness; and a user object of the UI side, holding its
// user information copy. Live on the chat client's loop; reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ui/AUserInfo.h"

namespace UCC::UI {

class NetClient;

class AUser : public RefObj {
 public:
  // A user of the persona owner, holding the information (counted).
  AUser(uint64_t owner, AUserInfo* info);
  // The owner's own user known only by its name.
  AUser(uint64_t uid, std::string displayName);

  uint64_t uid() const { return info().userId; }
  uint64_t owner() const { return m_owner; }
  const std::string& displayName() const { return info().displayName; }
  const AUserInfo& info() const { return *m_info.as<AUserInfo>(); }
  void setInfo(AUserInfo* info) { m_info = RefObj::Ptr(info); }
  // The user is the owner's own.
  bool isMe() const { return info().userId == m_owner; }

 protected:
  ~AUser() override = default;

 private:
  uint64_t m_owner;
  RefObj::Ptr m_info;
};

class APersona : public RefObj {
 public:
  explicit APersona(uint64_t uid, NetClient* client = nullptr);
  uint64_t uid() const { return m_uid; }
  void setUID(uint64_t uid) { m_uid = uid; }
  // The own account's user record, or null before the users list made it.
  AUser* me() const { return m_me.as<AUser>(); }
  void setMe(AUser* user) { m_me = RefObj::Ptr(user); }

  bool ready() const { return m_ready; }
  // Marks the persona ready and tells the network side, which then lets
  // the persona's resolver run its queued tasks.
  void setReady();
  void setNotReady() { m_ready = false; }

  // A user information copy for the persona's users: the own user takes
  // its own (made when missing); the others are the users list's.
  virtual void syncUserInfo(AUserInfo* info);

 protected:
  ~APersona() override = default;

 private:
  uint64_t m_uid;
  RefObj::Ptr m_client;
  RefObj::Ptr m_me;
  bool m_ready = false;
};

}  // namespace UCC::UI
