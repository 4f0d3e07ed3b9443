/*
 * Keeps one UDP path alive: it sends PINGs, answers the peer's with PONGs, and passes media on to
 * the transport. Datagrams go from UDPSocket to onPacket, which splits media from commands; a PING
 * or PONG ends in onPingPong, which feeds the status, the RTT window and the mark for the peer's
 * active path. updateStatus moves the channel between DOWN and PENDING, and a matching PONG lifts
 * it to ESTABLISHED. Each such move restarts m_lastChangeTime, from which isBetterThan and
 * shouldRun take their hold periods.
 */
#include "voip/mte/p2p/DirectRTPChannel.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/Logger.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/p2p/DirectRTPTransport.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2P {

namespace udp = boost::asio::ip;

namespace {

// Byte offsets in a PING. The two party blocks take four 4-byte words each (20 to 35 and 36 to
// 51), then comes the time word, then ten counters: 56 + 10 * 4 = 96, exactly kPingSize.
constexpr size_t kSenderAt = 20;
constexpr size_t kReceiverAt = 36;
constexpr size_t kPingTimeAt = 52;
constexpr size_t kCountersAt = 56;
// Bits of the flags word at offset 16.
constexpr uint32_t kPongFlag = 1;
constexpr uint32_t kActiveFlag = 2;

// Reads a little-endian word byte by byte, so neither host byte order nor alignment matters: bytes
// 01 02 00 00 give 513. The casts come before the shifts because a promoted int shifted by 24
// could overflow.
uint32_t pingWord(const uint8_t* p, size_t at) {
  p += at;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void putPingWord(uint8_t* p, size_t at, uint32_t v) {
  p += at;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The buffer must be a full ping packet: the tenth counter ends on its last byte.
void putCounters(uint8_t* packet, const RTPStats& stats) {
  uint32_t report[10];
  stats.fillReport(report);
  for (size_t i = 0; i < 10; ++i) putPingWord(packet, kCountersAt + 4 * i, report[i]);
}

void readCounters(const uint8_t* packet, uint32_t* report) {
  for (size_t i = 0; i < 10; ++i) report[i] = pingWord(packet, kCountersAt + 4 * i);
}

const char* channelStatusName(int32_t status) {
  switch (status) {
    case ARTPChannel::DOWN:
      return "DOWN";
    case ARTPChannel::PENDING:
      return "PENDING";
    case ARTPChannel::ESTABLISHED:
      return "ESTABLISHED";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

// One instance shared by all channels and handed out by reference, so a changed value counts from
// the next comparison on.
DirectRTPChannel::Timing& DirectRTPChannel::timing() {
  static Timing value;
  return value;
}

DirectRTPChannel::UDPSocket::UDPSocket(ASIO::EventLoop* eventLoop, DirectRTPChannel* channel)
    : AUDPSocket(eventLoop), m_channel(channel) {}

void DirectRTPChannel::UDPSocket::close() {
  // Kept until the socket is closed: the last reference may be this one.
  Ref<DirectRTPChannel> channel = std::move(m_channel);
  AUDPSocket::close();
}

void DirectRTPChannel::UDPSocket::onPacket(const uint8_t* data, size_t length, const udp::udp::endpoint& from) {
  m_lastSender = from;
  // A socket made without a channel, or already closed, only records the sender and drops the
  // datagram.
  if (m_channel) m_channel->onPacket(data, length, from);
}

DirectRTPChannel::DirectRTPChannel(DirectRTPTransport* transport, uint32_t type, const char* name)
    : ARTPChannel(type, name),
      m_transport(transport),
      m_eventLoop(transport->eventLoop()),
      m_remote(udp::address_v4(), 0),
      m_lastChangeTime(nowMs()) {
  LOG_MA1("MTE::P2P::DirectRTPChannel[%p]::DirectRTPChannel(%s)", static_cast<void*>(this), name);
  // Unattached until the channel binds it, so an unused channel is freed
  // without a close.
  m_socket = makeRef<UDPSocket>(m_eventLoop, nullptr);
}

DirectRTPChannel::~DirectRTPChannel() {
  LOG_MA1("MTE::P2P::DirectRTPChannel[%p]::~DirectRTPChannel()", static_cast<void*>(this));
}

// Returns a counted reference, so the socket outlives the lock even if reset or bindSocket swaps
// it right after.
Ref<DirectRTPChannel::UDPSocket> DirectRTPChannel::socket() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_socket;
}

udp::udp::endpoint DirectRTPChannel::remoteEndpoint() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_remote;
}

// The new socket is bound before it is published, but it is installed even when bind fails; the
// caller learns of that from the result, and updateStatus from isOpen.
bool DirectRTPChannel::bindSocket() {
  Ref<UDPSocket> fresh = makeRef<UDPSocket>(m_eventLoop, this);
  const bool ok = fresh->bind(m_transport && m_transport->media() == 1);
  Ref<UDPSocket> old;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    old = std::exchange(m_socket, fresh);
  }
  // Closed after the lock is released: m_lock is not recursive, so a call back into socket() from
  // under it would deadlock.
  if (old) old->close();
  return ok;
}

// Ranks by round trip only when both paths are established. Before that an active channel keeps
// its place against a missing or unestablished rival, and the base class decides the other cases.
bool DirectRTPChannel::isBetterThan(const ARTPChannel* best) const {
  const bool bestEstablished = best && best->established();
  if (active() && !bestEstablished) return true;
  if (!bestEstablished || !established() || best == this) return ARTPChannel::isBetterThan(best);
  const auto* other = dynamic_cast<const DirectRTPChannel*>(best);
  const uint32_t now = nowMs();
  const uint32_t hold = timing().switchHoldMs;
  // Soon after a change on either side the active path wins whatever its RTT, which stops
  // flapping. With 5000 ms, a change at 10000 still holds at 15000 and no longer at 15001.
  // Unsigned subtraction stays right when the clock wraps.
  if (now - m_lastChangeTime <= hold || (other && now - other->m_lastChangeTime <= hold)) return active();
  if (!other) return ARTPChannel::isBetterThan(best);
  uint32_t mine = m_avgRTT;
  // An inactive path must win by a margin: an average of 60 counts as 60 + 10 + 5 = 75, which
  // beats a rival at 80 but not one at 75.
  if (!active()) mine += mine / 6 + 5;
  uint32_t theirs = other->m_avgRTT;
  if (!other->active()) theirs += mine / 6 + 5;
  return mine < theirs;
}

// Says whether probing is still worthwhile. A path the peer has marked active must go on, even if
// this side prefers another.
bool DirectRTPChannel::shouldRun(const ARTPChannel* best) const {
  if (!best || !best->established() || best == this || active() || m_activeOnPeer) return true;
  const uint32_t now = nowMs();
  const uint32_t hold = timing().runHoldMs;
  const auto* other = dynamic_cast<const DirectRTPChannel*>(best);
  const bool bestSettled = !other || now - other->m_lastChangeTime >= hold;
  // Ends only when both paths have been unchanged for the hold time: at 30000 ms, a loser
  // unchanged for 40 s keeps running while the best path changed 10 s ago. A best path of another
  // class counts as settled.
  return !(now - m_lastChangeTime >= hold && bestSettled);
}

void DirectRTPChannel::start(int32_t startIndex) {
  ARTPChannel::start(startIndex);
  // Gives a restarted path a full hold period of probing before shouldRun can end it.
  m_lastChangeTime = nowMs();
}

void DirectRTPChannel::stop() {
  ARTPChannel::stop();
  // Follows the base class because it reads m_started; a channel no longer started falls to DOWN,
  // and sendPing is silent there.
  updateStatus();
}

void DirectRTPChannel::onTimer() {
  sendPing();
  if (m_status == ESTABLISHED) {
    const uint32_t since = nowMs() - m_lastPongTime;
    // Silence leads to PENDING, not DOWN, so the pings go on and the next PONG can establish the
    // path again.
    if (since > timing().pongLostMs) {
      LOG_FLT("MTE::P2P DirectRTPChannel[%p] last PONG received more then %u msec ago, switch to pending ...",
              static_cast<void*>(this), since);
      setStatus(PENDING);
    }
  }
}

void DirectRTPChannel::close() {
  ARTPChannel::close();
  // Cleared before the socket closes, so a late datagram or status change finds no transport. The
  // socket's close comes last because it gives back a reference to this channel; touch no member
  // after it.
  m_transport = nullptr;
  if (Ref<UDPSocket> s = socket()) s->close();
}

void DirectRTPChannel::activate() {
  ARTPChannel::activate();
  // Taking or losing the active role counts as a change, so the new choice stands for at least the
  // switch hold.
  m_lastChangeTime = nowMs();
}

void DirectRTPChannel::deactivate() {
  ARTPChannel::deactivate();
  m_lastChangeTime = nowMs();
}

// Copies socket and endpoint under one lock so that they belong together; with two locks, a reset
// in between could pair a new socket with the old address. The send itself runs outside the lock.
bool DirectRTPChannel::sendRTP(const uint8_t* data, size_t length) {
  Ref<UDPSocket> s;
  udp::udp::endpoint to;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    s = m_socket;
    to = m_remote;
  }
  return s && s->sendTo(data, length, to);
}

bool DirectRTPChannel::sendRTCP(const uint8_t* data, size_t length) { return sendRTP(data, length); }

// Locks twice, unlike sendRTP, which is enough on the event loop, where socket and endpoint are
// also changed.
bool DirectRTPChannel::sendToRemote(const uint8_t* data, size_t length) {
  Ref<UDPSocket> s = socket();
  return s && s->sendTo(data, length, remoteEndpoint());
}

bool DirectRTPChannel::sendRTPPing(const uint8_t* data, size_t length) { return sendToRemote(data, length); }

bool DirectRTPChannel::sendRTCPPing(const uint8_t* data, size_t length) { return sendToRemote(data, length); }

void DirectRTPChannel::onSTUNResponse(const uint8_t* packet, const udp::udp::endpoint& from) {
  (void)packet, (void)from;
}

// updateStatus ends with a ping of its own, so a channel that is not DOWN and has an endpoint
// sends three in a row, and one lost datagram does not hold up the path until the next timer.
void DirectRTPChannel::onPeerInfoChanged() {
  updateStatus();
  sendPing();
  sendPing();
}

bool DirectRTPChannel::offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) {
  (void)candidate, (void)replaced;
  return false;
}

