#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "libdp/Packets.h"
#include "libnode/Data.h"
#include "libnode/Limits.h"

namespace limits_data_test {

using DP::Packets::BasePacket;

// Collects the balances of the P2PLimitsInfo packets sent to the active
// nodes.
struct Announced {
  std::vector<int32_t> balances;
  DP::Limits::SendToActive sink() {
    return [this](BasePacket* packet) {
      EXPECT_EQ(packet->type(), DP::Packets::kP2PLimitsInfo);
      balances.push_back(static_cast<DP::Packets::P2PLimitsInfo*>(packet)->balance());
      packet->release();
    };
  }
};

TEST(Limits, ChangeAnnouncesOnlyWhenSlotsBecomeFreeAgain) {
  struct Case {
    int32_t start;
    int32_t delta;
    int32_t after;
    std::vector<int32_t> sent;
  };
  const Case cases[] = {
      {0, 1, 1, {1}},      // the last subscriber of a full stream leaves
      {5, 1, 6, {}},       // slots were free already
      {-2, 14, 12, {12}},  // an own stream's data manager goes away
      {-2, 1, -1, {}},     // still none free
      {1, -1, 0, {}},      // taking a slot is never announced
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Announced announced;
    DP::Limits limits(announced.sink(), c.start);
    limits.change(c.delta);
    EXPECT_EQ(limits.balance, c.after) << c.start << " + " << c.delta;
    EXPECT_EQ(announced.balances, c.sent) << c.start << " + " << c.delta;
  }
}

TEST(Limits, AnOwnStreamAndSixSubscribersUseEveryUploadSlot) {
  qrv_test::ScopedCapture log;
  Announced announced;
  {
    DP::Limits limits(announced.sink(), 20);
    limits.balance -= 14;  // own stream
    for (int i = 0; i < 6; ++i) limits.balance -= 1;
    EXPECT_EQ(limits.balance, 0);
    EXPECT_EQ(limits.declineReason(false), 2u) << "a seventh peer";
    EXPECT_EQ(limits.declineReason(true), 0u) << "the system proxy is always served";
    limits.change(1);
    EXPECT_EQ(limits.declineReason(false), 0u);
    EXPECT_EQ(announced.balances, std::vector<int32_t>{1});
  }
  EXPECT_TRUE(log->contains("Limits::Limits()"));
  EXPECT_TRUE(log->contains("Limits::~Limits()"));
}

// A packet of the given type whose bytes after the 8-byte head are `body`.
template <class P>
P* packetWith(const std::vector<uint8_t>& body, uint32_t fixed) {
  auto* p = new P(static_cast<uint32_t>(body.size()) - fixed, nullptr);
  std::memcpy(p->mutableData() + 8, body.data(), body.size());
  return p;
}

std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

TEST(DataObjects, FieldsOfEachKind) {
  // Node data: conference, sender, receiver, flags, then 3 payload bytes.
  auto nodeBody = le32({7, 1, 2, 0xABCD});
  nodeBody.insert(nodeBody.end(), {'x', 'y', 'z'});
  RefObj::Ptr node = RefObj::Ptr::adopt(
      new DP::NodeDataImpl(nullptr, packetWith<DP::Packets::P2PNodeData>(nodeBody, 16)));
  auto& n = static_cast<const DP::Data&>(*node.get());
  EXPECT_EQ(n.flags(), 0xABCDu);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.data()), 3), "xyz");

  // Stream data of 40 bytes in all: 16 payload bytes.
  auto strmBody = le32({7, 9, 0x00030008, 12, 0, 0, 0, 0});
  auto* strm = new DP::StrmDataImpl(nullptr, packetWith<DP::Packets::P2PStrmData>(strmBody, 16));
  EXPECT_EQ(strm->size(), 16u);
  EXPECT_EQ(strm->flags(), 0x00030008u);
  strm->release();

  // Reliable data of 40 bytes in all: 8 payload bytes; the sid loses its
  // acknowledgement bit.
  auto rBody = le32({7, 9, 3, 5, 0x80000000u | 42, 1, 0xAA, 0xBB});
  auto* rdata = new DP::StrmRDataImpl(nullptr, packetWith<DP::Packets::P2PStrmRData>(rBody, 24));
  EXPECT_EQ(rdata->size(), 8u);
  EXPECT_EQ(rdata->sid(), 42u);
  EXPECT_EQ(rdata->rdataType(), 5u);
  EXPECT_EQ(rdata->data()[0], 0xAA);
  rdata->release();
}

