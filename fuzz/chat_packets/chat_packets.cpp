// One chat packet as a chat server may send it: any type and body through
// the receive checks, then every reader of the packet library and of the
// chat client's records, findString and skipItem.
//
// Input: the packet itself; its size field is set to the input's length,
// as the length-prefix reader hands over exactly the announced bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Exception.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "support/StaticObjects.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/GuestInfo.h"
#include "ucc/Messages.h"
#include "ucc/PhoneCallReaders.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Records.h"
#include "ucc/RosterContactInfo.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/PacketFactory.h"
#include "ucp/pkt/SessionPackets.h"

namespace fuzz_chat_packets {

using namespace UCP::PKT;

// The one owner id handed to the readers that ask for one. The message round trip reads with it
// both times, so a difference it finds can't come from the owner.
constexpr uint64_t kOwner = 77;
// The connection refuses larger packets before reading them.
constexpr size_t kMaxPacket = 0x800000;

using Fuzz::fail;

// The packet library's factories, and the receive constructors of the
// types the chat client library registers.
PacketFactory factoryFor(uint32_t type) {
  // The library's own factory wins; the switch is reached only for a type it has none for. A null
  // result makes the entry function skip the input.
  if (PacketFactory make = packetFactory(type)) return make;
  switch (type) {
    case TypeClientOff: return &makeReceived<ClientOff>;
    case TypeRosterItems: return &makeReceived<RosterItems>;
    case TypeGuestJoined: return &makeReceived<GuestJoined>;
    case TypeChatInfo: return &makeReceived<ChatInfo>;
    case TypeObjectInfo: return &makeReceived<ObjectInfo>;
    default: return nullptr;
  }
}

// Runs one reader; a format fault is the expected answer to bad bytes.
template <class F>
void guarded(F&& f) {
  // Only Exception is swallowed, anything else thrown goes on up. A throw skips the rest of the
  // callable, so whatever it allocates needs a holder that releases it during unwinding.
  try {
    f();
  } catch (const Exception&) {
  }
}

template <class T>
void drop(T* record) {
  if (record) record->release();
}

// Readers that take any entry list.
void readEntries(const KVPacket& p, uint32_t sought) {
  // Each reader has its own guard and its own fresh cursor, so one that stops at a bad entry
  // neither ends nor shifts the ones after it.
  guarded([&] { p.findString(sought); });
  guarded([&] {
    KVPacket::Cursor c = p.cursor();
    uint32_t last = c.remain;
    while (KVPacket::hasEntry(c)) {
      KVPacket::skipItem(c);
      // The loop ends only because remain falls with every step: 40 bytes left must become 39 or
      // fewer. An equal value would repeat forever.
      if (c.remain >= last) fail("skipItem did not move on");
      last = c.remain;
    }
  });
  guarded([&] {
    UCC::ProgressStatus status;
    UCC::readOkValues(status, p, kOwner);
  });
  guarded([&] {
    KVPacket::Cursor c = p.cursor();
    while (KVPacket::hasEntry(c)) {
      auto* contact = new UCC::RosterContactInfo;
      // Adopted before the read, so the contact is released even when readContactInfo throws.
      RefObj::Ptr held = RefObj::Ptr::adopt(contact);
      const uint32_t before = c.remain;
      UCC::readContactInfo(*contact, c);
      // The reader may stop in front of an entry it leaves alone. That entry is stepped over here,
      // and the check below judges both steps together against the remainder from before the read.
      if (KVPacket::hasEntry(c)) KVPacket::skipItem(c);
      if (c.remain >= before) fail("contact records did not move on");
    }
  });
  guarded([&] {
    KVPacket::Cursor c = p.cursor();
    while (KVPacket::hasEntry(c)) {
      const uint32_t before = c.remain;
      // The number of the entry at the cursor chooses the reader: 30 goes to the list reader, any
      // other to the single-guest reader. number() is asked only after hasEntry has said there is
      // an entry.
      if (c.number() == 30) {
        std::vector<UCC::GuestInfo> guests;
        UCC::readGuestList(c, guests);
      } else {
        UCC::GuestInfo guest;
        UCC::readGuestInfo(c, guest);
      }
      if (c.remain >= before) fail("guest records did not move on");
    }
  });
  guarded([&] {
    UCC::UI::PhoneCallRecord info;
    UCP::readPhoneCallInfo(info, p);
  });
  guarded([&] {
    UCC::UI::PhoneCallMoveRecord info;
    UCP::readPhoneCallInfoEntries(info, p);
  });
  guarded([&] {
    UCC::UI::PCMemberRecord member;
    UCP::readMemberCallInfo(member, p);
  });
}

// A message read, sent back and read again keeps its text.
void roundTrip(const UCC::ChatMessage& m) {
  const UCP::MessageInfo info = m.messageInfo();
  // Unqualified ChatMessage is the packet class from UCP::PKT, while UCC::ChatMessage is the
  // record read out of it.
  BasePacket* out = new ChatMessage(m.chat.wire(), 9, info);
  // The bytes are copied out first, since release() may free the packet that data() points into.
  std::vector<uint8_t> bytes(out->data(), out->data() + out->size());
  out->release();
  ChatMessage back(bytes.data());
  // The constructor took just the header, so the body from offset 16 on is copied in behind it, as
  // the entry function does with the fuzz input.
  std::memcpy(back.mutableData() + 16, bytes.data() + 16, bytes.size() - 16);
  UCC::ChatMessage* again = UCC::ChatMessage::read(back, kOwner);
  // Text, stamp and attachments are what is compared; other fields may differ unnoticed.
  if (again->text != m.text || again->stamp != m.stamp || again->attachments != m.attachments)
    fail("a message did not survive being sent again");
  again->release();
}

// The casts are unchecked: each case must name the class that factoryFor builds for that type.
// Types without a case get no typed read.
void readTyped(BasePacket* packet) {
  switch (packet->type()) {
    case TypeError:
      guarded([&] {
        UCC::ProgressStatus status;
        UCC::readErrorStatus(status, *static_cast<Error*>(packet));
      });
      break;
    case TypePing: {
      auto* ping = static_cast<Ping*>(packet);
      // The volatile sum keeps the compiler from dropping the two reads as unused.
      volatile uint64_t keep = ping->time() + ping->state();
      (void)keep;
      break;
    }
    case TypeClientStatus:
      guarded([&] {
        UCC::ContactStatus status;
        UCC::readContactStatus(status, *static_cast<ClientStatus*>(packet));
      });
      break;
    case TypeChatMessage:
      guarded([&] {
        UCC::ChatMessage* m = UCC::ChatMessage::read(*static_cast<AMessage*>(packet), kOwner);
        // Takes over the reference from read(), so the record is released even if the round trip
        // throws.
        RefObj::Ptr held = RefObj::Ptr::adopt(m);
        roundTrip(*m);
      });
      break;
    case TypeNotifyMessage:
      guarded([&] { drop(UCC::ChatNotification::read(*static_cast<AMessage*>(packet), kOwner)); });
      break;
    case TypeCnfInvite:
      guarded([&] { drop(UCC::ConfInvite::read(*static_cast<CnfInvite*>(packet), kOwner, kOwner)); });
      break;
    case TypeMessageUserData:
      guarded([&] { drop(UCC::MessageUserData::read(*static_cast<MessageUserData*>(packet), kOwner)); });
      break;
    case TypeRoomUpdate:
      guarded([&] {
        Utils::StrRef subject, second;
        static_cast<RoomUpdate*>(packet)->read(subject, second);
      });
      break;
    case TypeGuestJoined:
      guarded([&] {
        UCC::GuestInfo guest;
        UCP::readGuestInfoEntries(guest, *static_cast<GuestJoined*>(packet));
      });
      break;
    case TypeUserData: {
      const Utils::StrRef payload = static_cast<UserData*>(packet)->payload();
      // The payload must run from kPayloadOffset exactly to the packet's end, neither short of it
      // nor past it.
      if (payload.length() + UserData::kPayloadOffset != packet->size()) fail("user data payload");
      break;
    }
    case TypePersonalNotification:
      guarded([&] {
        UCC::PersonalInviteInfo invite;
        UCC::readPersonalInvite(invite, *static_cast<PersonalNotification*>(packet));
      });
      break;
    case TypeChatConfig: {
      uint32_t bits = 0;
      static_cast<ChatConfig*>(packet)->readBits(bits);
      break;
    }
    case TypeMessageDeliveryStatus:
      guarded([&] {
        Utils::StrRef a, b;
        static_cast<MessageDeliveryStatus*>(packet)->readTexts(a, b);
      });
      break;
    case TypeLookupRequest:
      guarded([&] {
        UCC::PhoneNumberLookupResponse answer;
        UCC::readLookupResponse(answer, *static_cast<LookupRequest*>(packet));
      });
      break;
    case TypeSubChannel:
      guarded([&] { static_cast<SubChannel*>(packet)->token(); });
      break;
    case TypeRoomJoin: {
      auto* join = static_cast<RoomJoin*>(packet);
      volatile uint64_t keep = join->replaced() + join->phoneMember() + join->version();
      (void)keep;
      break;
    }
    default:
      break;
  }
}

// Tells whether the packet may be cast to KVPacket. The default is true, so a new type whose class
// does not derive from KVPacket has to be listed here, or readEntries would work on the wrong
// class.
bool isKeyValue(uint32_t type) {
  switch (type) {
    case TypePing:
    case TypeClientOff:
    case TypeRoomJoin:
    case TypeRoomKick:
    case TypeRoomLeave:
    case TypeMessageReadStatus:
    case TypeUserData:
      return false;
    default:
      return true;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Fuzz::createStaticObjects();
  // The lower bound makes the header copy below possible, the upper one lets the size fit the
  // 32-bit field.
  if (size < BasePacket::kHeaderSize || size > kMaxPacket) return 0;

  uint8_t header[BasePacket::kHeaderSize];
  std::memcpy(header, data, sizeof header);
  // Overwrites the first four bytes, so a 40-byte input announces 40 whatever it held there. This
  // is done on a copy because the input is const.
  UCP::Wire::put<uint32_t>(header, static_cast<uint32_t>(size));
  const uint32_t type = UCP::Wire::u32(header + 8);
  const PacketFactory make = factoryFor(type);
  if (!make) return 0;

  BasePacket* packet = nullptr;
  try {
    packet = make(header);
  } catch (const Exception&) {
    return 0;  // below the type's minimum
  }
  // Has to come before the copy below, which writes size minus header bytes and would overrun a
  // smaller packet.
  if (packet->size() != size) fail("a received packet of another size than announced");
  // Starts behind the header, because copying the input's own would bring back its unchecked size
  // field.
  std::memcpy(packet->mutableData() + BasePacket::kHeaderSize, data + BasePacket::kHeaderSize,
              size - BasePacket::kHeaderSize);

  // The byte right after the size field doubles as the key findString looks for, so the input
  // itself picks a key from 0 to 255.
  if (isKeyValue(type)) readEntries(*static_cast<KVPacket*>(packet), header[4]);
  readTyped(packet);
  packet->release();
  return 0;
}

}  // namespace fuzz_chat_packets
