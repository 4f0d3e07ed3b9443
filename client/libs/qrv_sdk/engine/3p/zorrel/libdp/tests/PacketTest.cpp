#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DPTestSupport.h"
#include "common/Exception.h"
#include "libdp/Packets.h"

using namespace DP::Packets;
using dp_test::bytesOf;
using dp_test::header;
using dp_test::hexOf;
using dp_test::Owned;
using dp_test::received;

namespace {

constexpr uint32_t kIp = 0x0A010203;  // 10.1.2.3

struct Golden {
  const char* label;
  std::function<BasePacket*()> build;
  uint32_t type;
  const char* bytes;  // blanks between fields
  uint32_t flags;
};

template <class T, class Fill>
BasePacket* make(T* packet, Fill fill) {
  fill(*packet);
  return packet;
}

// One row per packet type of the catalogue, the layouts as the wire tables
// give them. The static packets are the process's own objects.
const std::vector<Golden>& goldenPackets() {
  static const std::vector<Golden> rows = {
      {"KeepAlive", [] { return KeepAlive::instance(); }, kKeepAlive, "08000000 01000000", 0},
      {"Hello abc", [] { return make(new Hello, [](Hello& p) { p.addCString(Hello::kName, "abc"); }); },
       kHello, "28000000 02000000 02000100 00000000 00000000 0000 00000000 00000000 0000 01000001 61626300", 0},
      {"Hello with fields and node text",
       [] {
         return make(new Hello, [](Hello& p) {
           p.setNodeFlags(2);
           p.setLocalIp(kIp);
           p.setP2PPort(5040);
           p.addCString(Hello::kName, std::string("abc"));
           p.addCString(Hello::kNodeText, "x");
         });
       },
       kHello,
       "2e000000 02000000 02000100 02000000 0302010a b013 00000000 00000000 0000 01000001 61626300 08000001 7800",
       0},
      {"CnfJoin", [] { return new CnfJoin("room"); }, kCnfJoin, "0d000000 03000000 726f6f6d00", 0},
      {"NodeInfo",
       [] {
         return make(new NodeInfo, [](NodeInfo& p) {
           p.setNodeId(7);
           p.setConferenceId(1);
           p.addUInt32(2, 2);
           p.addCString(1, "n");
         });
       },
       kNodeInfo, "1e000000 04000000 07000000 01000000 02000002 02000000 01000001 6e00", 0},
      {"Welcome",
       [] {
         return make(new Welcome, [](Welcome& p) {
           p.setDid(7);
           p.setKey(0xDEADBEEF);
           p.setMyNet(0x0A000001);
         });
       },
       kWelcome, "14000000 05000000 07000000 efbeadde 0100000a", 0},
      {"CnfJoined", [] { return new CnfJoined(3, 1, "room"); }, kCnfJoined,
       "15000000 06000000 03000000 01000000 726f6f6d00", 0},
      {"CnfLeave", [] { return new CnfLeave(3, 7); }, kCnfLeave, "10000000 07000000 03000000 07000000", 0},
      {"CnfKicked", [] { return new CnfKicked(3); }, kCnfKicked, "0c000000 08000000 03000000", 0},
      {"Ready", [] { return Ready::instance(); }, kReady, "08000000 09000000", 0},
      {"Bye", [] { return Bye::instance(); }, kBye, "08000000 0a000000", 1},
      {"Ping", [] { return new Ping(1234); }, kPing, "0c000000 0b000000 d2040000", 2},
      {"Pong", [] { return new Pong(1234); }, kPong, "0c000000 0c000000 d2040000", 2},
      {"HelloDeclined",
       [] { return make(new HelloDeclined, [](HelloDeclined& p) { p.addCString(HelloDeclined::kReason, "busy"); }); },
       kHelloDeclined, "11000000 0d000000 0d000001 6275737900", 1},
      {"CnfDeclined",
       [] {
         return make(new CnfDeclined, [](CnfDeclined& p) {
           p.addCString(CnfDeclined::kName, "room");
           p.addCString(CnfDeclined::kReason, "full");
         });
       },
       kCnfDeclined, "1a000000 0e000000 01000001 726f6f6d00 0d000001 66756c6c00", 0},
      {"StrmStart",
       [] {
         return make(new StrmStart("s"), [](StrmStart& p) {
           p.setConferenceId(3);
           p.setStreamType(2);
         });
       },
       kStrmStart, "12000000 01010000 03000000 02000000 7300", 0},
      {"StrmStarted",
       [] {
         return make(new StrmStarted("s"), [](StrmStarted& p) {
           p.setStreamId(9);
           p.setConferenceId(3);
           p.setStreamType(2);
           p.setNode0(7);
         });
       },
       kStrmStarted, "1a000000 02010000 09000000 03000000 02000000 07000000 7300", 0},
      {"StrmJoined",
       [] {
         return make(new StrmJoined, [](StrmJoined& p) {
           p.setStreamId(9);
           p.setConferenceId(3);
           p.setSn(7);
           p.setLn(0);
           p.setLevel(-1);
           p.setDelay(20);
         });
       },
       kStrmJoined, "20000000 03010000 09000000 03000000 07000000 00000000 ffffffff 14000000", 0},
      {"StrmStoped", [] { return new StrmStoped(3, 9); }, kStrmStoped, "10000000 04010000 03000000 09000000", 0},
      {"StrmInfo",
       [] {
         return make(new StrmInfo, [](StrmInfo& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setStreamType(2);
           p.setNode0(7);
           p.addCString(StrmInfo::kName, "s");
         });
       },
       kStrmInfo, "1e000000 05010000 03000000 09000000 02000000 07000000 01000001 7300", 0},
      {"StrmDeclined",
       [] {
         return make(new StrmDeclined, [](StrmDeclined& p) {
           p.addUInt32(StrmDeclined::kConferenceId, 3);
           p.addCString(StrmDeclined::kName, "s");
           p.addCString(StrmDeclined::kReason, "no");
         });
       },
       kStrmDeclined, "1d000000 06010000 0e000002 03000000 01000001 7300 0d000001 6e6f00", 0},
      {"N2NInfo",
       [] {
         return make(new N2NInfo, [](N2NInfo& p) {
           p.setReporter(7);
           p.setOtherNode(8);
           p.setVpBalance(-2);
           p.setConnected(true);
           p.setRtt(10, 20, 30);
         });
       },
       kN2NInfo, "22000000 01080000 07000000 08000000 feffffff 0100 0a000000 14000000 1e000000", 0},
      {"ClientIP", [] { return make(new ClientIP, [](ClientIP& p) { p.setIp(kIp); }); }, kClientIP,
       "0c000000 010a0000 0302010a", 0},
      {"Connect 10.1.2.3:4000",
       [] {
         return make(new Connect, [](Connect& p) {
           p.setIp(kIp);
           p.setPort(4000);
         });
       },
       kConnect, "0e000000 020a0000 0302010a a00f", 0},
      {"StartTLS", [] { return new StartTLS; }, kStartTLS, "08000000 030a0000", 0},
      {"P2PHello",
       [] {
         return make(new P2PHello, [](P2PHello& p) {
           p.setCalleeDid(8);
           p.setCalleeKey(0x11111111);
           p.setCallerDid(7);
           p.setCallerKey(0x22222222);
         });
       },
       kP2PHello, "1c000000 01100000 02000100 08000000 11111111 07000000 22222222", 0},
      {"P2PWelcome",
       [] {
         return make(new P2PWelcome, [](P2PWelcome& p) {
           p.setCallerDid(7);
           p.setCallerKey(0x22222222);
           p.setAnswererDid(8);
           p.setAnswererKey(0x11111111);
         });
       },
       kP2PWelcome, "1c000000 02100000 02000100 07000000 22222222 08000000 11111111", 0},
      {"P2PStrmData",
       [] {
         return make(new P2PStrmData(2, "\xaa\xbb"), [](P2PStrmData& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setDataType(2);
           p.setItemCount(1);
           p.setDataIndex(5);
         });
       },
       kP2PStrmData, "1a000000 03100000 03000000 09000000 0200 0100 05000000 aabb", 0},
      {"P2PStrmSubscribe",
       [] {
         return make(new P2PStrmSubscribe, [](P2PStrmSubscribe& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setStartIndex(5);
         });
       },
       kP2PStrmSubscribe, "14000000 04100000 03000000 09000000 05000000", 2},
      {"P2PStrmUnSubscribe",
       [] {
         return make(new P2PStrmUnSubscribe, [](P2PStrmUnSubscribe& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
         });
       },
       kP2PStrmUnSubscribe, "10000000 05100000 03000000 09000000", 2},
      {"P2PStrmSubscribed",
       [] {
         return make(new P2PStrmSubscribed, [](P2PStrmSubscribed& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setFirstIndex(0xFFFFFFFF);
           p.setLevel(1);
           p.setDelay(20);
         });
       },
       kP2PStrmSubscribed, "1c000000 06100000 03000000 09000000 ffffffff 01000000 14000000", 2},
      {"P2PStrmDataAck",
       [] {
         return make(new P2PStrmDataAck, [](P2PStrmDataAck& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setDataIndex(5);
         });
       },
       kP2PStrmDataAck, "14000000 07100000 03000000 09000000 05000000", 2},
      {"P2PStrmDecline", [] { return new P2PStrmDecline(3, 9, 2); }, kP2PStrmDecline,
       "14000000 08100000 03000000 09000000 02000000", 0},
      {"P2PStrmPing", [] { return new P2PStrmPing(3, 9, 1234); }, kP2PStrmPing,
       "14000000 09100000 03000000 09000000 d2040000", 2},
      {"P2PStrmPong", [] { return new P2PStrmPong(3, 9, 1234); }, kP2PStrmPong,
       "14000000 0a100000 03000000 09000000 d2040000", 2},
      {"P2PStrmStat",
       [] {
         return make(new P2PStrmStat(3, 9), [](P2PStrmStat& p) {
           p.setRtt(15);
           p.addUInt32(P2PStrmStat::kDroppedFrames, 4);
         });
       },
       kP2PStrmStat, "1c000000 0b100000 03000000 09000000 0f000000 01000102 04000000", 2},
      {"P2PLimitsInfo", [] { return new P2PLimitsInfo(-3); }, kP2PLimitsInfo, "0c000000 0c100000 fdffffff", 0},
      {"P2PNodeData",
       [] {
         return make(new P2PNodeData(1, "\x42"), [](P2PNodeData& p) {
           p.setConferenceId(3);
           p.setSender(7);
           p.setReceiver(8);
         });
       },
       kP2PNodeData, "19000000 0d100000 03000000 07000000 08000000 00000000 42", 0},
      {"P2PDCNodeData",
       [] {
         return make(new P2PDCNodeData, [](P2PDCNodeData& p) {
           p.setConferenceId(3);
           p.addCString(P2PDCNodeData::kSource, "me");
           p.addCString(P2PDCNodeData::kDestination, "you");
           p.addBinary(P2PDCNodeData::kData, "\x01\x02", 2);
         });
       },
       kP2PDCNodeData, "25000000 0e100000 03000000 10000001 6d6500 11000001 796f7500 12000006 02000000 0102", 0},
      {"P2PStrmRData",
       [] {
         return make(new P2PStrmRData(1, "\x42"), [](P2PStrmRData& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setSourceNode(7);
           p.setRDataType(4);
           p.setSid(5, true);
           p.setRDataIndex(6);
         });
       },
       kP2PStrmRData, "21000000 0f100000 03000000 09000000 07000000 04000000 05000080 06000000 42", 0},
      {"P2PStrmRDataAck",
       [] {
         return make(new P2PStrmRDataAck, [](P2PStrmRDataAck& p) {
           p.setConferenceId(3);
           p.setStreamId(9);
           p.setSourceNode(7);
           p.setRDataIndex(6);
         });
       },
       kP2PStrmRDataAck, "1c000000 10100000 03000000 09000000 07000000 00000000 06000000", 0},
  };
  return rows;
}

}  // namespace

