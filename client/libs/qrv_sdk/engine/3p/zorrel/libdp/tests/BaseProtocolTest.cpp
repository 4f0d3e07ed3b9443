#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DPTestSupport.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "libdp/ControlProtocol.h"
#include "libdp/Packets.h"

using namespace DP::Packets;
using dp_test::bytesOf;
using dp_test::header;
using dp_test::hexOf;

namespace dp_test {

// The control link with a recording in place of the client's handling: the
// types of the base (KeepAlive, Bye, Ping, Pong) are applied as usual, the
// others are taken and recorded; Ready and ClientIP go to the base, which
// cannot apply them.
class RecordingProtocol : public DP::ControlProtocol {
 public:
  void applyPacket(BasePacket* packet) override {
    const uint32_t type = packet->type();
    if (type == kKeepAlive || type == kBye || type == kPing || type == kPong || type == kReady ||
        type == kClientIP || type == kStartTLS) {
      ControlProtocol::applyPacket(packet);
      return;
    }
    applied.emplace_back(type, packet->size());
  }
  std::vector<std::pair<uint32_t, uint32_t>> applied;
};

class ControlLink : public ::testing::Test {
 protected:
  void SetUp() override {
    dp_test::createStaticObjects();
    protocol = new RecordingProtocol;
    protocol->setErrorHandler(&errors);
    stream = std::make_shared<dp_test::PacketStream>(loop, protocol);
  }
  void connect() { stream->onConnected(); }
  void feed(const std::string& hex) { stream->feed(bytesOf(hex)); }

  ASIO::EventLoop loop;
  dp_test::ErrorRecorder errors;
  RecordingProtocol* protocol = nullptr;  // owned by the stream
  std::shared_ptr<dp_test::PacketStream> stream;
};

}  // namespace dp_test

using dp_test::ControlLink;
using dp_test::RecordingProtocol;

TEST_F(ControlLink, HostileBytesCloseTheLinkWithTheirText) {
  struct Row {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"header announcing 524,289", header(524289, kNodeInfo) + "07000000 01000000",
       "LPProtocol::onDataReceived() - Package too large (524289 bytes)"},
      {"length 7", header(7, kPing), "LPProtocol::onDataReceived() - Package size (7 bytes) less then packet header size (8 bytes)"},
      {"type 0x7777", header(8, 0x7777), "DP::ControlProtocol: Can't create packet with size 8 and type 30583 (0x00007777)"},
      {"a peer-to-peer type", header(28, kP2PHello) + std::string(40, '0'),
       "DP::ControlProtocol: Can't create packet with size 28 and type 4097 (0x00001001)"},
      {"Welcome of length 24", header(24, kWelcome) + std::string(32, '0'),
       "DP::ControlProtocol: Size of created packet is 20 (type 0x00000005) but requested 24"},
      {"KeepAlive of length 12", header(12, kKeepAlive) + "00000000",
       "DP::ControlProtocol: Size of created packet is 8 (type 0x00000001) but requested 12"},
      {"ClientIP", header(12, kClientIP) + "0302010a",
       "Exception in DP::ControlProtocol::onGetPacket(0x0A01) - DP::ControlProtocol: Unknown how to apply packet "
       "2561 (0x00000a01)"},
      {"StartTLS", header(8, kStartTLS),
       "Exception in DP::ControlProtocol::onGetPacket(0x0A03) - DP::ControlProtocol: Unknown how to apply packet "
       "2563 (0x00000a03)"},
      {"CnfJoined of body 5", header(13, kCnfJoined) + "03000000 00",
       "Exception in DP::ControlProtocol::onGetPacket(0x0006) - BasePacket verification failed for packet 6. "
       "Packet body size is 5, but must be 9 or more."},
      {"CnfDeclined with a cut entry", header(15, kCnfDeclined) + "01000001 616263",
       "Exception in DP::ControlProtocol::onGetPacket(0x000E) - KVPacket::Iterator::testCString() can't found end "
       "of CString for 0x01000001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SetUp();
    connect();
    // A Ping ahead shows the link worked until the bad packet, and one behind
    // that nothing after it is read.
    feed(header(12, kPing) + "01000000 " + row.bytes + header(12, kPing) + "02000000");
    EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
    EXPECT_EQ(errors.messages, std::vector<std::string>{row.text});
    ASSERT_EQ(stream->sent.size(), 1u);
    EXPECT_EQ(hexOf(stream->sent[0]), hexOf(bytesOf(header(12, kPong) + "01000000")));
    errors.messages.clear();
  }
}

TEST_F(ControlLink, TheLargestPacketIsTaken) {
  connect();
  // A NodeInfo of 524,288 bytes: its fixed part, then one BIN entry filling it.
  const uint32_t binSize = 524288 - 8 - 8 - 8;
  std::vector<uint8_t> bytes = bytesOf(header(524288, kNodeInfo) + "07000000 01000000 63000006");
  bytes.push_back(static_cast<uint8_t>(binSize));
  bytes.push_back(static_cast<uint8_t>(binSize >> 8));
  bytes.push_back(static_cast<uint8_t>(binSize >> 16));
  bytes.push_back(static_cast<uint8_t>(binSize >> 24));
  bytes.resize(524288, 0xAB);
  stream->feed(bytes);
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateConnected);
  ASSERT_EQ(protocol->applied.size(), 1u);
  EXPECT_EQ(protocol->applied[0], std::make_pair(uint32_t(kNodeInfo), 524288u));
}

