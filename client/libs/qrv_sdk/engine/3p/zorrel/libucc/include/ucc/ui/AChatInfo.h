// The information record of one chat, as far as the network client uses it.
// Reference counted; the resolver's masters live on the network worker.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class AChatInfo : public RefObj {
 public:
  // Object flags.
  static constexpr uint32_t kResolved = 0x1;
  static constexpr uint32_t kRemoved = 0x2;

  explicit AChatInfo(const UserChatID& chat) : m_chat(chat) {}
  const UserChatID& chat() const { return m_chat; }
  uint32_t flags() const { return m_flags; }
  void markRemoved() { m_flags |= kRemoved; }

 protected:
  ~AChatInfo() override = default;

 private:
  UserChatID m_chat;
  uint32_t m_flags = 0;
};

}  // namespace UCC::UI