TEST(Packets, EveryTypeHasItsGoldenBytesAndFlags) {
  dp_test::createStaticObjects();
  std::vector<uint32_t> types;
  for (const Golden& row : goldenPackets()) {
    SCOPED_TRACE(row.label);
    Owned<BasePacket> packet(row.build());
    EXPECT_EQ(hexOf(*packet), hexOf(bytesOf(row.bytes)));
    EXPECT_EQ(packet->type(), row.type);
    EXPECT_EQ(packet->length(), packet->size());
    EXPECT_EQ(packet->flags(), row.flags);
    // What was built passes the receiver's checks.
    EXPECT_NO_THROW(packet->verifyPacket());
    if (types.empty() || types.back() != row.type) types.push_back(row.type);
  }
  EXPECT_EQ(types.size(), 40u) << "one row per packet type";
}

TEST(Packets, FieldsReadBackFromReceivedBytes) {
  auto hello = received<Hello>(bytesOf(goldenPackets()[2].bytes));
  hello->verifyPacket();
  EXPECT_EQ(hello->version(), kProtocolVersion);
  EXPECT_EQ(hello->nodeFlags(), 2u);
  EXPECT_EQ(hello->localIp(), kIp);
  EXPECT_EQ(hello->p2pPort(), 5040);
  EXPECT_STREQ(hello->getCString(Hello::kName, "UNKNOWN"), "abc");
  EXPECT_STREQ(hello->getCString(Hello::kNodeText, "UNKNOWN"), "x");

  auto joined = received<CnfJoined>(bytesOf("15000000 06000000 03000000 01000000 726f6f6d00"));
  joined->verifyPacket();
  EXPECT_EQ(joined->conferenceId(), 3u);
  EXPECT_EQ(joined->seederPriority(), 1u);
  EXPECT_STREQ(joined->name(), "room");

  auto rdata = received<P2PStrmRData>(bytesOf("21000000 0f100000 03000000 09000000 07000000 04000000 05000080 06000000 42"));
  rdata->verifyPacket();
  EXPECT_EQ(rdata->sid(), 5u);
  EXPECT_TRUE(rdata->ackRequested());
  EXPECT_EQ(rdata->payloadSize(), 1u);
  EXPECT_EQ(rdata->payload()[0], 0x42);

  auto n2n = received<N2NInfo>(bytesOf("22000000 01080000 07000000 08000000 feffffff 0100 0a000000 14000000 1e000000"));
  EXPECT_EQ(n2n->vpBalance(), -2);
  EXPECT_TRUE(n2n->connected());
  EXPECT_EQ(n2n->rttMax(), 30u);
}

