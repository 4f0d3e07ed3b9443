// A user information filled from the chat protocol's user records.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/ui/ANetUserInfo.h"

namespace UCC::UI {

// One user of a resolve reply, or of user data that arrives on its own.
struct ResolveUserRecord {
  uint64_t uid = 0;
  std::string displayName;
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string phone;
  std::string profile;
  uint64_t value117 = 0;
  uint32_t value129 = 0;
  uint32_t value130 = 0;
  uint64_t value76 = 0;
  uint32_t value110 = 0;
};

class UCPUserInfo : public ANetUserInfo {
 public:
  explicit UCPUserInfo(uint64_t userId) : ANetUserInfo(userId) {}

  // Applies a record; an empty text replaces a stored one only when forced.
  // Every change clears the UI-in-sync bit; the resolved bit is set.
  void updateFromRecord(const ResolveUserRecord& record, bool force);

 protected:
  ~UCPUserInfo() override = default;
};

}  // namespace UCC::UI
