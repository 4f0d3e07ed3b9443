#include "libnode/GlintorSDM.h"

#include <cinttypes>
#include <cstring>

#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "common/StrRef.h"
#include "common/TxtProtocol.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/EventMgr.h"
#include "libnode/GNBlocksReader.h"
#include "libnode/Limits.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

namespace {

GNDMStat* g_stat = nullptr;

struct GNDMStatRegistration {
  GNDMStatRegistration() {
    Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<GNDMStat>(75, 75, &g_stat));
  }
} g_gndmStatRegistration;

constexpr uint32_t kScreenHead = 24;
constexpr uint32_t kMetaEntries = 28;
constexpr uint32_t kKeyedKeySize = 4;

uint16_t screenU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool isBlocks(uint16_t type) { return type == DT_BLOCKS || type == DT_BLOCKS_EOF; }
bool isEndOfFrame(uint16_t type) { return type == DT_BLOCK_EOF || type == DT_BLOCKS_EOF; }

void markNoDelay(Packets::P2PStrmData& packet) { packet.setFlags(packet.flags() | Utils::IBuffer::NoDelay); }

}  // namespace

// ---------------------------------------------------------------------------
// GNDMStat

GNDMStat::GNDMStat() {
  for (auto& counter : m_counters) counter.store(0, std::memory_order_relaxed);
  Protocols::AppDebug::addPlugin(this);
  s_instance.store(this, std::memory_order_release);
}

GNDMStat::~GNDMStat() {
  GNDMStat* self = this;
  s_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  Protocols::AppDebug::removePlugin(this);
}

void GNDMStat::help(ASIO::IOStream& stream) {
  ASIO::sendText(stream, "  gndm-stat - Show Glintor Data Manager statistic\r\n");
}

bool GNDMStat::execute(const Utils::StrRef& command, std::string& reply) const {
  if (!(command == Utils::StrRef("gndm-stat"))) return false;
  auto v = [this](Counter c) { return static_cast<unsigned long long>(value(c)); };
  Utils::format(reply,
                "Receive stats:\r\n  Old 'block'  packets: %llu\r\n  New 'blockS' packets: %llu\r\n  Screen blocks  "
                "count: %llu\r\n  Screen blocks   size: %llu\r\n  EndOfFrame     count: %llu\r\n",
                v(RecvOldBlockPackets), v(RecvBlocksPackets), v(RecvBlocks), v(RecvBlockBytes), v(RecvEndOfFrames));
  Utils::format(reply,
                "Send stats:\r\n  Splited 'BLOCKS' packets: %llu\r\n  Merged  'BLOCKS' packets: %llu\r\n  Old "
                "'block'      packets: %llu\r\n  New 'blockS'     packets: %llu\r\n  Screen blocks      count: "
                "%llu\r\n  Screen blocks       size: %llu\r\n  EndOfFrame         count: %llu\r\n  Droped frames      "
                "count: %llu\r\n",
                v(SentSplitPackets), v(SentMergedPackets), v(SentOldBlockPackets), v(SentBlocksPackets), v(SentBlocks),
                v(SentBlockBytes), v(SentEndOfFrames), v(DroppedFrames));
  return true;
}

bool GNDMStat::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Protocols::AppDebug::Args&) {
  std::string reply;
  if (!execute(command, reply)) return false;
  ASIO::sendText(stream, reply);
  return true;
}

// ---------------------------------------------------------------------------
// GNDPList

GNDPList::Node::~Node() { clear(); }

uint32_t GNDPList::Node::dataIdx() const {
  if (kind == 2) return block ? block->dataIdx : 0;
  return packet ? packet->dataIndex() : 0;
}

void GNDPList::Node::clear() {
  if (packet) packet->release();
  delete block;
  packet = nullptr;
  block = nullptr;
  kind = 1;
}

void GNDPList::append(Node* node) {
  node->prev = last;
  node->next = nullptr;
  if (last)
    last->next = node;
  else
    first = node;
  last = node;
  node->linked = true;
  if (!cursor) cursor = node;
}

