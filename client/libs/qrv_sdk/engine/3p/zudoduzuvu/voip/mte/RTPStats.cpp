/*
 * Keeps a media stream's counters and turns them into log text, ping blocks and peer reports.
 * Reports from the far end come in by two ways: a bridge reply carries one path's block and also
 * yields this side's loss, while a peer report carries both paths at once and may add a round trip
 * sample.
 */
#include "voip/mte/RTPStats.h"

#include <cstring>

#include <cstdio>

namespace gn::MTE {

namespace {
// Pre-incremented by the constructor, so ids start at 1.
std::atomic<uint32_t> g_streamCounter{0};

// Copied with memcpy because the blocks may sit at any alignment inside a record.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint32_t v) {
  const uint16_t low = static_cast<uint16_t>(v);
  std::memcpy(p, &low, 2);
}
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

RTPStats::RTPStats(int32_t media, int32_t type) : id(++g_streamCounter), media(media), type(type) {}

void RTPStats::format(std::string& out) const {
  char line[512];
  // snprintf returns the length the full text needs, even when it truncates, so every line must
  // fit in the 512 bytes or the append would read past them.
  auto add = [&](int n) { out.append(line, static_cast<size_t>(n)); };
  add(snprintf(line, sizeof line,
               "    SELF RTP sent: %u, RTP sent fail: %u, RTCP sent: %u, RTCP sent fail: %u, RTP ping: %u, RTCP ping: "
               "%u\r\n",
               rtpSent.load(), rtpSentFail.load(), rtcpSent.load(), rtcpSentFail.load(), rtpPing, rtcpPing));
  add(snprintf(line, sizeof line,
               "    SELF RTP recv: %u, RTP recv fail: %u, RTCP recv: %u, RTCP recv fail: %u, RTP lost: %u, RTCP lost: "
               "%u\r\n",
               rtpRecv, rtpRecvFail, rtcpRecv, rtcpRecvFail, rtpLost, rtcpLost));
  add(snprintf(line, sizeof line, "         RTP/RTCP ping min: %u, avg: %u, max: %u, last: %u\r\n", pingMin, pingAvg,
               pingMax, pingLast));
  add(snprintf(line, sizeof line, "    PEER RTP sent: %u, RTP sent fail: %u, RTCP sent: %u, RTCP sent fail: %u\r\n",
               peerRtp.sent, peerRtp.sentFail, peerRtcp.sent, peerRtcp.sentFail));
  add(snprintf(line, sizeof line,
               "    PEER RTP recv: %u, RTP recv fail: %u, RTCP recv: %u, RTCP recv fail: %u, RTP lost: %u, RTCP lost: "
               "%u\r\n",
               peerRtp.recv, peerRtp.recvFail, peerRtcp.recv, peerRtcp.recvFail, peerRtp.lost, peerRtcp.lost));
}

void RTPStats::block(uint8_t* out, bool rtcp) const {
  put32(out + 0, rtcp ? rtcpRecv : rtpRecv);
  put32(out + 4, rtcp ? rtcpSentFail.load() : rtpSentFail.load());
  put32(out + 8, rtcp ? rtcpSent.load() : rtpSent.load());
  put32(out + 12, rtcp ? rtcpRecvFail : rtpRecvFail);
  put32(out + 16, rtcp ? rtcpLost : rtpLost);
  // Round trips go out as 16 bits, keeping only the low half of a larger value; the RTCP block
  // carries zeros here.
  put16(out + 20, rtcp ? 0 : pingMin);
  put16(out + 22, rtcp ? 0 : pingAvg);
  put16(out + 24, rtcp ? 0 : pingMax);
  put16(out + 26, rtcp ? 0 : pingLast);
}

void RTPStats::rtpBlock(uint8_t* out) const { block(out, false); }
void RTPStats::rtcpBlock(uint8_t* out) const { block(out, true); }

void RTPStats::addPingSample(uint32_t rtt) {
  const uint32_t slot = pingCount % kRingSize;
  ++pingCount;
  ringSum += rtt;
  if (pingCount > kRingSize) {
    // Once the ring is full, the slot still holds the oldest sample, which must leave the sum
    // before it is overwritten below. After sixteen samples of 10, a 26 makes the sum 160 + 26 -
    // 10 = 176 and the average 11.
    ringSum -= ring[slot];
    pingAvg = ringSum / kRingSize;
  } else {
    pingAvg = ringSum / pingCount;
  }
  ring[slot] = rtt;
  pingLast = rtt;
  // The first sample sets both bounds; otherwise the initial 0 would remain the minimum.
  if (pingCount == 1) {
    pingMin = pingMax = rtt;
  } else {
    if (rtt < pingMin) pingMin = rtt;
    if (rtt > pingMax) pingMax = rtt;
  }
}

void RTPStats::onBridgeReport(const uint8_t* record, bool isRTCP) {
  uint32_t& ownRecv = isRTCP ? rtcpRecv : rtpRecv;
  uint32_t& ownLost = isRTCP ? rtcpLost : rtpLost;
  PeerCounters& peer = isRTCP ? peerRtcp : peerRtp;
  // Counted before the baseline is taken, so this reply itself is part of baseOwnRecv.
  ++ownRecv;
  const uint8_t* block = record + 24;
  peer.sent = get32(block + 8);
  peer.sentFail = get32(block + 4);
  peer.recv = get32(block + 0);
  peer.recvFail = get32(block + 12);
  peer.lost = get32(block + 16);
  // The first report only sets the starting point, so packets sent before it never count as lost.
  if (!peer.baseValid) {
    peer.baseValid = true;
    peer.basePeerSent = peer.sent;
    peer.baseOwnRecv = ownRecv;
    return;
  }
  // Unsigned differences stay right when a counter wraps. If the peer's sent count grew by 10
  // since the baseline and ours received by 7, 3 are lost; receiving more than was sent gives 0,
  // not a huge number.
  const uint32_t sentSince = peer.sent - peer.basePeerSent;
  const uint32_t recvSince = ownRecv - peer.baseOwnRecv;
  ownLost = sentSince > recvSince ? sentSince - recvSince : 0;
}

void RTPStats::onPeerReport(const uint32_t* r, int64_t rttMs) {
  if (rttMs >= 0) addPingSample(static_cast<uint32_t>(rttMs));
  peerRtp.sent = r[0];
  peerRtp.sentFail = r[1];
  peerRtp.recv = r[2];
  peerRtp.recvFail = r[3];
  peerRtp.lost = r[4];
  peerRtcp.sent = r[5];
  peerRtcp.sentFail = r[6];
  peerRtcp.recv = r[7];
  peerRtcp.recvFail = r[8];
  peerRtcp.lost = r[9];
}

// The slot order must match the one onPeerReport reads: five RTP counters, then the same five for
// RTCP.
void RTPStats::fillReport(uint32_t* r) const {
  r[0] = rtpSent.load();
  r[1] = rtpSentFail.load();
  r[2] = rtpRecv;
  r[3] = rtpRecvFail;
  r[4] = rtpLost;
  r[5] = rtcpSent.load();
  r[6] = rtcpSentFail.load();
  r[7] = rtcpRecv;
  r[8] = rtcpRecvFail;
  r[9] = rtcpLost;
}

}  // namespace gn::MTE
