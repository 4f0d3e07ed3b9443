// What the chat server sends the object model's listener beside chats and
// messages: roster groups, user records, contact packets, user data (the
// favourites list) and group information answers.
//
// Input: the first byte picks the reader, the rest is the record's entries
// (for user data: the list's bytes).
//   0  a roster group: owner entry and card, up to the group's end;
//   1  user records one after another;
//   2  a contacts response (a ContactCmd push's entries);
//   3  a favourites list;
//   4  a group information answer (an Ok packet's entries).
// Checks that the group reader stops at the group's end, that the user
// records move forward, that every contact has its card, and that a list
// gives one id per 16 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "common/RefObj.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "support/UserRecords.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/FavoritesMgr.h"
#include "ucc/ui/RosterTasks.h"
#include "ucc/ui/UCCGroupInfoRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/SessionPackets.h"

namespace fuzz_chat_listener {

using UCP::PKT::KVPacket;

using Fuzz::fail;

using Fuzz::cursorOf;

struct Release {
  void operator()(Utils::IBuffer* packet) const { packet->release(); }
};

// A packet of that type whose entries are the bytes, as the transport
// would hand it over.
template <class P>
std::unique_ptr<P, Release> packetOf(P* made, const uint8_t* data, size_t size) {
  std::unique_ptr<P, Release> packet(made);
  packet->Utils::Buffer::append(data, static_cast<uint32_t>(size));
  const uint32_t total = packet->size();
  std::memcpy(packet->mutableData(), &total, sizeof total);
  return packet;
}

// An Ok packet: no fixed body, entries only.
class Ok : public KVPacket {
 public:
  Ok() : KVPacket(UCP::PKT::TypeOk, 0, 0) {}
};

void rosterGroup(const uint8_t* data, size_t size) {
  KVPacket::Cursor c = cursorOf(data, size);
  RefObj::Ptr card = RefObj::Ptr::adopt(new UCC::UI::ContactInfo());
  try {
    UCC::UI::readRosterGroup(c, *const_cast<UCC::UI::ContactInfo*>(card.as<UCC::UI::ContactInfo>()));
    if (KVPacket::hasEntry(c) && c.key() != 0)
      fail("the group reader stopped before the group's end");
  } catch (const std::exception&) {
  }
}

void contacts(const uint8_t* data, size_t size) {
  const auto packet = packetOf(new UCP::PKT::ContactCmd(4, 0, 0, 0), data, size);
  RefObj::Ptr task = RefObj::Ptr::adopt(new UCC::UI::ContactInfoTask(0, 0, false));
  auto* t = const_cast<UCC::UI::ContactInfoTask*>(task.as<UCC::UI::ContactInfoTask>());
  try {
    t->read(*packet, true);
  } catch (const std::exception&) {
    return;
  }
  for (const RefObj::Ptr& contact : t->contacts())
    if (!contact)
      fail("a contact without its card");
}

void favourites(const uint8_t* data, size_t size) {
  const auto ids = UCC::UI::FavoritesMgr::readList(data, static_cast<uint32_t>(size));
  if (ids.size() != size / 16)
    fail("a list gave another count than one id per 16 bytes");
  if (!ids.empty()) {
    uint64_t high = 0;
    std::memcpy(&high, data, sizeof high);
    if (ids[0].high != high)
      fail("the first id's high part is not the list's first 8 bytes");
  }
}

void groupInfo(const uint8_t* data, size_t size) {
  const auto packet = packetOf(new Ok(), data, size);
  RefObj::Ptr card = RefObj::Ptr::adopt(new UCC::UI::ContactInfo());
  try {
    UCC::UI::UCCGroupInfoRequest::readAnswer(*packet,
                                             *const_cast<UCC::UI::ContactInfo*>(card.as<UCC::UI::ContactInfo>()));
  } catch (const std::exception&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 5) {
    case 0: rosterGroup(rest, length); break;
    case 1: Fuzz::readUserRecords(rest, length, [](const UCC::UI::ResolveUserRecord&) {}); break;
    case 2: contacts(rest, length); break;
    case 3: favourites(rest, length); break;
    default: groupInfo(rest, length); break;
  }
  return 0;
}

}  // namespace fuzz_chat_listener