void GNDPList::unlink(Node* node) {
  if (!node->linked) return;
  if (cursor == node) cursor = node->next;
  if (node->prev)
    node->prev->next = node->next;
  else
    first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    last = node->prev;
  node->prev = node->next = nullptr;
  node->linked = false;
}

void GNDPList::unlinkAll() {
  while (first) unlink(first);
  cursor = nullptr;
}

// ---------------------------------------------------------------------------
// GlintorSDM

GlintorSDM::GlintorSDM(BaseStream& stream) : AbstractSDM(stream), m_createdAt(stream.nowMs()) {}

GlintorSDM::~GlintorSDM() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  reset(false);
  if (m_merged) m_merged->release();
}

Subscriber* GlintorSDM::newSubscriber(std::shared_ptr<ASIO::IOStream> connection, uint32_t peerVersion) {
  return new ScreenSubscriber(std::move(connection), peerVersion);
}

void GlintorSDM::addData(Packets::P2PStrmData& packet) {
  const uint16_t type = packet.dataType();
  if (isEndOfFrame(type)) packet.arrivalTime = m_stream.nowMs();
  switch (type) {
    case DT_META:
      setMeta(packet);
      return;
    case DT_BLOCK:
    case DT_BLOCK_EOF:
      onBlockPacket(packet);
      return;
    case DT_BLOCKS:
    case DT_BLOCKS_EOF:
      onBlocksPacket(packet);
      return;
    case DT_RING: {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      GNDPList::Node& node = m_list.pool[m_list.ringIdx];
      m_list.unlink(&node);
      node.clear();
      packet.addRef();
      node.packet = &packet;
      m_list.append(&node);
      m_list.ringIdx = (m_list.ringIdx + 1) % GNDPList::kPoolSize;
      return;
    }
    case DT_LATEST: {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      m_list.unlink(&m_latest);
      m_latest.clear();
      packet.addRef();
      m_latest.packet = &packet;
      m_list.append(&m_latest);
      return;
    }
    case DT_KEYED: {
      if (packet.size() < kScreenHead + kKeyedKeySize) {
        LOG_PNC("GlintorSDM::addData() - KEYED packet of %u bytes has no key", packet.size());
        return;
      }
      const uint32_t key = packet.u32(packet.size() - kKeyedKeySize);
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      std::unique_ptr<GNDPList::Node>& slot = m_keyed[key];
      if (!slot) slot = std::make_unique<GNDPList::Node>();
      m_list.unlink(slot.get());
      slot->clear();
      packet.addRef();
      slot->packet = &packet;
      m_list.append(slot.get());
      return;
    }
    default:
      LOG_PNC("GlintorSDM::addData() - unknown data type 0x%08X", packet.u32(16));
      return;
  }
}

