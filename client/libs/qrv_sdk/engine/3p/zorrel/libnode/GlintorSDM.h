// The data manager of screen streams (type 2). It keeps the current screen
// only: the latest META (width, height, block size), the newest version of
// every block, the last 64 RING items, the LATEST item, the newest KEYED item
// of each key and the multi-block packets of the frame in progress, in one
// list ordered by last update. A late or lagging subscriber gets that state
// (stored blocks merged into packets of under 2,000 bytes) instead of the
// history; a subscriber of an older protocol gets BLOCKS packets split into
// single blocks. Each frame end sent is followed by a ping on the link.
//
// Threads: the stream's operations on the session's processor; storing, the
// state walks and the local reader under the manager's lock; the statistics
// counters are relaxed atomics raised from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AppDebug.h"
#include "common/Buffer.h"
#include "libnode/AbstractSDM.h"
#include "libnode/GNBlocks.h"
#include "libnode/RunningStat.h"

namespace DP {

class SessionImpl;

// Data types of a screen stream's packets (the u16 at offset 16).
enum ScreenDataType : uint16_t {
  DT_META = 1,
  DT_BLOCK = 2,
  DT_BLOCK_EOF = 3,
  DT_RING = 4,
  DT_LATEST = 5,
  DT_KEYED = 6,
  DT_BLOCKS = 8,
  DT_BLOCKS_EOF = 9,
};

// The protocol version from which a peer reads BLOCKS packets.
constexpr uint32_t kBlocksPeerVersion = 0x00010002;

// The process-wide screen statistics and their "gndm-stat" console command.
class GNDMStat : public Protocols::AppDebug::IPlugin {
 public:
  enum Counter {
    RecvOldBlockPackets,
    RecvBlocksPackets,
    RecvBlocks,
    RecvBlockBytes,
    RecvEndOfFrames,
    SentSplitPackets,
    SentMergedPackets,
    SentOldBlockPackets,
    SentBlocksPackets,
    SentBlocks,
    SentBlockBytes,
    SentEndOfFrames,
    DroppedFrames,
    CounterCount
  };

  // Zeroes the counters, joins the console and publishes itself.
  GNDMStat();
  ~GNDMStat() override;

  // The object made at start-up, or null before it and after its end.
  static GNDMStat* instance() { return s_instance.load(std::memory_order_acquire); }
  // Adds to a counter of the process-wide object, when there is one.
  static void count(Counter counter, uint64_t amount = 1) {
    if (GNDMStat* stat = instance()) stat->m_counters[counter].fetch_add(amount, std::memory_order_relaxed);
  }
  uint64_t value(Counter counter) const { return m_counters[counter].load(std::memory_order_relaxed); }

  void help(ASIO::IOStream& stream) override;
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override;
  // The command's answer; false for any other word.
  bool execute(const Utils::StrRef& command, std::string& reply) const;

 private:
  std::array<std::atomic<uint64_t>, CounterCount> m_counters;
  static inline std::atomic<GNDMStat*> s_instance{nullptr};
};

// The ordered state of one screen manager.
class GNDPList {
 public:
  static constexpr uint32_t kPoolSize = 64;

  // A stored block's bytes, number and data index.
  class ScreenBlock : public Utils::Buffer {
   public:
    explicit ScreenBlock(uint32_t number) : blockNumber(number) {}
    uint32_t blockNumber;
    uint32_t dataIdx = 0;
  };

  // kind 1 holds a packet (or nothing yet), kind 2 a screen block.
  struct Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();
    uint32_t dataIdx() const;
    // Releases the packet or frees the block; the node becomes an empty kind 1.
    void clear();

    uint32_t kind = 1;
    Packets::P2PStrmData* packet = nullptr;
    ScreenBlock* block = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    bool linked = false;
  };

  GNDPList() = default;
  GNDPList(const GNDPList&) = delete;
  GNDPList& operator=(const GNDPList&) = delete;

  void append(Node* node);
  // Unlinking the reader's node moves the reader to the next one.
  void unlink(Node* node);
  // Unlinks everything.
  void unlinkAll();

  Node* first = nullptr;
  Node* cursor = nullptr;
  Node* last = nullptr;
  std::array<Node, kPoolSize> pool;
  uint32_t ringIdx = 0;
};

class GlintorSDM : public AbstractSDM {
 public:
  // Blocks a META may describe: their numbers are 16-bit on the wire.
  static constexpr uint32_t kMaxBlocks = 65536;
  static constexpr uint32_t kMergeLimit = GNBlocks::kPacketLimit;

  explicit GlintorSDM(BaseStream& stream);

