/*
 * Feeds hand-built packets to a screen stream and to a reliable-data receiver and checks what they
 * keep, send on and log. The builder functions make packets for conference 4, stream 9; the
 * fixture passes them through the stream's dispatch or straight to its screen manager, and
 * ScreenLink turns what a subscriber is sent into short lines of text for comparison. A META has
 * to be received before blocks are accepted, and the packet indexes a test gives decide which
 * blocks are newer. Packets are reference counted: receive(), store() and the link's sendBuffer()
 * release the one they are handed.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/SocketlessStream.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/Data.h"
#include "libnode/GNBlocks.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Node.h"
#include "libnode/RDataManager.h"

namespace screen_data_test {

using DP::Packets::P2PStrmData;

std::string typeName(uint32_t type) {
  static const char* const names[] = {"?",      "META",   "BLOCK", "BLOCK_EOF", "RING",
                                      "LATEST", "KEYED",  "7",     "BLOCKS",    "BLOCKS_EOF"};
  return type < 10 ? names[type] : std::to_string(type);
}

// What a subscriber's link carries: "TYPE IDX" for data, "TYPE IDX [n,...]"
// for BLOCKS packets (their block numbers), "BLOCK IDX #n" for single
// blocks, "ping" for pings. Its send queue reports empty unless told.
class ScreenLink : public qrv_test::SocketlessStream {
 public:
  explicit ScreenLink(ASIO::EventLoop& loop) : SocketlessStream(loop, "ScreenLink", nullptr) {}
  void requestData(uint8_t*, uint32_t) override {}
  bool isSendQueueEmpty() override { return queueEmpty; }
  void sendBuffer(Utils::IBuffer* buffer) override {
    auto* packet = dynamic_cast<DP::Packets::BasePacket*>(buffer);
    ASSERT_NE(packet, nullptr);
    if (packet->type() == DP::Packets::kP2PStrmPing) {
      sent.push_back("ping");
    } else if (packet->type() == DP::Packets::kP2PStrmData) {
      auto* data = static_cast<P2PStrmData*>(packet);
      std::string line = typeName(data->u32(16) & 0xFFFF) + " " + std::to_string(data->dataIndex());
      if (data->dataType() == DP::DT_BLOCKS || data->dataType() == DP::DT_BLOCKS_EOF) {
        // The added reference goes with the view, so the release at the end of sendBuffer() still
        // accounts for the one passed in.
        DP::StrmDataImpl view(nullptr, (data->addRef(), data));
        view.openBlocks();
        DP::BlockInfo block;
        std::string numbers;
        while (view.readBlock(block)) {
          numbers += (numbers.empty() ? "" : ",") + std::to_string(block.number);
          ++blocksSeen[block.number];
        }
        line += " [" + numbers + "]";
        sizes.push_back(data->size() - 24);
      } else if (data->dataType() == DP::DT_BLOCK || data->dataType() == DP::DT_BLOCK_EOF) {
        // An old-format block ends with its number, as block() below builds it, so the last four
        // bytes are read.
        const uint32_t number = data->u32(data->size() - 4);
        line += " #" + std::to_string(number);
        ++blocksSeen[number];
        if (data->flags() & Utils::IBuffer::NoDelay) line += " nodelay";
      }
      sent.push_back(line);
    } else {
      sent.push_back("type " + std::to_string(packet->type()));
    }
    packet->release();
  }
  bool queueEmpty = true;
  std::vector<std::string> sent;
  std::vector<uint32_t> sizes;
  std::map<uint32_t, int> blocksSeen;
};

// A screen stream of conference 4, id 9, published by node 2, with the plain
// screen manager; it records the seeder scores it is given.
class ScreenStream : public DP::BaseStream {
 public:
  ScreenStream() : BaseStream(4, 9, 2, "screen", RefObj::Ptr::adopt(new DP::BaseNode(2))) {}
  DP::RDataManager* createRDM(uint32_t) override { return new DP::RDataReceiver(); }
  // Good and bad scores share one list and are told apart by sign: onBadStat(180) is stored as
  // -180.
  void onGoodStat(int32_t amount) override { scores.push_back(amount); }
  void onBadStat(int32_t amount) override { scores.push_back(-amount); }
  uint32_t nowMs() const override { return now; }
  DP::GlintorSDM& screen() { return static_cast<DP::GlintorSDM&>(sdm()); }
  std::vector<int32_t> scores;
  uint32_t now = 1000;
};

P2PStrmData* dataPacket(uint16_t type, uint32_t index, const std::vector<uint8_t>& payload) {
  auto* p = new P2PStrmData(static_cast<uint32_t>(payload.size()), payload.data());
  p->setConferenceId(4);
  p->setStreamId(9);
  p->setDataType(type);
  p->setDataIndex(index);
  return p;
}

// The codec's header wrapping around three META entries (kind, n = 0, u16).
P2PStrmData* meta(uint32_t index, uint16_t width, uint16_t height, uint16_t blockSize) {
  std::vector<uint8_t> payload = {12, 0, 0, 0};
  for (auto [kind, value] : {std::pair<uint8_t, uint16_t>{1, width}, {2, height}, {3, blockSize}})
    payload.insert(payload.end(), {kind, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  payload.insert(payload.end(), 12, 0);
  return dataPacket(DP::DT_META, index, payload);
}

// A BLOCKS packet whose index is its last block's; each block's bytes are
// its number repeated.
P2PStrmData* blocks(uint16_t type, uint32_t index, const std::vector<uint32_t>& numbers, uint32_t size = 300) {
  // The index belongs to the last block and the ones before count down from it: three blocks at
  // index 20 have the indexes 18, 19 and 20. A test therefore has to leave a gap for them after
  // the previous packet. A size of 0 makes blocks without bytes.
  DP::GNBlocks writer;
  writer.begin();
  for (uint32_t n : numbers) writer.addBlock(n, size, std::vector<uint8_t>(size, static_cast<uint8_t>(n)).data());
  P2PStrmData* p = writer.finish(false);
  p->setConferenceId(4);
  p->setStreamId(9);
  p->setDataType(type);
  p->setDataIndex(index);
  return p;
}

// An old-format single block: its bytes, then the u32 block number.
P2PStrmData* block(uint16_t type, uint32_t index, uint32_t number, uint32_t size = 10) {
  std::vector<uint8_t> payload(size, static_cast<uint8_t>(number));
  // The number goes in lowest byte first: with the default size the payload is 14 bytes, and
  // number 7 ends it as 7, 0, 0, 0.
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(number >> (8 * i)));
  return dataPacket(type, index, payload);
}

P2PStrmData* keyed(uint32_t index, uint32_t key) {
  return dataPacket(DP::DT_KEYED, index, {1, 2, static_cast<uint8_t>(key), 0, 0, 0});
}

class ScreenData : public ::testing::Test {
 protected:
  ScreenData() : holder(RefObj::Ptr::adopt(new ScreenStream())) { stream().init(); }
  ScreenStream& stream() { return *holder.as<ScreenStream>(); }
  DP::GlintorSDM& sdm() { return stream().screen(); }
  // Hands the packet to the stream as its seeder would, and drops it.
  void receive(P2PStrmData* packet) {
    stream().dispatch(*packet);
    packet->release();
  }
  // Straight to the manager, past the stream's index order.
  void store(P2PStrmData* packet) {
    sdm().onStrmData(*packet);
    packet->release();
  }
  // fromIdx is the last index the subscriber already has, and only newer packets are sent: 0 asks
  // for the whole stored state, and 1 after a META at index 1 leaves nothing to send yet.
  std::shared_ptr<ScreenLink> subscribe(uint32_t version = DP::Packets::kProtocolVersion, uint32_t fromIdx = 0) {
    auto link = std::make_shared<ScreenLink>(loop);
    EXPECT_TRUE(stream().subscribe(link, fromIdx, version));
    link->sent.erase(link->sent.begin());  // the P2PStrmSubscribed answer
    return link;
  }

  ASIO::EventLoop loop;
  RefObj::Ptr holder;
};

TEST_F(ScreenData, TheMetaSizesTheScreenAndAnUnusableOneLeavesItAlone) {
  qrv_test::ScopedCapture log;
  receive(block(DP::DT_BLOCK, 1, 0));
  EXPECT_TRUE(log->contains("GlintorSDM[4:9]::addData() - first data packet must be META."));
  EXPECT_FALSE(sdm().hasMeta());

  // The sizes are rounded up to whole blocks: 100 / 32 gives 4 and 50 / 32 gives 2, so blocks 0 to
  // 7 are valid. Block 8 is refused with a log line and block 7 is the one stored.
  receive(meta(2, 100, 50, 32));
  EXPECT_EQ(sdm().totalBlocks(), 8u) << "4 x 2 blocks of 32";
  receive(block(DP::DT_BLOCK, 3, 8));
  EXPECT_TRUE(log->contains("GlintorSDM::onStrmData() - block out of range 8 (max: 8)"));
  receive(block(DP::DT_BLOCK, 4, 7));
  EXPECT_EQ(sdm().storedBlocks(), 1u);

  struct Case {
    uint16_t width, height, blockSize;
    uint32_t expectedBlocks;  // 8: refused, the stored screen stays
    const char* line;
  };
  // 65535 x 65535 blocks still fit in 32 bits and are refused for exceeding 65536, while 4096 / 16
  // gives 256 x 256, exactly the limit, and is accepted. A null line marks a META that is
  // accepted.
  const Case cases[] = {
      {100, 50, 0, 8, "GlintorSDM[4:9]::setMetaPacket() - META without block size refused"},
      {65535, 65535, 1, 8, "GlintorSDM[4:9]::setMetaPacket() - META of 4294836225 blocks refused (max: 65536)"},
      {4096, 4096, 16, 65536, nullptr},
      {64, 64, 32, 4, nullptr},
  };
  uint32_t index = 10;
  for (const Case& c : cases) {
    receive(meta(++index, c.width, c.height, c.blockSize));
    EXPECT_EQ(sdm().totalBlocks(), c.expectedBlocks) << c.width << "x" << c.height << "/" << c.blockSize;
    if (c.line) {
      EXPECT_TRUE(log->contains(c.line)) << c.line;
      EXPECT_EQ(sdm().storedBlocks(), 1u) << "the stored screen stays";
    }
  }
  EXPECT_EQ(sdm().storedBlocks(), 0u) << "a new META resets the blocks";
  EXPECT_EQ(sdm().listing(), std::vector<std::string>{"meta 14"});
}

TEST_F(ScreenData, TheNewestVersionOfEachBlockWins) {
  qrv_test::ScopedCapture log;
  receive(meta(1, 100, 50, 32));
  receive(blocks(DP::DT_BLOCKS, 20, {0, 1, 2}));
  EXPECT_EQ(sdm().listing(), (std::vector<std::string>{"meta 1", "blocks 3@20", "block 0@18", "block 1@19",
                                                       "block 2@20"}));
  // This goes through store() because 17 is below the stream's last index, 20. Block 1 stands at
  // 19, so the older version is dropped with a log line.
  store(block(DP::DT_BLOCK, 17, 1));
  EXPECT_TRUE(log->contains("Incomming screen block #1 to old 17 vs 19"));
  // Block 0 stood at 18, so this version replaces it, and its EOF type completes the first frame.
  store(block(DP::DT_BLOCK_EOF, 20, 0));
  EXPECT_EQ(sdm().listing(), (std::vector<std::string>{"meta 1", "blocks 3@20", "block 1@19", "block 2@20",
                                                       "block 0@20"}))
      << "an equal index replaces and moves to the end";
  EXPECT_EQ(sdm().framesReceived(), 1u);

  // The next frame's first block lets the previous frame's packets go.
  receive(blocks(DP::DT_BLOCKS_EOF, 22, {3, 4}, 0));
  // The packet entry "blocks 3@20" is gone, but its blocks 1 and 2 stay on their own because no
  // newer version of them has come.
  EXPECT_EQ(sdm().listing(), (std::vector<std::string>{"meta 1", "block 1@19", "block 2@20", "block 0@20",
                                                       "blocks 2@22", "block 3@21", "block 4@22"}))
      << "empty blocks are blocks too";
}

TEST_F(ScreenData, CompanionsKeepTheirLatestItems) {
  receive(meta(1, 100, 50, 32));
  uint32_t index = 1;
  // The ring items take indexes 2 to 66, one more than the 64 kept, so index 2 is dropped and the
  // list starts at 3.
  for (int i = 0; i < 65; ++i) receive(dataPacket(DP::DT_RING, ++index, {1}));
  // A LATEST item is replaced by the next one, 67 by 70, and a KEYED item only by one with the
  // same key: 68 gives way to 71 for key 5, while 69 stays for key 6.
  receive(dataPacket(DP::DT_LATEST, ++index, {1}));  // 67
  receive(keyed(++index, 5));                         // 68
  receive(keyed(++index, 6));                         // 69
  receive(dataPacket(DP::DT_LATEST, ++index, {2}));   // 70
  receive(keyed(++index, 5));                         // 71
  receive(dataPacket(7, ++index, {1}));               // not kept
  std::vector<std::string> list = sdm().listing();
  ASSERT_EQ(list.size(), 1u + 64u + 3u);
  EXPECT_EQ(list[1], "ring 3") << "the oldest of 65 went";
  EXPECT_EQ(list[64], "ring 66");
  EXPECT_EQ(std::vector<std::string>(list.end() - 3, list.end()),
            (std::vector<std::string>{"keyed 6@69", "latest 70", "keyed 5@71"}));

  // A new META keeps the companions.
  receive(meta(80, 64, 64, 32));
  // The total stays 68 because the new META replaces the one at index 1 and moves to the end,
  // where the highest index belongs.
  list = sdm().listing();
  EXPECT_EQ(list.size(), 68u);
  EXPECT_EQ(list.back(), "meta 80");
}

// Two frames, a ring item between them and a latest item after: a late
// subscriber gets the META, the blocks last changed in the first frame
// merged under 2,000 bytes, the ring item, the second frame's packet as it
// came (its blocks not again) and the latest item: each block once.
TEST_F(ScreenData, ALateJoinerGetsOneScreen) {
  receive(meta(1, 256, 64, 32));  // 16 blocks
  // Blocks 0 to 15 get indexes 2 to 17. The second frame rewrites 0 and 1 at 19 and 20, which
  // leaves blocks 2 to 15, at 4 to 17, as the part of the first frame still current.
  receive(blocks(DP::DT_BLOCKS, 7, {0, 1, 2, 3, 4, 5}));
  receive(blocks(DP::DT_BLOCKS, 13, {6, 7, 8, 9, 10, 11}));
  receive(blocks(DP::DT_BLOCKS_EOF, 17, {12, 13, 14, 15}));
  receive(dataPacket(DP::DT_RING, 18, {1}));
  receive(blocks(DP::DT_BLOCKS_EOF, 20, {0, 1}));
  receive(dataPacket(DP::DT_LATEST, 21, {1}));

  {
    auto late = subscribe(DP::kBlocksPeerVersion);
    // Those 14 blocks of 300 bytes are merged six at a time, since 6 x 300 is 1800 and a seventh
    // would give 2100: groups of 6, 6 and 2. A merged packet carries its last block's index, here
    // 9, 15 and 17. The ping follows the packet that ends the frame.
    EXPECT_EQ(late->sent, (std::vector<std::string>{"META 1", "BLOCKS 9 [2,3,4,5,6,7]", "BLOCKS 15 [8,9,10,11,12,13]",
                                                    "BLOCKS 17 [14,15]", "RING 18", "BLOCKS_EOF 20 [0,1]", "ping",
                                                    "LATEST 21"}));
    for (uint32_t size : late->sizes) EXPECT_LT(size, 2000u);
    ASSERT_EQ(late->blocksSeen.size(), 16u);
    for (auto [number, times] : late->blocksSeen) EXPECT_EQ(times, 1) << "block " << number;
  }

  // Starting from 18 leaves out the ring item at 18 itself and everything older.
  auto fromIndex = subscribe(DP::kBlocksPeerVersion, 18);
  EXPECT_EQ(fromIndex->sent, (std::vector<std::string>{"BLOCKS_EOF 20 [0,1]", "ping", "LATEST 21"}));
}

TEST_F(ScreenData, OlderPeersGetBlocksOneByOne) {
  receive(meta(1, 100, 50, 32));
  struct Case {
    uint32_t version;
    std::vector<std::string> expected;
  };
  // Version 0x00010001 gets the packet split: its three blocks become indexes 8, 9 and 10, and
  // only the last has the EOF type and NoDelay. Version 0x00010002 gets the packet as it came.
  const Case cases[] = {
      {0x00010001, {"BLOCK 8 #0", "BLOCK 9 #1", "BLOCK_EOF 10 #2 nodelay", "ping"}},
      {0x00010002, {"BLOCKS_EOF 10 [0,1,2]", "ping"}},
  };
  std::vector<std::shared_ptr<ScreenLink>> links;
  for (const Case& c : cases) links.push_back(subscribe(c.version, 1));
  receive(blocks(DP::DT_BLOCKS_EOF, 10, {0, 1, 2}, 7));
  for (size_t i = 0; i < links.size(); ++i)
    EXPECT_EQ(links[i]->sent, cases[i].expected) << std::hex << cases[i].version;
}

// A subscriber whose link still holds data at a frame's end misses live
// packets, catches up on the newest state once the link drains, and the
// frames it missed are reported in its next statistics.
TEST_F(ScreenData, ALaggingSubscriberCatchesUpWithTheCurrentState) {
  receive(meta(1, 100, 50, 32));
  auto link = subscribe(DP::kBlocksPeerVersion, 1);
  // The queue is looked at when a frame ends, so the packet at index 3 still goes out and the
  // subscriber is held back only after it. The later catch-up shows this, as it does not bring
  // block 0 again.
  link->queueEmpty = false;
  receive(blocks(DP::DT_BLOCKS_EOF, 3, {0, 1}));
  EXPECT_FALSE(stream().hasReadySubscribers());
  link->sent.clear();
  uint32_t index = 3;
  for (int frame = 0; frame < 4; ++frame) receive(blocks(DP::DT_BLOCKS_EOF, index += 2, {1, 2}));
  EXPECT_TRUE(link->sent.empty()) << "nothing live while it lags";

  link->queueEmpty = true;
  // Reporting the drained link starts the catch-up. The missed frames have indexes 5, 7, 9 and 11
  // and change only blocks 1 and 2, so packet 11 alone brings the subscriber up to date and the
  // other three count as dropped.
  stream().onSubscriberAllBuffersWriten(link.get());
  EXPECT_EQ(link->sent, (std::vector<std::string>{"BLOCKS_EOF 11 [1,2]", "ping"}))
      << "the newest packet holds every changed block";
  auto* stat = new DP::Packets::P2PStrmStat(4, 9);
  sdm().fillStat(*stream().findSubscriber(link.get()), *stat);
  // The 99 is the default for a missing entry, so an absent count cannot pass as 3.
  EXPECT_EQ(stat->getUInt32(DP::Packets::P2PStrmStat::kDroppedFrames, 99), 3u) << "frames 2 to 4";
  stat->release();
}

TEST_F(ScreenData, TheLocalReaderReturnsWhatIsNewerOnly) {
  P2PStrmData* out = nullptr;
  EXPECT_FALSE(sdm().getNext(out, 0));
  receive(meta(1, 100, 50, 32));
  receive(blocks(DP::DT_BLOCKS_EOF, 4, {0, 1, 2}));
  std::vector<std::string> read;
  uint32_t position = 0;
  // getNext() hands out the next packet newer than position together with a reference, so the
  // index is read before the release.
  while (sdm().getNext(out, position)) {
    position = out->dataIndex();
    read.push_back(typeName(out->dataType()) + " " + std::to_string(position) + " x" +
                   std::to_string(out->itemCount()));
    out->release();
  }
  EXPECT_EQ(read, (std::vector<std::string>{"META 1 x0", "BLOCKS_EOF 4 x3"}));
  EXPECT_FALSE(sdm().getNext(out, position));
  receive(dataPacket(DP::DT_LATEST, 5, {1}));
  ASSERT_TRUE(sdm().getNext(out, position));
  EXPECT_EQ(out->dataIndex(), 5u);
  out->release();

  // From the start again, the next frame's stored blocks come merged.
  receive(blocks(DP::DT_BLOCKS, 7, {3, 4}));
  // The reader starts over here along with position. Blocks 3 and 4, at indexes 6 and 7, have let
  // the first frame's packet go, so its three blocks now come back as a merged BLOCKS 4 instead of
  // the BLOCKS_EOF 4 read before.
  sdm().resetReader();
  read.clear();
  for (position = 0; sdm().getNext(out, position); out->release()) {
    position = out->dataIndex();
    read.push_back(typeName(out->dataType()) + " " + std::to_string(position) + " x" +
                   std::to_string(out->itemCount()));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"META 1 x0", "BLOCKS 4 x3", "LATEST 5 x0", "BLOCKS 7 x2"}))
      << "the frame in progress has no end yet";
}

TEST_F(ScreenData, SeederScoresAndStatistics) {
  struct Case {
    uint32_t rtt;
    uint32_t dropped;  // 0xFFFFFFFF: no entry
    int32_t score;
  };
  // The scores fit 50 minus the round trip, as 50 - 10 = 40, and the one dropped frame takes off
  // 200 more: 50 - 30 - 200 = -180. A missing drop entry scores like zero drops.
  const Case cases[] = {{10, 0xFFFFFFFF, 40}, {10, 0, 40}, {50, 0, 0}, {30, 1, -180}};
  for (const Case& c : cases) {
    auto* stat = new DP::Packets::P2PStrmStat(4, 9);
    stat->setRtt(c.rtt);
    if (c.dropped != 0xFFFFFFFF) stat->addUInt32(DP::Packets::P2PStrmStat::kDroppedFrames, c.dropped);
    sdm().onSeederStat(*stat);
    stat->release();
    ASSERT_FALSE(stream().scores.empty());
    EXPECT_EQ(stream().scores.back(), c.score) << c.rtt << "/" << c.dropped;
  }

  // The counters are created before the packets arrive so that these are counted; after the
  // delete, instance() is null.
  auto* counters = new DP::GNDMStat();
  receive(meta(1, 100, 50, 32));
  // A peer of this version takes single blocks, so the one packet counts as split and as three old
  // block packets. The 15 bytes in the reply are three blocks of 5.
  auto link = subscribe(0x00010001, 1);
  receive(blocks(DP::DT_BLOCKS_EOF, 3, {0, 1, 2}, 5));
  std::string reply;
  EXPECT_FALSE(counters->execute(Utils::StrRef("gndm-stats"), reply));
  ASSERT_TRUE(counters->execute(Utils::StrRef("gndm-stat"), reply));
  EXPECT_NE(reply.find("  New 'blockS' packets: 1\r\n  Screen blocks  count: 3\r\n  Screen blocks   size: 15\r\n"
                       "  EndOfFrame     count: 1\r\n"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("  Splited 'BLOCKS' packets: 1\r\n  Merged  'BLOCKS' packets: 0\r\n  Old 'block'      "
                       "packets: 3\r\n"),
            std::string::npos)
      << reply;
  delete counters;
  EXPECT_EQ(DP::GNDMStat::instance(), nullptr);

  std::string text;
  sdm().dump(text);
  EXPECT_EQ(text.substr(0, text.find("  Received")),
            "  Meta packet IDX: 1 (W: 100, H: 50)\r\n  Have 3 of 8 blocks in last frame\r\n"
            "  Current EOF Block IDX: 3\r\n"
            "  Screen size statistic: Min: 15, Avg: 15, Max: 15;  Last: 15 bytes\r\n"
            "  Screen size statistic: Min: 3, Avg: 3, Max: 3;  Last: 3 blocks\r\n");
}

// The receiver acknowledges what asks for it (duplicates too), takes each
// source's packets in index order from the first it sees, and drops
// duplicates and gaps.
TEST(ReliableData, TheReceiverKeepsEachSourcesOrder) {
  qrv_test::ScopedCapture log;
  ASIO::EventLoop loop;
  auto link = std::make_shared<ScreenLink>(loop);
  auto* receiver = new DP::RDataReceiver();
  struct Case {
    uint32_t source, index;
    bool ack, accepted;
    const char* line;
  };
  // Source 8 starts at 5 and then expects 6 and 7. The repeated 6 is acknowledged but not queued,
  // and 9 is dropped without moving the expected index, so 7 is still taken later. Source 9 has
  // its own sequence, starting at 1.
  const Case cases[] = {
      {8, 5, false, true, "Init RDataBuffer with IDX 5"},
      {8, 6, true, true, nullptr},
      {8, 6, true, false, "DP ignore RData from 8, idx 6 (expected 7)"},
      {8, 9, false, false, "DP ignore RData from 8, idx 9 (expected 7)"},
      {9, 1, false, true, nullptr},
      {8, 7, false, true, nullptr},
  };
  size_t queued = 0, acks = 0;
  for (const Case& c : cases) {
    auto* packet = new DP::Packets::P2PStrmRData(2, "hi");
    packet->setSourceNode(c.source);
    packet->setRDataIndex(c.index);
    packet->setSid(5, c.ack);
    receiver->onNewDataReceived(*packet, link.get());
    packet->release();
    queued += c.accepted;
    acks += c.ack;
    EXPECT_EQ(receiver->queued(), queued) << c.source << ":" << c.index;
    EXPECT_EQ(link->sent.size(), acks) << "acknowledged before the order check";
    if (c.line) {
      EXPECT_TRUE(log->contains(c.line)) << c.line;
    }
  }
  std::vector<uint32_t> order;
  while (DP::Packets::P2PStrmRData* p = receiver->pop()) {
    // Source and index are packed into one number, so 805 is source 8, index 5. pop() returns the
    // packets in the order they were accepted, across sources, and null when none is left.
    order.push_back(p->sourceNode() * 100 + p->rdataIndex());
    p->release();
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{805, 806, 901, 807}));
  receiver->release();
}

}  // namespace screen_data_test