void DirectRTPChannel::reset() {
  m_localCandidate.reset();
  m_remoteCandidate.reset();
  Ref<UDPSocket> old;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    old = std::exchange(m_socket, makeRef<UDPSocket>(m_eventLoop, nullptr));
    // Port 0 means no endpoint, and sendPing stays quiet on it.
    m_remote = udp::udp::endpoint(udp::address_v4(), 0);
  }
  // Needs no null check: the constructor sets m_socket and each later swap puts in another socket.
  old->close();
}

// The address is in host byte order, as address_v4 takes it: 0x7F000001 is 127.0.0.1.
void DirectRTPChannel::setRemoteEndpoint(uint32_t address, uint32_t port) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_remote = udp::udp::endpoint(udp::address_v4(address), static_cast<uint16_t>(port));
}

void DirectRTPChannel::setLocalCandidate(ICECandidate* candidate) {
  // Ownership passes in here, whereas takeRemoteCandidate makes its own reference to a candidate
  // that addRemoteCandidate still holds.
  m_localCandidate = Ref<ICECandidate>::adopt(candidate);
  if (m_transport) m_transport->addLocalCandidate(candidate);
}

void DirectRTPChannel::takeRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) {
  // The candidate being replaced is left alone, since addRemoteCandidate removes it once all
  // channels have had the offer. Others must leave the transport's list before the assignment
  // below drops them.
  if (m_remoteCandidate && m_remoteCandidate.get() != replaced && m_transport)
    m_transport->removeRemoteCandidate(m_remoteCandidate.get());
  m_remoteCandidate = Ref<ICECandidate>(candidate);
  // Set before updateStatus and the pings, which need a port other than 0.
  setRemoteEndpoint(candidate->address, candidate->port);
  updateStatus();
  sendPing();
  sendPing();
}