// The META's entries: {u8 kind, u8 n, 2 * (n + 1) bytes whose first u16 is
// the value}; kinds 1, 2 and 3 are width, height and block size.
void GlintorSDM::setMeta(Packets::P2PStrmData& packet) {
  const uint8_t* bytes = packet.data();
  const uint32_t total = packet.size();
  uint32_t width = 0, height = 0, blockSize = 0;
  unsigned seen = 0;
  for (uint32_t at = kMetaEntries; at + 16 <= total && seen != 7;) {
    const uint8_t kind = bytes[at];
    const uint32_t words = (bytes[at + 1] + 1u) % 256u;
    const uint32_t value = screenU16(bytes + at + 2);
    if (kind == 1) width = value, seen |= 1;
    if (kind == 2) height = value, seen |= 2;
    if (kind == 3) blockSize = value, seen |= 4;
    at += 2 + 2 * words;
  }
  const uint32_t cnf = packet.conferenceId(), strm = packet.streamId();
  if (blockSize == 0) {
    LOG_PNC("GlintorSDM[%u:%u]::setMetaPacket() - META without block size refused", cnf, strm);
    return;
  }
  const uint64_t blocks = static_cast<uint64_t>((width + blockSize - 1) / blockSize) *
                          ((height + blockSize - 1) / blockSize);
  if (blocks > kMaxBlocks) {
    LOG_PNC("GlintorSDM[%u:%u]::setMetaPacket() - META of %" PRIu64 " blocks refused (max: %u)", cnf, strm, blocks,
            kMaxBlocks);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  reset(true);
  m_width = width;
  m_height = height;
  m_totalBlocks = static_cast<uint32_t>(blocks);
  m_slots = std::make_unique<GNDPList::Node[]>(m_totalBlocks ? m_totalBlocks : 1);
  LOG_DBG("GlintorSDM[%u:%u]::setMetaPacket() - WIDTH: %u", cnf, strm, width);
  LOG_DBG("GlintorSDM[%u:%u]::setMetaPacket() - HEIGHT: %u", cnf, strm, height);
  LOG_DBG("GlintorSDM[%u:%u]::setMetaPacket() - TotalBlocks: %u (bs: %u)", cnf, strm, m_totalBlocks, blockSize);
  m_meta = std::make_unique<GNDPList::Node>();
  packet.addRef();
  m_meta->packet = &packet;
  m_list.append(m_meta.get());
}

void GlintorSDM::onBlockPacket(Packets::P2PStrmData& packet) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_meta) {
    LOG_PNC("GlintorSDM[%u:%u]::addData() - first data packet must be META.", packet.conferenceId(),
            packet.streamId());
    return;
  }
  const uint32_t total = packet.size();
  if (total < kScreenHead + 4 || total - kScreenHead - 4 > 0xFFFF) {
    LOG_PNC("GlintorSDM::onStrmData() - block packet of %u bytes refused", total);
    return;
  }
  const uint32_t number = packet.u16(total - 4);
  const uint32_t size = total - kScreenHead - 4;
  if (number >= m_totalBlocks) {
    LOG_PNC("GlintorSDM::onStrmData() - block out of range %u (max: %u)", number, m_totalBlocks);
    return;
  }
  if (m_eofSeen) startFrame();
  GNDMStat::count(GNDMStat::RecvOldBlockPackets);
  GNDMStat::count(GNDMStat::RecvBlocks);
  GNDMStat::count(GNDMStat::RecvBlockBytes, size);
  onBlock(packet.dataIndex(), number, size, packet.data() + kScreenHead);
  if (packet.dataType() == DT_BLOCK_EOF) onEndOfFrame(packet.dataIndex());
}

void GlintorSDM::onBlocksPacket(Packets::P2PStrmData& packet) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_meta) {
    LOG_PNC("GlintorSDM[%u:%u]::addBlocks() - first data packet must be META.", packet.conferenceId(),
            packet.streamId());
    return;
  }
  if (m_eofSeen) startFrame();
  if (m_frameBlocksCount == m_frameBlocks.size()) m_frameBlocks.push_back(std::make_unique<GNDPList::Node>());
  GNDPList::Node* node = m_frameBlocks[m_frameBlocksCount++].get();
  node->clear();
  packet.addRef();
  node->packet = &packet;
  m_list.append(node);
  const uint32_t count = packet.itemCount();
  GNDMStat::count(GNDMStat::RecvBlocksPackets);
  GNDMStat::count(GNDMStat::RecvBlocks, count);
  const int64_t bytes = static_cast<int64_t>(packet.size()) - 4 * static_cast<int64_t>(count) - kScreenHead;
  GNDMStat::count(GNDMStat::RecvBlockBytes, bytes > 0 ? static_cast<uint64_t>(bytes) : 0);
  GNBlocksReader reader;
  uint32_t index = packet.dataIndex() - count;
  for (reader.open(packet); reader.valid(); reader.next())
    onBlock(++index, reader.blockNumber(), reader.blockSize(), reader.data());
  if (packet.dataType() == DT_BLOCKS_EOF) onEndOfFrame(packet.dataIndex());
}