TEST_F(ControlLink, EveryServerPacketIsBuiltAtItsSize) {
  connect();
  const std::vector<std::string> packets = {
      "28000000 02000000 02000100 00000000 00000000 0000 00000000 00000000 0000 01000001 61626300",
      "0d000000 03000000 726f6f6d00",
      "1e000000 04000000 07000000 01000000 02000002 02000000 01000001 6e00",
      "14000000 05000000 07000000 efbeadde 0100000a",
      "15000000 06000000 03000000 01000000 726f6f6d00",
      "10000000 07000000 03000000 07000000",
      "0c000000 08000000 03000000",
      "11000000 0d000000 0d000001 6275737900",
      "1a000000 0e000000 01000001 726f6f6d00 0d000001 66756c6c00",
      "12000000 01010000 03000000 02000000 7300",
      "1a000000 02010000 09000000 03000000 02000000 07000000 7300",
      "20000000 03010000 09000000 03000000 07000000 00000000 ffffffff 14000000",
      "10000000 04010000 03000000 09000000",
      "1e000000 05010000 03000000 09000000 02000000 07000000 01000001 7300",
      "1d000000 06010000 0e000002 03000000 01000001 7300 0d000001 6e6f00",
      "22000000 01080000 07000000 08000000 feffffff 0100 0a000000 14000000 1e000000",
  };
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (const std::string& hex : packets) {
    std::vector<uint8_t> bytes = bytesOf(hex);
    expected.emplace_back(bytes[4] | bytes[5] << 8, static_cast<uint32_t>(bytes.size()));
    stream->feed(bytes);
  }
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_EQ(protocol->applied, expected);
}

TEST_F(ControlLink, PingIsAnsweredWithPongOfTheSameValue) {
  connect();
  feed(header(12, kPing) + "d2040000");
  ASSERT_EQ(stream->sent.size(), 1u);
  EXPECT_EQ(hexOf(stream->sent[0]), hexOf(bytesOf("0c000000 0c000000 d2040000")));
  EXPECT_EQ(stream->sentFlags[0], Utils::IBuffer::NoDelay);
}

TEST_F(ControlLink, PingWaitsForThePongOfTheLastOne) {
  connect();
  protocol->sendPing();  // none until the first Pong
  EXPECT_TRUE(stream->sent.empty());
  feed(header(12, kPong) + "00000000");
  EXPECT_EQ(protocol->pendingPings(), 0);
  EXPECT_EQ(protocol->rttSamples(), 1u);
  protocol->sendPing();
  protocol->sendPing();
  ASSERT_EQ(stream->sent.size(), 1u);
  EXPECT_EQ(stream->sent[0][4], kPing);
  EXPECT_EQ(protocol->pendingPings(), 1);
}

TEST_F(ControlLink, RoundTripStatisticsKeepTheLastTenSamples) {
  for (uint32_t sample = 10; sample <= 110; sample += 10) EXPECT_EQ(protocol->onRoundTrip(sample), sample == 10);
  EXPECT_EQ(protocol->rttSamples(), 11u);
  EXPECT_EQ(protocol->rttAvg(), 65u);
  EXPECT_EQ(protocol->rttMin(), 10u);
  EXPECT_EQ(protocol->rttMax(), 110u);
  EXPECT_EQ(protocol->rttLast(), 110u);
  EXPECT_EQ(protocol->rttFirstAvg(), 10u);
}

TEST_F(ControlLink, IdleTicksSendKeepAliveOnceTwoPassWithoutWriting) {
  connect();
  EXPECT_EQ(stream->ioTimeOut, std::make_pair(20u, 4u));
  // Ticks left before the time-out: 3 after one idle tick, 2 after two.
  EXPECT_FALSE(protocol->onIOTick(3, 3));
  EXPECT_TRUE(stream->sent.empty());
  EXPECT_FALSE(protocol->onIOTick(3, 2));
  EXPECT_FALSE(protocol->onIOTick(2, 1));
  ASSERT_EQ(stream->sent.size(), 2u);
  EXPECT_EQ(hexOf(stream->sent[0]), "0800000001000000");
  EXPECT_EQ(hexOf(stream->sent[1]), "0800000001000000");
}

TEST_F(ControlLink, TheIdleTimeOutCanBeShortened) {
  protocol->setIOTimeOut(2, 4);
  connect();
  EXPECT_EQ(stream->ioTimeOut, std::make_pair(2u, 4u));
}

TEST_F(ControlLink, ByeFromThePeerClosesAndOursClosesAfterWriting) {
  qrv_test::ScopedCapture log;
  connect();
  feed(header(8, kBye));
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_TRUE(log->contains("Receive BYE packet, close connection ..."));

  SetUp();
  connect();
  protocol->sendBye();
  ASSERT_EQ(stream->sent.size(), 1u);
  EXPECT_EQ(hexOf(stream->sent[0]), "080000000a000000");
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
}