void DirectRTPChannel::setStatus(int32_t status) {
  if (status == m_status) return;
  LOG_DBG("MTE::P2P DirectRTPChannel[%p, %s]::setStatus(%i) - old status %i", static_cast<void*>(this), name(),
          status, m_status);
  // Written before the transport is told, so its callback sees the new status. That callback may
  // also close this channel, so callers must check m_transport again.
  m_status = status;
  if (m_transport) m_transport->onChannelStatusChanged(this);
  if (status != ESTABLISHED && m_activeOnPeer) {
    m_activeOnPeer = false;
    LOG_DBG("MTE::P2P DirectRTPChannel[%p, %s] reset ActiveOnPeer mark", static_cast<void*>(this), name());
  }
  m_lastChangeTime = nowMs();
}

// Leaves PENDING and ESTABLISHED alone while everything needed is there. If one part goes, such as
// the peer info, even an established path drops to DOWN and has to come back through PENDING.
void DirectRTPChannel::updateStatus() {
  Ref<UDPSocket> s = socket();
  const bool ready = m_started && m_transport && m_transport->started() && m_transport->peer().complete() &&
                     s->isOpen() && m_localCandidate && m_remoteCandidate;
  if (m_status != DOWN && !ready)
    setStatus(DOWN);
  else if (m_status == DOWN && ready)
    setStatus(PENDING);
  sendPing();
}