  Subscriber* newSubscriber(std::shared_ptr<ASIO::IOStream> connection, uint32_t peerVersion) override;
  bool sendToSubscriber(Subscriber& subscriber, Packets::P2PStrmData& packet) override;
  void onDataLost(uint32_t, uint32_t) override {}
  void onSubscriberReady(Subscriber& subscriber) override;
  void fillSubscribed(Packets::P2PStrmSubscribed& packet) override;
  void startSubscriber(Subscriber& subscriber, uint32_t fromIdx) override;
  void onUnindexedData(Packets::P2PStrmData& packet) override;
  void onStrmData(Packets::P2PStrmData& packet) override;
  void fillStat(Subscriber& subscriber, Packets::P2PStrmStat& stat) override;
  void onSeederStat(const Packets::P2PStrmStat& stat) override;
  void onDataAck(Subscriber& subscriber, const Packets::P2PStrmDataAck& ack) override;
  void dump(std::string& text) override;

  // The local reader: the first stored item newer than afterIdx from the
  // reader's place (blocks merged), with a reference for the caller.
  bool getNext(Packets::P2PStrmData*& out, uint32_t afterIdx);
  void resetReader();
  bool hasMeta();
  uint32_t framesSent() const { return m_framesSent.load(std::memory_order_relaxed); }

  // For tests and the listing.
  uint32_t totalBlocks();
  uint32_t storedBlocks();
  uint32_t framesReceived();
  // The stored items in list order: "meta I", "block N@I", "ring I",
  // "latest I", "keyed K@I", "blocks C@I".
  std::vector<std::string> listing();

 protected:
  ~GlintorSDM() override;
  // Stores the packet (taking its own reference when it keeps it).
  void addData(Packets::P2PStrmData& packet);

 private:
  struct ScreenSubscriber : Subscriber {
    using Subscriber::Subscriber;
    uint32_t lastEofFrame = 0;
    uint32_t droppedFrames = 0;
  };

  void setMeta(Packets::P2PStrmData& packet);
  void onBlockPacket(Packets::P2PStrmData& packet);
  void onBlocksPacket(Packets::P2PStrmData& packet);
  void onBlock(uint32_t dataIdx, uint32_t blockNumber, uint32_t size, const uint8_t* data);
  void onEndOfFrame(uint32_t index);
  void startFrame();
  void reset(bool keepCompanions);
  // Under m_lock: a packet of the consecutive stored blocks from the node on;
  // *end is the node after the last one merged.
  Packets::P2PStrmData* merge(GNDPList::Node* from, GNDPList::Node** end);
  // Under m_lock.
  void sendFrom(GNDPList::Node* node, Subscriber& subscriber);
  void sendSplit(ScreenSubscriber& subscriber, Packets::P2PStrmData& packet);
  void sendOne(Subscriber& subscriber, Packets::P2PStrmData* packet);

  std::recursive_mutex m_lock;
  std::unique_ptr<GNDPList::Node> m_meta;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_totalBlocks = 0;
  GNDPList m_list;
  std::unique_ptr<GNDPList::Node[]> m_slots;
  std::vector<std::unique_ptr<GNDPList::Node>> m_frameBlocks;
  uint32_t m_frameBlocksCount = 0;
  uint8_t m_eofSeen = 0;
  uint32_t m_eofIdx = 0;
  uint32_t m_framesReceived = 0;
  uint32_t m_createdAt = 0;
  uint32_t m_frameBytes = 0;
  uint32_t m_frameBlockCount = 0;
  RunningStat m_bytesStat{25};
  RunningStat m_blocksStat{25};
  std::atomic<uint32_t> m_framesSent{0};
  GNDPList::Node m_latest;
  std::map<uint32_t, std::unique_ptr<GNDPList::Node>> m_keyed;
  Packets::P2PStrmData* m_merged = nullptr;
};

// The client's screen manager: numbers what this node publishes, holds upload
// slots while it serves, and tells the listener of received data.
class CGlintorSDM : public GlintorSDM {
 public:
  static constexpr int32_t kOwnStreamUnits = 14;

  CGlintorSDM(BaseStream& stream, SessionImpl& session);

  void addLocalData(Packets::P2PStrmData& packet, bool assignIndex) override;
  void startSubscriber(Subscriber& subscriber, uint32_t fromIdx) override;
  void onStrmData(Packets::P2PStrmData& packet) override;
  void onSubscriberRemoved(Subscriber& subscriber) override;

  // A data packet of this node's stream with the payload (copied when
  // given); null, logged, for another node's stream.
  Packets::P2PStrmData* newDataPacket(uint32_t size, uint16_t type, const void* data);
  // Stamps the ids and publishes the packet through the stream (taking it).
  void sendData(Packets::P2PStrmData* packet);
  bool mine() const { return m_mine != 0; }

 protected:
  ~CGlintorSDM() override;

 private:
  SessionImpl& m_session;
  std::atomic<uint32_t> m_localIdx{0};
  uint8_t m_mine;
};

}  // namespace DP
