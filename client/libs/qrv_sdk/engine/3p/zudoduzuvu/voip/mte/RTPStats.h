// The counters of one media stream: own packets, ping round trips and what
// the far end reported, printed when the transport closes.
//
// Threads: the four send counters are atomic (WebRTC's threads send); every
// other member belongs to the transport's event loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/RefObj.h"

namespace gn::MTE {

class RTPStats : public RefObj {
 public:
  static constexpr size_t kBlockSize = 28;
  static constexpr uint32_t kRingSize = 16;

  struct PeerCounters {
    uint32_t sent = 0, sentFail = 0, recv = 0, recvFail = 0, lost = 0;
    bool baseValid = false;
    uint32_t basePeerSent = 0, baseOwnRecv = 0;
  };

  RTPStats(int32_t media, int32_t type);

  // Appends the five-line text, each line ending in CR LF.
  void format(std::string& out) const;
  // 28-byte counter blocks, host byte order.
  void rtpBlock(uint8_t* out) const;
  void rtcpBlock(uint8_t* out) const;
  void addPingSample(uint32_t rttMs);
  // A bridge ping reply (its counter block at byte 24, so 52 bytes at least).
  void onBridgeReport(const uint8_t* record, bool isRTCP);
  // The peer's ten counters; a negative round trip is no sample.
  void onPeerReport(const uint32_t* report, int64_t rttMs);
  void fillReport(uint32_t* report) const;

  const uint32_t id;
  const int32_t media;
  const int32_t type;
  int32_t state = 0;
  uint32_t activeChannelType = 0;
  bool selected = false;
  std::atomic<uint32_t> rtpSent{0}, rtpSentFail{0};
  uint32_t rtpPing = 0;
  uint32_t rtpRecv = 0, rtpRecvFail = 0, rtpLost = 0;
  std::atomic<uint32_t> rtcpSent{0}, rtcpSentFail{0};
  uint32_t rtcpPing = 0, rtcpRecv = 0, rtcpRecvFail = 0, rtcpLost = 0;
  PeerCounters peerRtp, peerRtcp;
  uint32_t pingMin = 0;
  uint32_t ring[kRingSize] = {};
  uint32_t ringSum = 0, pingAvg = 0, ringSize = kRingSize, pingCount = 0, pingMax = 0, pingLast = 0;

 private:
  void block(uint8_t* out, bool rtcp) const;
};

}  // namespace gn::MTE