TEST(Packets, SendFlagsCanBeSetAfterBuilding) {
  Owned<P2PNodeData> data(new P2PNodeData(0, nullptr));
  EXPECT_EQ(data->flags(), 0u);
  data->setFlags(Utils::IBuffer::NoDelay);
  EXPECT_EQ(data->flags(), 2u);
  // A payload left to the sender keeps its room.
  Owned<P2PStrmRData> rdata(new P2PStrmRData(3, nullptr));
  EXPECT_EQ(rdata->payloadSize(), 3u);
  EXPECT_EQ(rdata->size(), 35u);
}

TEST(Packets, AppendedEntriesKeepTheLengthWordAndGrowPastTheRoom) {
  Owned<P2PDCNodeData> packet(new P2PDCNodeData);
  EXPECT_EQ(packet->size(), 12u);
  const std::string big(1000, 'z');
  packet->addBinary(P2PDCNodeData::kData, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(packet->size(), 12u + 8 + 1000);
  EXPECT_EQ(packet->length(), packet->size());
  packet->verifyPacket();
}

TEST(Packets, StaticPacketsSurviveSendsAndReleases) {
  dp_test::createStaticObjects();
  for (StaticPacket* packet : std::vector<StaticPacket*>{KeepAlive::instance(), Ready::instance(), Bye::instance()}) {
    ASSERT_NE(packet, nullptr);
    for (int i = 0; i < 1000; ++i) packet->release();
    EXPECT_EQ(packet->size(), 8u);
    EXPECT_EQ(packet->refCount(), 1);
  }
  EXPECT_EQ(Bye::instance()->flags(), Utils::IBuffer::CloseAfterWrite);
  EXPECT_EQ(KeepAlive::instance()->type(), kKeepAlive);
}

namespace {

// The text verification throws for the bytes, or "" when they pass.
template <class T>
std::string verification(const std::string& hex) {
  try {
    received<T>(bytesOf(hex))->verifyPacket();
    return "";
  } catch (const Exception& e) {
    return e.what();
  }
}

struct Verification {
  const char* label;
  std::function<std::string()> run;
  const char* text;
};

}  // namespace

TEST(Packets, VerificationTexts) {
  const std::string kv = header(8, kCnfDeclined);
  const std::vector<Verification> rows = {
      {"CnfJoined body 5", [] { return verification<CnfJoined>(header(13, kCnfJoined) + "03000000 00"); },
       "BasePacket verification failed for packet 6. Packet body size is 5, but must be 9 or more."},
      {"CnfJoined body 20 ending in 0",
       [] { return verification<CnfJoined>(header(28, kCnfJoined) + "03000000 01000000 616263646566676869 6a6b00"); },
       ""},
      {"CnfJoined long enough but not ending in 0",
       [] { return verification<CnfJoined>(header(28, kCnfJoined) + "03000000 01000000 616263646566676869 6a6b6c"); },
       "CnfJoined::verifyPacket() - last byte must be 0x00"},
      {"CnfJoin not ending in 0", [] { return verification<CnfJoin>(header(12, kCnfJoin) + "726f6f6d"); },
       "CnfJoin::verifyPacket() - last byte must be 0x00"},
      {"CnfJoin empty body", [] { return verification<CnfJoin>(header(8, kCnfJoin)); },
       "BasePacket verification failed for packet 3. Packet body size is 0, but must be 1 or more."},
      {"StrmStart not ending in 0",
       [] { return verification<StrmStart>(header(17, kStrmStart) + "03000000 02000000 73"); },
       "StrmStart::verifyPacket() - last byte must be 0x00"},
      {"StrmStarted not ending in 0",
       [] { return verification<StrmStarted>(header(25, kStrmStarted) + "09000000 03000000 02000000 07000000 73"); },
       "StrmStarted::verifyPacket() - last byte must be 0x00"},
      {"Hello short of its fixed part", [] { return verification<Hello>(header(31, kHello) + std::string(46, '0')); },
       "BasePacket verification failed for packet 2. Packet body size is 23, but must be 24 or more."},
      {"P2PStrmRData short", [] { return verification<P2PStrmRData>(header(31, kP2PStrmRData) + std::string(46, '0')); },
       "BasePacket verification failed for packet 4111. Packet body size is 23, but must be 24 or more."},
      {"KV packet with nothing after its fixed part", [kv] { return verification<CnfDeclined>(kv); }, ""},
      {"CString without NUL",
       [] { return verification<CnfDeclined>(header(15, kCnfDeclined) + "01000001 616263"); },
       "KVPacket::Iterator::testCString() can't found end of CString for 0x01000001"},
      {"UINT32 cut short", [] { return verification<CnfDeclined>(header(14, kCnfDeclined) + "0c000002 0000"); },
       "KVPacket::Iterator::nextPair() data for 0x0200000C (UINT32) less then 4 bytes 2"},
      {"UINT16 cut short", [] { return verification<CnfDeclined>(header(13, kCnfDeclined) + "07000003 00"); },
       "KVPacket::Iterator::nextPair() data for 0x03000007 (UINT16) less then 2 bytes 1"},
      {"SNM_ENTRY cut short",
       [] { return verification<CnfDeclined>(header(22, kCnfDeclined) + "09000004 00000000 00000000 0000"); },
       "KVPacket::Iterator::nextPair() data for 0x04000009 (SNM_ENTRY) less then 16 bytes 10"},
      {"HWADDR cut short", [] { return verification<CnfDeclined>(header(16, kCnfDeclined) + "0b000005 00000000"); },
       "KVPacket::Iterator::nextPair() data for 0x0500000B (HWADDR) less then 6 bytes 4"},
      {"BIN without its count", [] { return verification<CnfDeclined>(header(14, kCnfDeclined) + "12000006 0000"); },
       "KVPacket::Iterator::nextPair() data for 0x06000012 (BIN) less then size prefix length (4 bytes) - 2"},
      {"BIN shorter than its count",
       [] { return verification<CnfDeclined>(header(19, kCnfDeclined) + "12000006 0a000000 010203"); },
       "KVPacket::Iterator::nextPair() data for 0x06000012 (BIN) less then 10 bytes - 3"},
      {"BIN count near 2^32",
       [] { return verification<CnfDeclined>(header(20, kCnfDeclined) + "12000006 fcffffff 01020304"); },
       "KVPacket::Iterator::nextPair() data for 0x06000012 (BIN) less then 4294967292 bytes - 4"},
      {"unknown kind", [] { return verification<CnfDeclined>(header(16, kCnfDeclined) + "01000007 00000000"); },
       "KVPacket::Iterator::nextPair() unknown KV Type 0x07000001"},
      {"three bytes left", [] { return verification<CnfDeclined>(header(11, kCnfDeclined) + "010000"); },
       "KVPacket::Iterator::nextPair() remain size is 3 (less then 4 bytes)"},
      {"entries of every kind",
       [] {
         return verification<NodeInfo>(header(8 + 8 + 6 + 8 + 6 + 20 + 10 + 10, kNodeInfo) +
                                        "07000000 01000000 01000001 6e00 02000002 02000000 07000003 b013 "
                                        "09000004 01000000 02000000 ffffffff 05000000 0b000005 0302010a b013 "
                                        "12000006 02000000 0102");
       },
       ""},
      {"the last entry cut in a packet whose earlier ones are fine",
       [] { return verification<NodeInfo>(header(8 + 8 + 6 + 4 + 1, kNodeInfo) + "07000000 01000000 01000001 6e00 02000002 00"); },
       "KVPacket::Iterator::nextPair() data for 0x02000002 (UINT32) less then 4 bytes 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.run(), row.text);
  }
}

TEST(Packets, LookupsTakeTheFirstEntryOfTheKeyAndKind) {
  // Key 12 only as a CString: no UINT32 of that key.
  auto info = received<NodeInfo>(bytesOf(header(8 + 8 + 7, kNodeInfo) + "07000000 01000000 0c000001 333300"));
  info->verifyPacket();
  EXPECT_EQ(info->getUInt32(12, 0), 0u);
  EXPECT_STREQ(info->getCString(12, "UNKNOWN"), "33");
  EXPECT_STREQ(info->getCString(1, "UNKNOWN"), "UNKNOWN");

  // Key 12 as a CString, then as a UINT32 twice: the first UINT32 wins.
  auto mixed = received<NodeInfo>(bytesOf(header(8 + 8 + 7 + 8 + 8, kNodeInfo) +
                                          "07000000 01000000 0c000001 333300 0c000002 05000000 0c000002 06000000"));
  EXPECT_EQ(mixed->getUInt32(12, 0), 5u);
}

TEST(Packets, IteratorWalksEveryKindAndRefusesTheWrongGetter) {
  auto info = received<NodeInfo>(bytesOf(header(8 + 8 + 6 + 8 + 6 + 20 + 10 + 10, kNodeInfo) +
                                         "07000000 01000000 01000001 6e00 02000002 02000000 07000003 b013 "
                                         "09000004 01000000 02000000 ffffffff 05000000 0b000005 0302010a b013 "
                                         "12000006 02000000 0102"));
  auto it = info->first();
  EXPECT_EQ(it.name(), 1u);
  EXPECT_STREQ(it.getCStr(), "n");
  try {
    it.getUInt32();
    FAIL() << "a CString read as UINT32";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "KVPacket::Iterator::getUInt32() - current element (0x01000001) is not a UINT32");
  }
  it.next();
  EXPECT_EQ(it.getUInt32(), 2u);
  it.next();
  EXPECT_EQ(it.type(), 3u);
  EXPECT_EQ(it.getUInt16(), 5040);
  it.next();
  DP::SNMEntry entry = it.getSNMEntry();
  EXPECT_EQ(entry.ln, 1u);
  EXPECT_EQ(entry.sn, 2u);
  EXPECT_EQ(entry.level, -1);
  EXPECT_EQ(entry.delay, 5u);
  it.next();
  DP::HWAddr address = it.getHWAddr();
  EXPECT_EQ(address.ip, kIp);
  EXPECT_EQ(address.port, 5040);
  it.next();
  uint32_t size = 0;
  const uint8_t* bytes = it.getBinary(size);
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(bytes[1], 2);
  it.next();
  EXPECT_TRUE(it.atEnd());
  try {
    it.type();
    FAIL() << "the kind past the end";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "KVPacket::Iterator::type() - try access to out of range element (m_size=0)");
  }
}