void GlintorSDM::onBlock(uint32_t dataIdx, uint32_t blockNumber, uint32_t size, const uint8_t* data) {
  if (blockNumber >= m_totalBlocks) {
    LOG_PNC("GlintorSDM[%u:%u]::onStrmData() - block out of range %u (max: %u)", m_stream.conferenceId(),
            m_stream.streamId(), blockNumber, m_totalBlocks);
    return;
  }
  m_frameBytes += size;
  ++m_frameBlockCount;
  GNDPList::Node& slot = m_slots[blockNumber];
  if (slot.kind == 2 && slot.block->dataIdx > dataIdx) {
    LOG_WRN("Incomming screen block #%u to old %u vs %u", blockNumber, dataIdx, slot.block->dataIdx);
    return;
  }
  m_list.unlink(&slot);
  if (slot.kind != 2) {
    slot.clear();
    slot.kind = 2;
    slot.block = new GNDPList::ScreenBlock(blockNumber);
  }
  slot.block->setSize(size);
  if (size) std::memcpy(slot.block->mutableData(), data, size);
  slot.block->dataIdx = dataIdx;
  m_list.append(&slot);
}

void GlintorSDM::onEndOfFrame(uint32_t index) {
  GNDMStat::count(GNDMStat::RecvEndOfFrames);
  ++m_framesReceived;
  m_eofSeen = 1;
  m_eofIdx = index;
  m_bytesStat.add(m_frameBytes);
  m_blocksStat.add(m_frameBlockCount);
  m_frameBytes = 0;
  m_frameBlockCount = 0;
}

void GlintorSDM::startFrame() {
  for (uint32_t i = 0; i < m_frameBlocksCount; ++i) {
    m_list.unlink(m_frameBlocks[i].get());
    m_frameBlocks[i]->clear();
  }
  m_frameBlocksCount = 0;
  m_eofSeen = 0;
}

void GlintorSDM::reset(bool keepCompanions) {
  if (keepCompanions) {
    if (m_meta) m_list.unlink(m_meta.get());
    for (uint32_t i = 0; i < m_totalBlocks; ++i) m_list.unlink(&m_slots[i]);
    for (auto& node : m_frameBlocks) m_list.unlink(node.get());
  } else {
    m_list.unlinkAll();
    for (auto& node : m_list.pool) node.clear();
    m_latest.clear();
    m_keyed.clear();
  }
  m_meta.reset();
  m_slots.reset();
  m_totalBlocks = 0;
  m_frameBlocks.clear();
  m_frameBlocksCount = 0;
  m_eofSeen = 0;
}

Packets::P2PStrmData* GlintorSDM::merge(GNDPList::Node* from, GNDPList::Node** end) {
  if (m_merged) m_merged->release();
  GNBlocks writer;
  writer.begin();
  uint32_t lastIdx = 0;
  GNDPList::Node* node = from;
  for (; node && node->kind == 2; node = node->next) {
    const uint32_t size = node->block->size();
    if (writer.pending() != 0 && writer.pending() + size + 4 >= kMergeLimit) break;
    writer.addBlock(node->block->blockNumber, size, node->block->data());
    lastIdx = node->block->dataIdx;
  }
  *end = node;
  Packets::P2PStrmData* packet = writer.finish(false);
  packet->setConferenceId(m_stream.conferenceId());
  packet->setStreamId(m_stream.streamId());
  packet->setDataType(m_eofSeen && lastIdx == m_eofIdx ? DT_BLOCKS_EOF : DT_BLOCKS);
  packet->setDataIndex(lastIdx);
  GNDMStat::count(GNDMStat::SentMergedPackets);
  m_merged = packet;
  return packet;
}