std::vector<uint8_t> blocksBody(const std::vector<std::pair<uint16_t, std::string>>& blocks) {
  auto body = le32({7, 9, 0x00000008u | (static_cast<uint32_t>(blocks.size()) << 16), 30});
  for (auto& [number, bytes] : blocks) {
    body.push_back(static_cast<uint8_t>(number));
    body.push_back(static_cast<uint8_t>(number >> 8));
    body.push_back(static_cast<uint8_t>(bytes.size()));
    body.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  return body;
}

std::vector<std::string> readAll(DP::Data& data) {
  std::vector<std::string> out;
  DP::BlockInfo block;
  while (data.readBlock(block))
    out.push_back(std::to_string(block.number) + ":" +
                  std::string(reinterpret_cast<const char*>(block.bytes), block.size));
  return out;
}

TEST(DataObjects, BlocksAreReadInOrderAndAgainAfterReopening) {
  qrv_test::ScopedCapture log;
  auto* strm = new DP::StrmDataImpl(
      nullptr, packetWith<DP::Packets::P2PStrmData>(blocksBody({{4, "ab"}, {5, ""}, {900, "cde"}}), 16));
  EXPECT_TRUE(readAll(*strm).empty()) << "nothing before openBlocks";
  strm->openBlocks();
  EXPECT_EQ(readAll(*strm), (std::vector<std::string>{"4:ab", "5:", "900:cde"}));
  EXPECT_TRUE(readAll(*strm).empty());
  strm->openBlocks();
  EXPECT_EQ(readAll(*strm).size(), 3u);
  strm->release();
  for (auto& m : log->messages()) EXPECT_EQ(m.find("Too small"), std::string::npos) << m;
}

TEST(DataObjects, TruncatedBlocksStopWithALine) {
  qrv_test::ScopedCapture log;
  auto body = blocksBody({{1, "abcd"}, {2, "efgh"}});
  body.resize(body.size() - 2);  // the last block claims 4 bytes, 2 are there
  auto* strm = new DP::StrmDataImpl(nullptr, packetWith<DP::Packets::P2PStrmData>(body, 16));
  strm->openBlocks();
  EXPECT_EQ(readAll(*strm), std::vector<std::string>{"1:abcd"});
  EXPECT_TRUE(log->contains("Too small bytes (-2) remain in data packet"));
  strm->release();

  auto* empty = new DP::StrmDataImpl(nullptr, new DP::Packets::P2PStrmData(0, nullptr));
  empty->openBlocks();
  EXPECT_TRUE(readAll(*empty).empty());
  EXPECT_TRUE(log->contains("Too small bytes remain (-4 of 0) in data packet"));
  empty->release();
}

TEST(DataObjects, UnexpectedCallsAnswerNeutrallyAndLogOnce) {
  qrv_test::ScopedCapture log;
  auto* node = new DP::NodeDataImpl(nullptr, new DP::Packets::P2PNodeData(0, nullptr));
  auto* strm = new DP::StrmDataImpl(nullptr, new DP::Packets::P2PStrmData(0, nullptr));
  auto* rdata = new DP::StrmRDataImpl(nullptr, new DP::Packets::P2PStrmRData(0, nullptr));
  DP::BlockInfo block;
  node->openBlocks();
  EXPECT_FALSE(node->readBlock(block));
  EXPECT_EQ(node->sid(), 0u);
  EXPECT_EQ(node->rdataType(), 0u);
  EXPECT_EQ(strm->sid(), 0u);
  EXPECT_EQ(strm->rdataType(), 0u);
  EXPECT_EQ(rdata->flags(), 0u);
  rdata->openBlocks();
  EXPECT_FALSE(rdata->readBlock(block));
  const char* expected[] = {
      "Unexpected call NodeDataImpl::openBlocks()", "Unexpected call NodeDataImpl::readBlock()",
      "Unexpected call NodeDataImpl::sid()",        "Unexpected call NodeDataImpl::rdataType()",
      "Unexpected call StrmDataImpl::sid()",        "Unexpected call StrmDataImpl::rdataType()",
      "Unexpected call StrmRDataImpl::flags()",     "Unexpected call StrmRDataImpl::openBlocks()",
      "Unexpected call StrmRDataImpl::readBlock()",
  };
  auto messages = log->messages();
  for (const char* line : expected)
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string(line)), 1) << line;
  node->release();
  strm->release();
  rdata->release();
}

}  // namespace limits_data_test
