/*
 * Builds and parses the RTCP packets exchanged with the media server, and keeps the quality wanted
 * for each receive slot. onRtcp walks a compound packet block by block and passes layer requests
 * and picture losses to the virtual notifications. The sending methods assemble their packets in
 * an RtcpWriter and need setSsrc and setTransport first, otherwise they return without sending.
 * SlotQualityTable damps quality changes over time, and Vp8PayloadInfo looks for a key frame at
 * the start of a payload. Oversized or malformed data is signalled by VoIPException.
 */
#include "voip/vie/RtcpObserver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/Logger.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {

constexpr uint8_t kName[4] = {'Z', 'O', 'R', 'L'};
constexpr uint8_t kApp = 204;
constexpr uint8_t kPayloadFeedback = 206;
constexpr uint8_t kReceiverReport = 201;
constexpr size_t kConfigCapacity = 1400;
constexpr size_t kPictureLossCapacity = 256;

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One block of a compound packet as read from the wire.
struct RtcpBlock {
  uint8_t count = 0;
  uint8_t type = 0;
  uint16_t length = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;

  static RtcpBlock parse(const uint8_t* data, size_t size) {
    if (size < 8) throw VoIPException("malformed header size");
    const int version = data[0] >> 6;
    if (version != 2) throw VoIPException("unsupported version(" + std::to_string(version) + ")");
    RtcpBlock b;
    b.count = data[0] & 0x1F;
    b.type = data[1];
    b.length = static_cast<uint16_t>(data[2] << 8 | data[3]);
    b.ssrc = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
             static_cast<uint32_t>(data[6]) << 8 | data[7];
    // The length field counts 32-bit words less one: length 2 means a block of 12 bytes, of which
    // 4 remain as payload after the 8 bytes of header and SSRC. The type test below also asks for
    // length 1 or more, since 0 would make payloadSize wrap around.
    if (size < static_cast<size_t>(b.length) * 4 + 4) throw VoIPException("malformed block size");
    if ((b.type == kApp || b.type == kPayloadFeedback) && b.length >= 1) {
      b.payload = data + 8;
      b.payloadSize = static_cast<size_t>(b.length) * 4 - 4;
    }
    return b;
  }
};

// The sent-layers word: the source types of the qualities from txQuality
// down to 180p, in bits 0-3, 28-31 and 24-27.
uint32_t sentLayers(int32_t txQuality) {
  // The best quality sent takes shift 0, whichever it is: with txQuality 1, 360p goes to bits 0-3
  // and 180p to bits 28-31, and bits 24-27 stay zero.
  static const int kShift[3] = {0, 28, 24};
  uint32_t word = 0;
  int n = 0;
  for (int32_t q = 0; q <= 2; ++q)
    if (q >= txQuality) word |= static_cast<uint32_t>(qualityFrameRateStep(q)) << kShift[n++];
  return word;
}

// Gives the highest shown slot plus one, not the number of shown slots: mask 0x9 gives 4. Bits
// from 25 up are ignored.
uint32_t slotCount(uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < 25; ++j)
    if (mask & (1u << j)) n = j + 1;
  return n;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RtcpWriter::block(uint8_t countOrSubtype, uint8_t packetType, uint32_t ssrc, const std::vector<uint8_t>& body) {
  const size_t raw = 8 + body.size();
  // Example: a body of 5 bytes makes raw 13 and padded 16, so the length field is 3 and the last
  // of the 3 padding bytes holds 3. The capacity test comes before the first write, so a throw
  // leaves the buffer as it was.
  const size_t padded = (raw + 3) / 4 * 4;
  if (m_bytes.size() + padded > m_capacity) {
    char text[128];
    std::snprintf(text, sizeof text, "No space for RTCP entry (requested: %u bytes, have: %u, used: %u)",
                  static_cast<unsigned>(padded), static_cast<unsigned>(m_capacity),
                  static_cast<unsigned>(m_bytes.size()));
    throw VoIPException(text);
  }
  const size_t start = m_bytes.size();
  m_bytes.push_back(static_cast<uint8_t>(0x80 | (countOrSubtype & 0x1F)));
  m_bytes.push_back(packetType);
  const uint16_t words = static_cast<uint16_t>(padded / 4 - 1);
  m_bytes.push_back(static_cast<uint8_t>(words >> 8));
  m_bytes.push_back(static_cast<uint8_t>(words));
  putLe32(m_bytes, ssrc);
  m_bytes.insert(m_bytes.end(), body.begin(), body.end());
  if (padded != raw) {
    m_bytes.resize(start + padded, 0);
    m_bytes[start] |= 0x20;
    m_bytes.back() = static_cast<uint8_t>(padded - raw);
  }
}

void RtcpObserver::setSsrc(uint32_t localSsrc, uint32_t slotSsrcBase) {
  m_localSsrc = localSsrc;
  m_slotSsrcBase = slotSsrcBase;
}