void GlintorSDM::sendFrom(GNDPList::Node* node, Subscriber& subscriber) {
  while (node) {
    if (node->dataIdx() <= subscriber.lastSentIdx) {
      node = node->next;
      continue;
    }
    bool sent = true;
    if (node->kind == 2) {
      GNDPList::Node* end = nullptr;
      Packets::P2PStrmData* packet = merge(node, &end);
      sent = sendToSubscriber(subscriber, *packet);
      node = end;
    } else {
      if (node->packet) sent = sendToSubscriber(subscriber, *node->packet);
      node = node->next;
    }
    if (!sent) return;
  }
}

void GlintorSDM::sendOne(Subscriber& subscriber, Packets::P2PStrmData* packet) {
  send(subscriber, *packet);
  packet->release();
}

void GlintorSDM::sendSplit(ScreenSubscriber& subscriber, Packets::P2PStrmData& packet) {
  const bool endOfFrame = packet.dataType() == DT_BLOCKS_EOF;
  uint32_t index = packet.dataIndex() - packet.itemCount();
  GNBlocksReader reader;
  reader.open(packet);
  while (reader.valid()) {
    const uint32_t number = reader.blockNumber(), size = reader.blockSize();
    const uint8_t* bytes = reader.data();
    reader.next();
    const bool last = !reader.valid();
    if (last && reader.remaining() != -4) break;
    auto* single = new Packets::P2PStrmData(size + 4, nullptr);
    if (size) std::memcpy(single->payload(), bytes, size);
    single->setU32(kScreenHead + size, number);
    single->setConferenceId(packet.conferenceId());
    single->setStreamId(packet.streamId());
    single->setU32(16, last && endOfFrame ? DT_BLOCK_EOF : DT_BLOCK);
    single->setDataIndex(++index);
    if (last && endOfFrame) markNoDelay(*single);
    GNDMStat::count(GNDMStat::SentOldBlockPackets);
    GNDMStat::count(GNDMStat::SentBlocks);
    GNDMStat::count(GNDMStat::SentBlockBytes, size);
    sendOne(subscriber, single);
    if (last) GNDMStat::count(GNDMStat::SentSplitPackets);
  }
}

bool GlintorSDM::sendToSubscriber(Subscriber& base, Packets::P2PStrmData& packet) {
  if (!base.ready) return false;
  auto& subscriber = static_cast<ScreenSubscriber&>(base);
  const uint16_t type = packet.dataType();
  if (isBlocks(type) && subscriber.peerVersion < kBlocksPeerVersion) {
    sendSplit(subscriber, packet);
  } else {
    send(subscriber, packet);
    if (isBlocks(type)) {
      const uint32_t count = packet.itemCount();
      GNDMStat::count(GNDMStat::SentBlocksPackets);
      GNDMStat::count(GNDMStat::SentBlocks, count);
      const int64_t bytes = static_cast<int64_t>(packet.size()) - 4 * static_cast<int64_t>(count) - kScreenHead;
      GNDMStat::count(GNDMStat::SentBlockBytes, bytes > 0 ? static_cast<uint64_t>(bytes) : 0);
    }
  }
  if (isEndOfFrame(type)) {
    if (subscriber.lastEofFrame != 0 && m_framesReceived - subscriber.lastEofFrame > 1) {
      const uint32_t dropped = m_framesReceived - subscriber.lastEofFrame - 1;
      subscriber.droppedFrames += dropped;
      GNDMStat::count(GNDMStat::DroppedFrames, dropped);
    }
    subscriber.lastEofFrame = m_framesReceived;
    m_stream.setSubscriberReady(subscriber, subscriber.connection->isSendQueueEmpty());
    subscriber.connection->sendBuffer(
        new Packets::P2PStrmPing(m_stream.conferenceId(), m_stream.streamId(), packet.arrivalTime));
    m_framesSent.fetch_add(1, std::memory_order_relaxed);
    GNDMStat::count(GNDMStat::SentEndOfFrames);
  }
  return true;
}

