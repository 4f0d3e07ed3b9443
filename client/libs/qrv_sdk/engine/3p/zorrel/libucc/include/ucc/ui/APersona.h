// One account channel of the chat client, as far as the meta records and
// the network client use it: its user id, its own user's record and its
// readiness. Lives on the chat client's loop; reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

class NetClient;

class AUser : public RefObj {
 public:
  AUser(uint64_t uid, std::string displayName) : m_uid(uid), m_displayName(std::move(displayName)) {}
  uint64_t uid() const { return m_uid; }
  const std::string& displayName() const { return m_displayName; }

 protected:
  ~AUser() override = default;

 private:
  uint64_t m_uid;
  std::string m_displayName;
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

 protected:
  ~APersona() override = default;

 private:
  uint64_t m_uid;
  RefObj::Ptr m_client;
  RefObj::Ptr m_me;
  bool m_ready = false;
};

}  // namespace UCC::UI