// Counts pings on the active path only, so probes on a spare path do not distort the statistics.
// Relaxed order will do, as no other data depends on these counters.
void DirectRTPChannel::countSend(bool ok) {
  if (!active() || !m_transport) return;
  RTPStats& stats = m_transport->stats();
  if (ok) {
    stats.rtpSent.fetch_add(1, std::memory_order_relaxed);
    ++stats.rtpPing;
  } else {
    stats.rtpSentFail.fetch_add(1, std::memory_order_relaxed);
  }
}

void DirectRTPChannel::sendPing() {
  if (m_status == DOWN || !m_transport || remoteEndpoint().port() == 0) return;
  const DirectRTPTransport::PeerInfo& own = m_transport->own();
  const DirectRTPTransport::PeerInfo& peer = m_transport->peer();
  // The zeroed first word marks a command: an RTP or RTCP packet starts with version 2, so its
  // first byte is never 0.
  uint8_t packet[kPingSize] = {};
  putPingWord(packet, 4, 1);
  putPingWord(packet, 8, 1);
  putPingWord(packet, 12, 1);
  putPingWord(packet, 16, active() ? kActiveFlag : 0);
  putPingWord(packet, kSenderAt, own.id);
  putPingWord(packet, kSenderAt + 4, own.key);
  putPingWord(packet, kSenderAt + 8, own.strm);
  putPingWord(packet, kSenderAt + 12, m_localCandidate ? m_localCandidate->id : 0);
  putPingWord(packet, kReceiverAt, peer.id);
  putPingWord(packet, kReceiverAt + 4, peer.key);
  putPingWord(packet, kReceiverAt + 8, peer.strm);
  putPingWord(packet, kReceiverAt + 12, m_remoteCandidate ? m_remoteCandidate->id : 0);
  // Our own clock, which the peer echoes untouched, so the two clocks need not agree: sent at 1000
  // and back at 1045 gives 45 ms.
  putPingWord(packet, kPingTimeAt, nowMs());
  putCounters(packet, m_transport->stats());
  countSend(sendToRemote(packet, sizeof packet));
}