void GlintorSDM::onSubscriberReady(Subscriber& subscriber) {
  if (subscriber.ready) return;
  m_stream.setSubscriberReady(subscriber, true);
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  GNDPList::Node* node = m_list.last;
  while (node && node->dataIdx() > subscriber.lastSentIdx) node = node->prev;
  sendFrom(node ? node->next : m_list.first, subscriber);
}

void GlintorSDM::fillSubscribed(Packets::P2PStrmSubscribed& packet) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_list.first) packet.setFirstIndex(m_list.first->dataIdx());
}

void GlintorSDM::startSubscriber(Subscriber& subscriber, uint32_t fromIdx) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  subscriber.lastSentIdx = fromIdx;
  sendFrom(m_list.first, subscriber);
}

void GlintorSDM::onUnindexedData(Packets::P2PStrmData& packet) { m_stream.sendToSubscribers(packet); }

void GlintorSDM::onStrmData(Packets::P2PStrmData& packet) {
  switch (packet.dataType()) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 9:
      markNoDelay(packet);
      break;
    default:
      break;
  }
  addData(packet);
  m_stream.sendToSubscribers(packet);
}

void GlintorSDM::fillStat(Subscriber& base, Packets::P2PStrmStat& stat) {
  auto& subscriber = static_cast<ScreenSubscriber&>(base);
  stat.addUInt32(Packets::P2PStrmStat::kDroppedFrames, subscriber.droppedFrames);
  subscriber.droppedFrames = 0;
}

void GlintorSDM::onSeederStat(const Packets::P2PStrmStat& stat) {
  const int64_t score = 50 - static_cast<int64_t>(stat.rtt()) -
                        200 * static_cast<int64_t>(stat.getUInt32(Packets::P2PStrmStat::kDroppedFrames, 0));
  const auto clamp = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  if (score > 0)
    m_stream.onGoodStat(clamp(score));
  else
    m_stream.onBadStat(clamp(-score));
}

void GlintorSDM::onDataAck(Subscriber&, const Packets::P2PStrmDataAck& ack) {
  QRV_LOG(Log::IO2, "GlintorSDM::onDataAck() - receive data ACK %u", ack.u32(16));
}

bool GlintorSDM::getNext(Packets::P2PStrmData*& out, uint32_t afterIdx) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  GNDPList::Node* node = m_list.cursor;
  while (node && (node->dataIdx() <= afterIdx || (node->kind == 1 && !node->packet))) node = node->next;
  if (!node) {
    m_list.cursor = nullptr;
    return false;
  }
  if (node->kind == 2) {
    GNDPList::Node* end = nullptr;
    out = merge(node, &end);
    m_list.cursor = end;
  } else {
    out = node->packet;
    m_list.cursor = node->next;
  }
  out->addRef();
  return true;
}

void GlintorSDM::resetReader() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_list.cursor = m_list.first;
}

bool GlintorSDM::hasMeta() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_meta != nullptr;
}

uint32_t GlintorSDM::totalBlocks() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_totalBlocks;
}

uint32_t GlintorSDM::storedBlocks() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_totalBlocks; ++i)
    if (m_slots[i].kind == 2) ++count;
  return count;
}

uint32_t GlintorSDM::framesReceived() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_framesReceived;
}

std::vector<std::string> GlintorSDM::listing() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<std::string> out;
  for (GNDPList::Node* node = m_list.first; node; node = node->next) {
    const std::string idx = std::to_string(node->dataIdx());
    if (node->kind == 2) {
      out.push_back("block " + std::to_string(node->block->blockNumber) + "@" + idx);
      continue;
    }
    const Packets::P2PStrmData& p = *node->packet;
    switch (p.dataType()) {
      case DT_META:
        out.push_back("meta " + idx);
        break;
      case DT_RING:
        out.push_back("ring " + idx);
        break;
      case DT_LATEST:
        out.push_back("latest " + idx);
        break;
      case DT_KEYED:
        out.push_back("keyed " + std::to_string(p.u32(p.size() - 4)) + "@" + idx);
        break;
      default:
        out.push_back("blocks " + std::to_string(p.itemCount()) + "@" + idx);
        break;
    }
  }
  return out;
}