void RtcpObserver::setTransport(MTE::SendTransport* transport, bool peerToPeer) {
  m_transport = transport;
  m_peerToPeer = peerToPeer;
}

void RtcpObserver::onRtcp(const uint8_t* data, size_t size) {
  size_t offset = 0;
  try {
    while (offset < size) {
      const RtcpBlock b = RtcpBlock::parse(data + offset, size - offset);
      // Advanced before the block is handled, so that the continue below moves on to the next
      // block.
      offset += (static_cast<size_t>(b.length) + 1) * 4;
      if (b.type == kApp && b.payloadSize >= 4 && std::memcmp(b.payload, kName, 4) == 0) {
        if (m_peerToPeer || b.count != 2) continue;
        uint32_t mask = 0;
        if (b.payloadSize >= 5) {
          const size_t k = b.payload[4];
          // Stops at the announced count or the end of the payload, whichever comes first. Entries
          // with a zero high nibble are skipped, so the mask may stay 0, and that is still passed
          // on.
          for (size_t i = 0; i < k && 5 + i < b.payloadSize; ++i) {
            const uint8_t entry = b.payload[5 + i];
            if (entry >> 4) mask |= 1u << tierForSourceType(entry & 0x0F);
          }
        }
        onLayersRequested(mask);
      } else if (b.type == kPayloadFeedback && b.count == 1 && b.length == 2 && b.payloadSize >= 4) {
        const uint8_t* p = b.payload;
        onPictureLoss(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                      static_cast<uint32_t>(p[2]) << 8 | p[3]);
      }
    }
  } catch (const VoIPException& e) {
    LOG_FLT("RTCP packet parsing error: %s", e.what());
  }
}

void RtcpObserver::sendClientConfig(const ClientConfig& c) {
  if (!m_transport || m_peerToPeer || m_localSsrc == 0) return;
  bool changed = false;
  // A sequence of 0 means that no configuration was taken yet, so the first call counts as a
  // change even for a default one. The fields are copied one by one because the caller's sequence
  // must not replace the running one.
  if (m_config.sequence == 0 || c != m_config) {
    ++m_config.sequence;
    m_config.slotMask = c.slotMask;
    m_config.txQuality = c.txQuality;
    m_config.slots = c.slots;
    m_config.locks = c.locks;
    changed = true;
  }
  const uint32_t n = slotCount(m_config.slotMask);
  if (changed) {
    std::ostringstream text;
    text << "Client config is updated: tx_quality=" << m_config.txQuality << ", mask=0x" << hex(m_config.slotMask)
         << ", num_of_slots=" << n << ", locks=";
    for (const auto& [slot, value] : m_config.locks) text << "[" << slot << ":" << value << "] ";
    text << ", slots=";
    for (const auto& [slot, value] : m_config.slots) text << "[" << slot << ":" << value << "] ";
    LOG_EVT("%s", text.str().c_str());
  }

  std::vector<uint8_t> body(kName, kName + 4);
  const uint8_t e = static_cast<uint8_t>(qualityLayerCount(m_config.txQuality));
  body.push_back(0);
  body.push_back(0);
  // Times 17 writes the layer count into both nibbles: 2 gives 34, which is 0x22.
  body.push_back(static_cast<uint8_t>(e * 17));
  body.push_back(static_cast<uint8_t>(n));
  putLe32(body, m_config.sequence);
  putLe32(body, 0x0000FFFF);
  putLe32(body, sentLayers(m_config.txQuality));
  putLe32(body, 0);
  // Slots below n that are not shown go out as two zero words, so that an entry's place still
  // tells its slot. With 25 slots the packet takes 8 + 8 + 24 + 200 = 240 bytes, well within
  // kConfigCapacity.
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t ssrc = 0;
    uint32_t word = 0;
    uint32_t type = 0;
    uint32_t lock = 0;
    if (m_config.slotMask & (1u << j)) {
      ssrc = m_slotSsrcBase | j;
      if (auto it = m_config.locks.find(j); it != m_config.locks.end()) lock = it->second;
      if (auto it = m_config.slots.find(j); it != m_config.slots.end())
        type = static_cast<uint32_t>(qualityFrameRateStep(it->second));
      // The type takes the top four bits and the locked stream id the rest: lock 5 with type 2
      // gives 0x20000005. An id must therefore stay below 2^28.
      word = lock | type << 28;
    }
    putLe32(body, ssrc);
    putLe32(body, word);
    if (changed) LOG_EVT(" slot#%u: ssrc=0x%x, sid=%u, img=%u", j, ssrc, lock, type);
  }
  try {
    RtcpWriter writer(kConfigCapacity);
    writer.block(0, kReceiverReport, m_localSsrc, {});
    writer.block(1, kApp, 0, body);
    m_transport->SendRtcp(writer.bytes().data(), writer.bytes().size());
  } catch (const VoIPException& error) {
    LOG_FLT("Failed to send client config: %s", error.what());
  }
}

