// The notices and invites other users and the own sessions send into a
// chat with members, a guest, loaded messages and a running call.
//
// Input: lines; each line's first byte picks the sender (bits 0-1: the own
// user, a member, another member, a stranger), whether it came from the
// own user (bit 2) and whether the line is a notice text or a conference
// invite (bit 3; then the bytes give the call id, the call message's stamp,
// the end mark and the call's UUID). A timer tick follows every line.
// Checks that the members stay, that no member keeps more uploads than
// allowed, and that each message counts exactly the members marking it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "support/ChatRoom.h"
#include "support/Lines.h"
#include "support/QuietLog.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/NetClient.h"

namespace fuzz_chat_notifications {

using Fuzz::fail;
using Fuzz::kSenders;

uint64_t take64(const std::string& line, size_t at) {
  uint64_t v = 0;
  if (at < line.size())
    std::memcpy(&v, line.data() + at, std::min<size_t>(8, line.size() - at));
  return v;
}

void check(UCC::UI::AChat& chat) {
  if (chat.memberCount() != 3)
    fail("a notice changed the members");
  std::map<const UCC::UI::AMessage*, uint32_t> marks;
  for (UCC::UI::AMember* m = chat.firstMember(); m; m = m->next) {
    if (m->uploads.size() > UCC::UI::AMember::maxUploads.load())
      fail("a member keeps more uploads than allowed");
    if (m->lrm)
      ++marks[m->lrm];
  }
  auto& history = chat.messages();
  for (UCC::UI::AMessage* msg = history.oldest(); msg; msg = history.newer(msg))
    if (msg->readers != marks[msg])
      fail("a message counts other markers than the members'");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Fuzz::ChatRoom room([](UCC::UI::AChatInfo& info) {
    for (auto& member : info.members)
      member.second = UCC::MRSInfo{15, 0};
    auto* guest = new UCC::UI::AGuestInfo(Fuzz::kRoom, 5);
    guest->guestNumber = "123";
    info.guests[5] = RefObj::Ptr::adopt(guest);
  });
  auto& chat = room.chat();
  for (uint64_t ts : {10u, 20u, 30u}) {
    auto* m = new UCC::UI::AMessage();
    m->ts.value = ts;
    m->authorUID = ts == 30 ? 78 : 79;
    chat.messages().addMessage(m);
  }
  auto* first = new UCC::ConfInvite();
  first->callId = 42;
  first->value44 = 20;
  chat.onConfInvite(first);
  first->release();

  Fuzz::forEachLine(data, size, [&](const std::string& line) {
    if (line.empty())
      return;
    const auto control = static_cast<uint8_t>(line[0]);
    const uint64_t sender = kSenders[control & 3];
    if (control & 8) {
      auto* invite = new UCC::ConfInvite();
      invite->callId = take64(line, 1) % 4 + 40;
      invite->value44 = take64(line, 9) % 40;
      invite->cancelled = line.size() > 17 && (line[17] & 1);
      if (line.size() > 18)
        invite->texts[0] = line.substr(18);
      invite->sender = sender;
      chat.onConfInvite(invite);
      invite->release();
    } else {
      auto* n = new UCC::ChatNotification();
      n->sender = sender;
      n->own = (control & 4) != 0;
      n->text = line.substr(1);
      chat.onNotification(n);
      n->release();
    }
    chat.onTick();
    check(chat);
  });
  return 0;
}

}  // namespace fuzz_chat_notifications
