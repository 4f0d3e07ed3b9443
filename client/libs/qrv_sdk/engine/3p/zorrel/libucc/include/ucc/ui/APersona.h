// One account channel of the chat client, as far as the meta records use it:
// its own user's record. Lives on the chat client's loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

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
  explicit APersona(uint64_t uid) : m_uid(uid) {}
  uint64_t uid() const { return m_uid; }
  // The own account's user record, or null before the users list made it.
  AUser* me() const { return m_me.as<AUser>(); }
  void setMe(AUser* user) { m_me = RefObj::Ptr(user); }

 protected:
  ~APersona() override = default;

 private:
  uint64_t m_uid;
  RefObj::Ptr m_me;
};

}  // namespace UCC::UI