void RtcpObserver::sendPictureLoss(uint32_t mediaSsrc) {
  if (!m_transport || m_localSsrc == 0) return;
  // There is no catch here: the two blocks take 8 + 12 = 20 bytes and fit the capacity. Unlike the
  // configuration, this is also sent peer to peer.
  RtcpWriter writer(kPictureLossCapacity);
  writer.block(0, kReceiverReport, m_localSsrc, {});
  std::vector<uint8_t> body;
  putBe32(body, mediaSsrc);
  writer.block(1, kPayloadFeedback, m_localSsrc, body);
  m_transport->SendRtcp(writer.bytes().data(), writer.bytes().size());
}

namespace {
std::atomic<int64_t> g_holdUs{SlotQualityTable::kDefaultHoldUs};
}  // namespace

void SlotQualityTable::setHoldUs(int64_t holdUs) { g_holdUs = holdUs; }

int64_t SlotQualityTable::holdUs() { return g_holdUs; }

SlotQualityTable::SlotQualityTable(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(steadyNowUs)), m_holdUs(g_holdUs) {}

void SlotQualityTable::hold(Entry& entry, int32_t value, int64_t now) {
  // An accepted value restarts the hold, even an equal one. With a hold of 5 s, a value taken at 0
  // s keeps out another at 3 s, while one at 5 s is accepted.
  if (entry.changedAt && now - *entry.changedAt < m_holdUs) return;
  entry.value = value;
  entry.changedAt = now;
}

void SlotQualityTable::update(uint32_t mode, int32_t b, int32_t c, uint32_t activeMask,
                              const std::map<uint32_t, int32_t>& fixed) {
  uint32_t active = 0;
  for (uint32_t j = 0; j < kSlots; ++j)
    if (activeMask & (1u << j)) ++active;
  if (mode == 0) {
    b = std::max(b, 1);
  } else if (mode == 1 && active > 4) {
    if (b == 0) b = 1;
    if (c == 0) c = 1;
  }
  const int64_t now = m_clock();
  for (uint32_t j = 0; j < kSlots; ++j) {
    Entry& entry = m_entries[j];
    // A mode change drops the hold of the active slots, so the new mode's qualities apply at once.
    if (mode != m_lastMode && entry.active) {
      entry.changedAt.reset();
      entry.active = false;
    }
    if (activeMask & (1u << j)) {
      if (!entry.active) entry.changedAt.reset();
      entry.active = true;
      if (auto it = fixed.find(j); it != fixed.end()) {
        entry.value = it->second;
        // A fixed quality ignores the hold but starts a new one, so once it is lifted the slot
        // keeps this value until the hold runs out.
        entry.changedAt = now;
      } else {
        hold(entry, j == 0 && mode == 0 ? c : b, now);
      }
    } else if (entry.active) {
      entry.changedAt.reset();
      entry.active = false;
    }
  }
  m_lastMode = mode;
}

int32_t SlotQualityTable::quality(uint32_t slot) const {
  if (slot >= kSlots) throw VoIPException("Source type(" + std::to_string(slot) + ") is out of range");
  return m_entries[slot].active ? m_entries[slot].value : -1;
}

std::map<uint32_t, int32_t> SlotQualityTable::toMap() const {
  std::map<uint32_t, int32_t> out;
  for (uint32_t j = 0; j < kSlots; ++j)
    if (m_entries[j].active) out[j] = m_entries[j].value;
  return out;
}

Vp8PayloadInfo Vp8PayloadInfo::parse(const uint8_t* p, size_t size) {
  if (size == 0) throw VoIPException("Malformed payload size: empty");
  auto need = [size](size_t n) {
    if (size < n) throw VoIPException("Malformed VP8 packet");
  };
  Vp8PayloadInfo info;
  info.startOfPartition = (p[0] & 0x10) != 0;
  size_t pos = 1;
  if (p[0] & 0x80) {
    need(2);
    const uint8_t x = p[1];
    pos = 2;
    if (x & 0x80) {
      need(3);
      pos = 3;
      if (p[2] & 0x80) {
        need(4);
        pos = 4;
      }
    }
    // need(++pos) steps over one optional descriptor byte and checks that it is present; the two
    // bits of 0x30 share a single byte.
    if (x & 0x40) need(++pos);
    if (x & 0x30) need(++pos);
  }
  need(pos + 6);
  if (p[pos + 3] == 0x9D && p[pos + 4] == 0x01 && p[pos + 5] == 0x2A) {
    need(pos + 11);
    info.keyFrame = true;
    // Sizes are 14 bits, least significant byte first, with the two scaling bits masked off: bytes
    // 0x00 0x05 give 0x0500, which is 1280.
    info.width = (p[pos + 6] | p[pos + 7] << 8) & 0x3FFF;
    info.height = (p[pos + 8] | p[pos + 9] << 8) & 0x3FFF;
  }
  return info;
}

}  // namespace ViE
}  // namespace gn