void DirectRTPChannel::onPacket(const uint8_t* data, size_t length, const udp::udp::endpoint& from) {
  if (!m_transport) return;
  // Eight bytes cover the marker word and the command type read below.
  if (length < 8) {
    LOG_FLT("MTE::P2P::DirectRTPChannel[%p] too small UDP packet %u", static_cast<void*>(this),
            static_cast<unsigned>(length));
    ++m_transport->stats().rtpRecvFail;
    return;
  }
  if (pingWord(data, 0) != 0) {
    // RTP and RTCP share the socket; RTCP's packet types sit where RTP
    // keeps its marker and payload type.
    const uint8_t second = data[1];
    // An RTP packet with the marker set adds 128 to its payload type, so types 64 and 72 to 79
    // would land here as RTCP and cannot be used for media.
    if (second == 192 || (second >= 200 && second <= 207))
      m_transport->onReceivedRTCP(data, length);
    else
      m_transport->onReceivedRTP(data, length);
    return;
  }
  onCommand(data, length, from);
}

void DirectRTPChannel::onCommand(const uint8_t* data, size_t length, const udp::udp::endpoint& from) {
  const uint32_t type = pingWord(data, 4);
  if (type == 1 && length == kPingSize) {
    uint8_t packet[kPingSize];
    // Copied because onPingPong turns a PING into its PONG in place, and the received data is
    // const.
    std::memcpy(packet, data, kPingSize);
    onPingPong(packet);
  } else if (type == 2 && length == kSTUNSize) {
    onSTUNResponse(data, from);
  } else {
    ++m_transport->stats().rtpRecvFail;
    LOG_FLT("MTE::P2P::DirectRTPChannel[%p] bad command packet type %u size %u", static_cast<void*>(this), type,
            static_cast<unsigned>(length));
  }
}

// All four words must match. A packet from an earlier start of the transport has another strm and
// is dropped before it can touch status or RTT.
bool DirectRTPChannel::checkBlock(const uint8_t* block, uint32_t id, uint32_t key, uint32_t strm,
                                  const ICECandidate* candidate, const char* label) const {
  const uint32_t w0 = pingWord(block, 0), w1 = pingWord(block, 4), w2 = pingWord(block, 8), w3 = pingWord(block, 12);
  if (!candidate) {
    LOG_FLT("MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, (nil)] vs [%u, %u, %u, %u])", label, id, key,
            strm, w0, w1, w2, w3);
    return false;
  }
  if (w0 == id && w1 == key && w2 == strm && w3 == candidate->id) return true;
  LOG_FLT("MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, %u] vs [%u, %u, %u, %u])", label, id, key, strm,
          candidate->id, w0, w1, w2, w3);
  return false;
}

