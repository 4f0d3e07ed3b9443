// The video channel's own RTCP dialogue with the media server beside the
// media engine's: the client configuration ("ZORL" application packets of
// subtype 1: shown receive slots, the quality wanted per slot, presenters
// locked to slots, the quality sent), picture-loss indications, and on input
// the server's layer requests (subtype 2) and picture-loss indications.
// Also the slot quality table the channel builds its requests from and the
// VP8 key-frame probe for received VP8 packets.
//
// SSRCs the program puts on the wire travel least significant byte first.
//
// Threads: no lock; the channel calls it from its threads in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gn {
namespace MTE {
class SendTransport;
}

namespace ViE {

struct ClientConfig {
  // The sequence takes no part in the comparison.
  bool operator==(const ClientConfig& o) const {
    return slotMask == o.slotMask && txQuality == o.txQuality && slots == o.slots && locks == o.locks;
  }
  bool operator!=(const ClientConfig& o) const { return !(*this == o); }

  uint32_t sequence = 0;   // increments each time a different configuration is sent
  uint32_t slotMask = 0;   // bit j: receive slot j (0 to 24) is shown
  int32_t txQuality = -1;  // quality index sent: 0 720p, 1 360p, 2 180p, -1 none
  std::map<uint32_t, int32_t> slots;   // slot -> requested quality index
  std::map<uint32_t, uint32_t> locks;  // slot -> stream id locked to it
};

// Bytes of RTCP blocks into a buffer of fixed capacity.
class RtcpWriter {
 public:
  explicit RtcpWriter(size_t capacity) : m_capacity(capacity) {}
  // Appends one block (header, SSRC least significant byte first, body),
  // padded to 32 bits with the padding bit and count set; VoIPException "No
  // space for RTCP entry (...)" when it does not fit.
  void block(uint8_t countOrSubtype, uint8_t packetType, uint32_t ssrc, const std::vector<uint8_t>& body);
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  size_t m_capacity;
  std::vector<uint8_t> m_bytes;
};

class RtcpObserver {
 public:
  RtcpObserver() = default;
  virtual ~RtcpObserver() = default;

  // Notifications, implemented by the channel.
  virtual void onPictureLoss(uint32_t mediaSsrc) = 0;
  // Bit 0: the 720p layer, 1: 360p, 2: 180p.
  virtual void onLayersFlowChanged(uint32_t mask) = 0;
  // Called by the channel itself.
  virtual void onStreamsMaskChanged(uint32_t mask) = 0;
  void onLayersRequested(uint32_t mask) { onLayersFlowChanged(mask); }

  void setSsrc(uint32_t localSsrc, uint32_t slotSsrcBase);
  // The transport in use; nothing is sent while it is null. Peer to peer no
  // configuration is sent and layer requests are ignored.
  void setTransport(MTE::SendTransport* transport, bool peerToPeer);
  // One compound RTCP packet from the network. A malformed block ends the
  // walk (a FLT line); the blocks before it have been handled.
  void onRtcp(const uint8_t* data, size_t size);
  // Sends the configuration on every call; its sequence grows only when it
  // differs from the last one sent.
  void sendClientConfig(const ClientConfig& config);
  void sendPictureLoss(uint32_t mediaSsrc);

  const ClientConfig& clientConfig() const { return m_config; }
  uint32_t localSsrc() const { return m_localSsrc; }

 private:
  uint32_t m_localSsrc = 0;
  uint32_t m_slotSsrcBase = 0;
  ClientConfig m_config;
  MTE::SendTransport* m_transport = nullptr;
  bool m_peerToPeer = false;
};

// The quality requested for each receive slot, held for 5 seconds after a
// change.
class SlotQualityTable {
 public:
  static constexpr uint32_t kSlots = 25;
  static constexpr int64_t kDefaultHoldUs = 5000000;
  // Monotonic microseconds; the steady clock unless a test gives its own.
  using Clock = std::function<int64_t()>;

  // The hold of the tables made from now on, in microseconds: the default
  // unless a test of whole calls, which cannot give its channels' tables a
  // clock, shortens it.
  static void setHoldUs(int64_t holdUs);
  static int64_t holdUs();

  explicit SlotQualityTable(Clock clock = {});

  // mode, normal quality b, main quality c (slot 0 in mode 0), the active
  // slots and qualities fixed per slot.
  void update(uint32_t mode, int32_t normal, int32_t main, uint32_t activeMask,
              const std::map<uint32_t, int32_t>& fixed);
  // -1 for an inactive slot; VoIPException for a slot of 25 or more.
  int32_t quality(uint32_t slot) const;
  std::map<uint32_t, int32_t> toMap() const;

 private:
  struct Entry {
    int32_t value = 2;
    std::optional<int64_t> changedAt;
    bool active = false;
  };
  void hold(Entry& entry, int32_t value, int64_t now);

  Clock m_clock;
  int64_t m_holdUs;
  Entry m_entries[kSlots];
  uint32_t m_lastMode = 0;
};

// What the start of a VP8 RTP payload tells.
struct Vp8PayloadInfo {
  // VoIPException "Malformed payload size: empty" or "Malformed VP8 packet".
  static Vp8PayloadInfo parse(const uint8_t* payload, size_t size);

  bool keyFrame = false;
  bool startOfPartition = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace ViE
}  // namespace gn
