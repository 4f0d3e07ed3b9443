// Receive constructors refuse packets below their type's minimum before
// allocating anything, and the factory table holds the packet library's
// types once the start-up routines ran.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/SOM.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/PacketFactory.h"
#include "ucp/pkt/SessionPackets.h"
#include "ucp/tests/PacketBytes.h"

namespace {

using namespace UCP::PKT;
using ucp_test::Bytes;
using ucp_test::hex;
using ucp_test::raised;

// Only the sixteen header bytes exist, whatever size they claim. A receive constructor given this
// must not read a body, since nothing lies behind the array.
Bytes header(uint32_t type, uint32_t size) {
  Bytes h(16, 0);
  UCP::Wire::put<uint32_t>(h.data(), size);
  UCP::Wire::put<uint32_t>(h.data() + 8, type);
  return h;
}

// One row per type: the factory to call directly, without the registration table, and the smallest
// size it accepts.
struct MinimumCase {
  const char* name;
  uint32_t type;
  PacketFactory make;
  uint32_t minimum;
  std::string below;  // the text one byte below the minimum
};

// Rows with minimum 16 have no fixed body, so the general header check answers for them; the
// others raise a text of their own. Texts are compared whole, including the space that some have
// before the bracket, so a change of wording in a constructor needs the same change here.
const MinimumCase kMinimums[] = {
    {"Ok", TypeOk, &makeReceived<Ok>, 16, "Bad packet size 15 (less then header size 16)"},
    {"Error", TypeError, &makeReceived<Error>, 16, "Bad packet size 15 (less then header size 16)"},
    {"Ping", TypePing, &makeReceived<Ping>, 48, "Too small Ping packet (47 bytes)"},
    {"ClientStatus", TypeClientStatus, &makeReceived<ClientStatus>, 44, "Too small ClientStatus packet (43 bytes)"},
    {"ClientOff", TypeClientOff, &makeReceived<ClientOff>, 32, "Too small ClientOff packet (31 bytes)"},
    {"RosterItems", TypeRosterItems, &makeReceived<RosterItems>, 16, "Bad packet size 15 (less then header size 16)"},
    {"PChatLaunch", TypePChatLaunch, &makeReceived<PChatLaunch>, 64, "Too small PChatLaunch packet (63 bytes)"},
    {"RoomLaunch", TypeRoomLaunch, &makeReceived<RoomLaunch>, 64, "Too small RoomLaunch packet (63 bytes)"},
    {"RoomJoin", TypeRoomJoin, &makeReceived<RoomJoin>, 80, "Too small RoomJoin packet(79 bytes)"},
    {"RoomKick", TypeRoomKick, &makeReceived<RoomKick>, 80, "Too small RoomKick packet(79 bytes)"},
    {"RoomLeave", TypeRoomLeave, &makeReceived<RoomLeave>, 64, "Too small RoomLeave packet (63 bytes)"},
    {"RoomUpdate", TypeRoomUpdate, &makeReceived<RoomUpdate>, 64, "Too small RoomUpdate packet (63 bytes)"},
    {"ChatMessage", TypeChatMessage, &makeReceived<ChatMessage>, 96, "Too small ChatMessage packet (95 bytes)"},
    {"NotifyMessage", TypeNotifyMessage, &makeReceived<NotifyMessage>, 96, "Too small NotifyMessage packet (95 bytes)"},
    {"CnfInvite", TypeCnfInvite, &makeReceived<CnfInvite>, 96, "Too small PCnfInvite packet (95 bytes)"},
    {"GuestJoined", TypeGuestJoined, &makeReceived<GuestJoined>, 64, "Too small GuestJoined packet(63 bytes)"},
    {"MessageReadStatus", TypeMessageReadStatus, &makeReceived<MessageReadStatus>, 72,
     "Too small MessageReadStatus packet (71 bytes)"},
    {"UserData", TypeUserData, &makeReceived<UserData>, 40, "Too small UserData packet(39 bytes)"},
    {"MessageUserData", TypeMessageUserData, &makeReceived<MessageUserData>, 96,
     "Too small MessageUserData packet(95 bytes)"},
    {"PersonalNotification", TypePersonalNotification, &makeReceived<PersonalNotification>, 56,
     "Too small PersonalNotification packet(55 bytes)"},
    {"ChatConfig", TypeChatConfig, &makeReceived<ChatConfig>, 64, "Too small ChatConfig packet(63 bytes)"},
    {"ChatInfo", TypeChatInfo, &makeReceived<ChatInfo>, 48, "Too small ChatInfo packet(47 bytes)"},
    {"MessageDeliveryStatus", TypeMessageDeliveryStatus, &makeReceived<MessageDeliveryStatus>, 56,
     "Too small MessageDeliveryStatus packet (55 bytes)"},
    {"LookupRequest", TypeLookupRequest, &makeReceived<LookupRequest>, 32, "Too small LookupRequest packet(31 bytes)"},
    {"ObjectInfo", TypeObjectInfo, &makeReceived<ObjectInfo>, 48, "Too small ObjectInfo packet(47 bytes)"},
    {"SubChannel", TypeSubChannel, &makeReceived<SubChannel>, 44, "Too small SubChannel packet(43 bytes)"},
    {"ContactCmd", TypeContactCmd, &makeReceived<ContactCmd>, 48, "Too small ContactCmd packet(47 bytes)"},
    {"CallMessage", TypeCallMessage, &makeReceived<CallMessage>, 64, "Too small callmessage packet (63 bytes)"},
    {"PhoneCall", TypePhoneCall, &makeReceived<PhoneCall>, 48, "Too small PhoneCall packet (47 bytes)"},
    {"APIRequest", TypeAPIRequest, &makeReceived<APIRequest>, 24, "Too small APIRequest packet(23 bytes)"},
};

class ReceiveMinimum : public testing::TestWithParam<MinimumCase> {};

TEST_P(ReceiveMinimum, RefusesOneByteBelowAndTakesTheMinimum) {
  const MinimumCase& mc = GetParam();
  const Bytes below = header(mc.type, mc.minimum - 1);
  // The release matters only when the constructor wrongly accepts the size: the packet is then
  // freed and the test fails on the empty text instead of leaking.
  EXPECT_EQ(raised([&] { mc.make(below.data())->release(); }), mc.below);
  const Bytes at = header(mc.type, mc.minimum);
  // The same type one byte larger must be accepted, which pins the limit from both sides: Ping
  // refuses 47 and takes 48.
  BasePacket* p = mc.make(at.data());
  EXPECT_EQ(p->size(), mc.minimum);
  EXPECT_EQ(p->type(), mc.type);
  p->release();
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EveryType, ReceiveMinimum, testing::ValuesIn(kMinimums),
                         [](const testing::TestParamInfo<MinimumCase>& info) { return info.param.name; });

TEST(ReceivedBodies, RoomJoinOf80BytesReadsItsMissingTailAsZero) {
  // Size 0x50 is 80: the header and 64 bytes of ee. Filling the body with a non-zero byte shows
  // which fields lie inside the received bytes.
  Bytes bytes = hex("50 00 00 00 z4 0e 00 00 00 z4 ee*64");
  auto p = ucp_test::receive<RoomJoin>(bytes);
  EXPECT_EQ(p->size(), 80u);
  EXPECT_EQ(p->version(), 0xEEEEEEEEEEEEEEEEu);
  // These two fields lie beyond byte 80. They must read as zero, not as whatever memory follows
  // the packet.
  EXPECT_EQ(p->phoneMember(), 0u);
  EXPECT_EQ(p->replaced(), 0u);
}

TEST(ReceivedBodies, UserDataOf40BytesHasAnEmptyPayload) {
  // The fixed part is 16 + 4 + 4 + 8 + 8 = 40 bytes, so the payload length is 40 - 40 = 0. The
  // second packet is 42 bytes long and its two extra bytes are the payload "[]".
  auto p = ucp_test::receive<UserData>(hex("28 00 00 00 z4 1b 00 00 00 z4 | z4 02 z3 07 z7 z8"));
  EXPECT_EQ(p->userDataType(), 2u);
  EXPECT_EQ(p->version(), 7u);
  EXPECT_EQ(p->payload().length(), 0u);
  auto full = ucp_test::receive<UserData>(hex("2a 00 00 00 z4 1b 00 00 00 z4 | z4 02 z3 07 z7 z8 | 5b 5d"));
  EXPECT_EQ(full->payload().str(), "[]");
}

TEST(ReceivedBodies, HeaderFieldsAndTheChannelByte) {
  // Bytes 4 to 7 form the word 0xFE010003: the top byte is the channel and the lower 24 bits are
  // the flags. Request id 0x2a is 42.
  auto p = ucp_test::receive<Ok>(hex("10 00 00 00 03 00 01 fe 01 00 00 00 2a 00 00 00"));
  EXPECT_EQ(p->headerFlags(), 0x010003u);
  EXPECT_EQ(p->channel(), 0xFE);
  EXPECT_TRUE(p->hasFlags(FlagReply | FlagFinal));
  EXPECT_EQ(p->requestId(), 42u);
  // Changing the channel must replace the top byte alone, so the flags are read again afterwards.
  p->setChannel(7);
  EXPECT_EQ(p->channel(), 7);
  EXPECT_EQ(p->headerFlags(), 0x010003u);
}

TEST(ReferenceCount, TheLastReleaseDestroysThePacket) {
  // The count is compared with a baseline, not with zero, as other buffers may be alive in the
  // process.
  const int32_t before = Utils::IBuffer::liveCount();
  // A new packet starts with one reference held by its creator. After addRef there are two, so the
  // first release leaves it alive and the second destroys it.
  auto* p = new Bye;
  p->addRef();
  p->release();
  EXPECT_EQ(Utils::IBuffer::liveCount(), before + 1);
  p->release();
  EXPECT_EQ(Utils::IBuffer::liveCount(), before);
}

TEST(Factories, ThePacketLibraryRegistersItsTypesAtStart) {
  // Registration happens in the start-up routines, so they must run before the first lookup.
  Utils::SOM::instance().createAll();
  const std::set<uint32_t> ours = {1, 2, 3, 6, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25,
                                   27, 28, 29, 30, 34, 35, 37, 38, 39, 40, 41};
  // Scanning every number below 60 catches a type registered by mistake as well as a missing one.
  // A number outside the set must give null.
  for (uint32_t type = 0; type < 60; ++type) {
    PacketFactory make = packetFactory(type);
    EXPECT_EQ(make != nullptr, ours.count(type) == 1) << "type " << type;
    if (!make) continue;
    // Each builds its own type from a header of the smallest size it takes.
    for (const MinimumCase& mc : kMinimums) {
      if (mc.type != type) continue;
      // Takes the smallest accepted size from the table above, since one byte less would make the
      // factory raise.
      const Bytes h = header(type, mc.minimum);
      BasePacket* p = make(h.data());
      EXPECT_EQ(p->type(), type);
      p->release();
    }
  }
}

}  // namespace
