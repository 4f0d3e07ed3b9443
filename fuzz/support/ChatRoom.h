// The group chat the chat fuzz targets feed: a persona without lists of
// its own beyond the users list, and a room of the own user and two
// members.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "support/Fail.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APersona.h"

namespace Fuzz {

constexpr uint64_t kMe = 77;
inline const UCC::UserChatID kRoom{0x1000000000000001ull, 0x22, kMe};
// The own user, the two members and a stranger.
inline const uint64_t kSenders[4] = {kMe, 78, 79, 99};

class ChatPersona : public UCC::UI::APersona {
 public:
  using APersona::APersona;
  UCC::UI::BaseChatsList* createChatsList() override { return nullptr; }
};

class ChatRoom {
 public:
  // fill changes the room's information before the chat is made of it.
  template <class Fill>
  explicit ChatRoom(Fill fill) : m_persona(RefObj::Ptr::adopt(new ChatPersona(nullptr, kMe))) {
    persona()->createLists();
    auto* info = new UCC::UI::AChatInfo(kRoom, 2);
    for (uint64_t m : {kMe, uint64_t{78}, uint64_t{79}})
      info->members[m] = UCC::MRSInfo();
    fill(*info);
    m_chat = RefObj::Ptr::adopt(new UCC::UI::AChat(info, persona()));
    info->release();
    chat().initMembers();
  }
  ChatPersona* persona() const { return m_persona.as<ChatPersona>(); }
  UCC::UI::AChat& chat() const { return *m_chat.as<UCC::UI::AChat>(); }

 private:
  RefObj::Ptr m_persona;  // ChatPersona
  RefObj::Ptr m_chat;     // AChat
};

}  // namespace Fuzz