void DirectRTPChannel::onPingPong(uint8_t* packet) {
  const DirectRTPTransport::PeerInfo& own = m_transport->own();
  const DirectRTPTransport::PeerInfo& peer = m_transport->peer();
  // Read before the PING branch overwrites this word; the peer's active bit is needed at the end.
  const uint32_t flags = pingWord(packet, 16);
  uint32_t report[10];
  if (flags & kPongFlag) {
    // A PONG is our own PING sent back with its blocks in place, so here the sender is this side;
    // in a PING it is the peer.
    if (!checkBlock(packet + kSenderAt, own.id, own.key, own.strm, m_localCandidate.get(), "PONG Sender") ||
        !checkBlock(packet + kReceiverAt, peer.id, peer.key, peer.strm, m_remoteCandidate.get(), "PONG Receiver"))
      return;
    const uint32_t now = nowMs();
    m_lastPongTime = now;
    // Unsigned arithmetic survives a clock wrap: sent at 4294967290 and back at 10 gives 16.
    const uint32_t rtt = now - pingWord(packet, kPingTimeAt);
    addRTT(rtt);
    if (m_status == PENDING) {
      LOG_DBG("MTE::P2P:: DirectRTPChannel[%p] receive PONG on pending channel, swich to ESTABLISHED (RTT: %u)",
              static_cast<void*>(this), rtt);
      setStatus(ESTABLISHED);
    }
    // Tested after setStatus, whose callback can make this channel active or close it.
    if (active() && m_transport) {
      ++m_transport->stats().rtpRecv;
      readCounters(packet, report);
      m_transport->stats().onPeerReport(report, rtt);
    }
  } else {
    if (!checkBlock(packet + kReceiverAt, own.id, own.key, own.strm, m_localCandidate.get(), "PING Receiver") ||
        !checkBlock(packet + kSenderAt, peer.id, peer.key, peer.strm, m_remoteCandidate.get(), "PING Sender"))
      return;
    if (active()) {
      ++m_transport->stats().rtpRecv;
      readCounters(packet, report);
      // A PING carries no round trip of ours, hence -1.
      m_transport->stats().onPeerReport(report, -1);
    }
    // Replaces the peer's flags with ours but leaves its time word, from which the peer works out
    // its RTT.
    putPingWord(packet, 16, active() ? (kPongFlag | kActiveFlag) : kPongFlag);
    putCounters(packet, m_transport->stats());
    const bool ok = sendToRemote(packet, kPingSize);
    if (m_status == PENDING) {
      LOG_DBG("MTE::P2P::DirectRTPChannel[%p] receive PING on pending channel, send PING now",
              static_cast<void*>(this));
      // A PING proves only the way from the peer to us; our own must come back as a PONG to
      // establish the path.
      sendPing();
    }
    countSend(ok);
  }
  if (!m_transport) return;  // closed by a status change
  const bool mark = (flags & kActiveFlag) != 0;
  if (mark != m_activeOnPeer) {
    m_activeOnPeer = mark;
    m_lastChangeTime = nowMs();
    LOG_DBG("MTE::P2P::DirectRTPChannel[%p] set ActiveOnPeer mark to %s", static_cast<void*>(this),
            mark ? "TRUE" : "FALSE");
    // Tells the transport that the peer uses a path which is not started here; shouldRun now
    // returns true for it.
    if (mark && !m_started) m_transport->onChannelStatusChanged(this);
  }
}

// Averages the last kRTTWindow samples with a running sum. The eleventh goes to slot 10 % 10 = 0,
// so the oldest value leaves the sum before it is overwritten. Minimum and maximum cover all
// samples, not just the window.
void DirectRTPChannel::addRTT(uint32_t r) {
  const uint32_t index = m_rttCount % kRTTWindow;
  ++m_rttCount;
  m_rttSum += r;
  if (m_rttCount > kRTTWindow) {
    m_rttSum -= m_ring[index];
    m_avgRTT = m_rttSum / kRTTWindow;
  } else {
    m_avgRTT = m_rttSum / m_rttCount;
  }
  m_ring[index] = r;
  m_lastRTT = r;
  if (m_rttCount == 1) {
    m_minRTT = m_maxRTT = r;
  } else {
    if (r < m_minRTT) m_minRTT = r;
    if (r > m_maxRTT) m_maxRTT = r;
  }
}

// The ping figures are maximum, average, minimum and last, in ms. Text beyond 255 characters is
// cut off.
std::string DirectRTPChannel::statusLine() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s started: %s, state: %s, active: %s, active on peer: %s, ping: %u/%u/%u/%u, age: %u sec", name(),
                m_started ? "YES" : "NO", channelStatusName(m_status), active() ? "YES" : "NO",
                m_activeOnPeer ? "YES" : "NO", m_maxRTT, m_avgRTT, m_minRTT, m_lastRTT,
                (nowMs() - m_lastChangeTime) / 1000);
  return text;
}

}  // namespace gn::MTE::P2P