void GlintorSDM::dump(std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_meta) {
    text += "  No Meta assigned\r\n";
    return;
  }
  uint32_t have = 0;
  for (uint32_t i = 0; i < m_totalBlocks; ++i)
    if (m_slots[i].kind == 2) ++have;
  Utils::format(text, "  Meta packet IDX: %u (W: %i, H: %i)\r\n", m_meta->dataIdx(), static_cast<int>(m_width),
                static_cast<int>(m_height));
  Utils::format(text, "  Have %i of %i blocks in last frame\r\n", static_cast<int>(have),
                static_cast<int>(m_totalBlocks));
  if (m_eofSeen) Utils::format(text, "  Current EOF Block IDX: %i\r\n", static_cast<int>(m_eofIdx));
  Utils::format(text, "  Screen size statistic: Min: %u, Avg: %u, Max: %u;  Last: %u bytes\r\n", m_bytesStat.min(),
                m_bytesStat.avg(), m_bytesStat.max(), m_bytesStat.last());
  Utils::format(text, "  Screen size statistic: Min: %u, Avg: %u, Max: %u;  Last: %u blocks\r\n",
                m_blocksStat.min(), m_blocksStat.avg(), m_blocksStat.max(), m_blocksStat.last());
  Utils::format(text, "  Received %u frames in %u msec\r\n", m_framesReceived, m_stream.nowMs() - m_createdAt);
}

// ---------------------------------------------------------------------------
// CGlintorSDM

CGlintorSDM::CGlintorSDM(BaseStream& stream, SessionImpl& session)
    : GlintorSDM(stream), m_session(session), m_mine(session.getMyNodeId() == stream.ownerNodeId() ? 1 : 0) {
  m_session.addRef();
  if (m_mine) m_session.limits().balance -= kOwnStreamUnits;
}

CGlintorSDM::~CGlintorSDM() {
  if (m_mine) m_session.limits().change(kOwnStreamUnits);
  m_session.release();
}

void CGlintorSDM::addLocalData(Packets::P2PStrmData& packet, bool assignIndex) {
  if (assignIndex) {
    const uint32_t step = isBlocks(packet.dataType()) ? packet.itemCount() : 1;
    packet.setDataIndex(m_localIdx.fetch_add(step, std::memory_order_relaxed) + step);
  } else {
    m_localIdx.store(packet.dataIndex(), std::memory_order_relaxed);
  }
  addData(packet);
}

void CGlintorSDM::startSubscriber(Subscriber& subscriber, uint32_t fromIdx) {
  GlintorSDM::startSubscriber(subscriber, fromIdx);
  m_session.limits().balance -= 1;
}

void CGlintorSDM::onSubscriberRemoved(Subscriber&) { m_session.limits().change(1); }

void CGlintorSDM::onStrmData(Packets::P2PStrmData& packet) {
  GlintorSDM::onStrmData(packet);
  m_session.events().onStrmData(m_stream.conferenceId(), m_stream.streamId());
}

Packets::P2PStrmData* CGlintorSDM::newDataPacket(uint32_t size, uint16_t type, const void* data) {
  if (!m_mine) {
    LOG_PNC("CGlintorSDM::newDataPacket() - this is not our stream!");
    return nullptr;
  }
  auto* packet = new Packets::P2PStrmData(size, data);
  packet->setConferenceId(m_stream.conferenceId());
  packet->setStreamId(m_stream.streamId());
  packet->setU32(16, type);
  return packet;
}

void CGlintorSDM::sendData(Packets::P2PStrmData* packet) {
  packet->setConferenceId(m_stream.conferenceId());
  packet->setStreamId(m_stream.streamId());
  static_cast<Stream&>(m_stream).publish(packet);
}

}  // namespace DP
