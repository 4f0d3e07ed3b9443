// Channel selection, the send and receive paths with SRTP, the counters and
// the bridge channel's ping-reply rules, over fake channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "MteFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/p2b/BridgeRTPChannel.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"

namespace transport_test {

using namespace gn::MTE;
using fakes::Bytes;

// Uses %p so that expected log lines carry an address in the platform's own form. This also covers
// null, whose text differs between C libraries.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Drives a transport by hand, with no network. The loop and the agent are declared before the
// transport, so they are destroyed after it, and the destructor closes the transport while both
// still exist.
class Selection : public ::testing::Test {
 protected:
  Selection() : transport(makeRef<ARTPTransport>(&loop, nullptr, &agent, 1, 1)) {}
  ~Selection() override { transport->close(); }

  // The channel goes to the transport's list and the test never deletes it. The raw pointer is
  // kept to drive the fake and to compare it with the active channel. List order is the order of
  // these calls, which the tie rule and the start indexes depend on.
  fakes::Channel* add(uint32_t type, const char* name) {
    auto* c = new fakes::Channel(transport.get(), type, name);
    transport->addChannel(c);
    return c;
  }
  const void* self() const { return transport.get(); }

  ASIO::EventLoop loop;
  fakes::Agent agent;
  Ref<ARTPTransport> transport;
};

TEST_F(Selection, OffTransportSelectsNothing) {
  qrv_test::ScopedCapture log;
  auto* udp = add(80000, "UDP");
  transport->selectActiveChannel(false);
  EXPECT_FALSE(udp->started());
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] skip select active channel for OFF transport"));
}

TEST_F(Selection, RanksChannelsAndKeepsPreferredOnesProbing) {
  qrv_test::ScopedCapture log;
  auto* udp = add(80000, "UDP");
  auto* direct = add(40000, "DIRECT_GW");
  auto* proxy = add(20000, "PROXY_GW");
  // Selection is skipped while the transport is OFF, so a test has to move it to PROBE before it
  // can expect a channel to start.
  transport->setState(ARTPTransport::PROBE);
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] state changed from 0 to 100"));

  // Nothing established: every channel runs, indexes 0, 1, 2 in list order.
  transport->selectActiveChannel(false);
  EXPECT_EQ(udp->startIndexes, std::vector<int32_t>{0});
  EXPECT_EQ(direct->startIndexes, std::vector<int32_t>{1});
  EXPECT_EQ(proxy->startIndexes, std::vector<int32_t>{2});
  EXPECT_EQ(transport->stats().state, ARTPTransport::PROBE);
  EXPECT_FALSE(transport->activeChannel());
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] start channel DIRECT_GW[" + ptr(direct) +
                            "], type: 40000, start idx: 1"));
  // With no channel established the selection still reports its result: none before and none now
  // counts as the same channel, shown as NONE with a null address and type 0.
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] select same channel NONE[" + ptr(nullptr) +
                            "] (type: 0) as active"));

  // The direct gateway comes up: it is active, the proxy stops, UDP (ranked
  // higher) keeps probing.
  direct->setStatus(ARTPChannel::ESTABLISHED);
  // Nothing calls selectActiveChannel here: the status change alone runs a new selection. Of the
  // three types, 80000 ranks above 40000 and 40000 above 20000, so the channel below the
  // established one is stopped and the one above it goes on.
  EXPECT_EQ(transport->activeChannel().get(), direct);
  EXPECT_TRUE(direct->active());
  EXPECT_TRUE(udp->started());
  EXPECT_FALSE(proxy->started());
  EXPECT_EQ(transport->stats().state, ARTPTransport::ESTABLISHED);
  EXPECT_EQ(transport->stats().activeChannelType, 40000u);
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] stop channel PROXY_GW[" + ptr(proxy) +
                            "], type: 20000"));
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] select channel DIRECT_GW[" + ptr(direct) +
                            "], type: 40000 as active (prev NONE[" + ptr(nullptr) + "], type: 0)"));

  // UDP comes up: it takes over and the gateway stops in the same selection.
  udp->setStatus(ARTPChannel::ESTABLISHED);
  EXPECT_EQ(transport->activeChannel().get(), udp);
  EXPECT_FALSE(direct->started());
  EXPECT_FALSE(direct->active());
  // Each event holds the previous and the new channel type, with 0 for none. Starting and stopping
  // the losing channels adds no event.
  EXPECT_EQ(agent.events, (std::vector<std::string>{"active(0,40000)", "active(40000,80000)"}));

  // UDP lost: both gateways run again; the only new start gets index 0...
  udp->setStatus(ARTPChannel::PENDING);
  // The recorded starts are 1 from the first selection and 0 from this one: the index counts the
  // starts within one pass and is not a fixed number of the channel.
  EXPECT_EQ(direct->startIndexes, (std::vector<int32_t>{1, 0}));
  // ...and, the gateway still being established, it is active once more.
  EXPECT_EQ(transport->activeChannel().get(), direct);
  EXPECT_FALSE(proxy->started());
}

// Both channels have type 80000, so rank cannot separate them and the place in the list has to.
TEST_F(Selection, TieGoesToTheEarlierChannelOfTheList) {
  auto* first = add(80000, "LAN");
  auto* second = add(80000, "LAN2");
  transport->setState(ARTPTransport::PROBE);
  first->setStatus(ARTPChannel::ESTABLISHED);
  second->setStatus(ARTPChannel::ESTABLISHED);
  EXPECT_EQ(transport->activeChannel().get(), first);
  EXPECT_FALSE(second->started());  // not ranked above the best: stopped

  // The list order decides, not which came up first.
  first->setStatus(ARTPChannel::PENDING);
  // The second channel was stopped but kept its ESTABLISHED status, so it takes over at once
  // without a new status change.
  EXPECT_EQ(transport->activeChannel().get(), second);
  first->setStatus(ARTPChannel::ESTABLISHED);
  EXPECT_EQ(transport->activeChannel().get(), first);
}

TEST_F(Selection, SelectedFlagMovesBetweenEstablishedAndActive) {
  qrv_test::ScopedCapture log;
  auto* udp = add(80000, "UDP");
  transport->setState(ARTPTransport::PROBE);
  transport->setSelected(true);  // in PROBE only the flag changes
  EXPECT_EQ(transport->stats().state, ARTPTransport::PROBE);
  udp->setStatus(ARTPChannel::ESTABLISHED);
  // The flag set during PROBE was remembered: the transport goes straight to ACTIVE (201) instead
  // of stopping at ESTABLISHED (200).
  EXPECT_EQ(transport->stats().state, ARTPTransport::ACTIVE);
  transport->setSelected(false);
  EXPECT_EQ(transport->stats().state, ARTPTransport::ESTABLISHED);
  transport->setSelected(true);
  EXPECT_EQ(transport->stats().state, ARTPTransport::ACTIVE);
  EXPECT_TRUE(log->contains("MTE::ARTPTransport[" + ptr(self()) + "] state changed from 200 to 201"));
  // The first entry shows that the agent hears about the flag even in PROBE, where the state does
  // not change. The second number of a selected event follows the flag.
  EXPECT_EQ(agent.events, (std::vector<std::string>{"selected(1,1)", "active(0,80000)", "selected(1,0)",
                                                    "selected(1,1)"}));
}

// Both channels have the same type, so establishing the first one stops the second. That gives one
// started and one stopped channel to compare when the timer fires.
TEST(BridgeTransport, DestinationStartsTheTickWhichEndsWithClose) {
  ASIO::EventLoop loop;
  fakes::Agent agent;
  auto transport = makeRef<P2B::BridgeRTPTransport>(&loop, nullptr, &agent, 1);
  auto* udp = new fakes::Channel(transport.get(), 80000, "UDP");
  auto* idle = new fakes::Channel(transport.get(), 80000, "UDP2");
  transport->addChannel(udp);
  transport->addChannel(idle);
  transport->setDST("127.0.0.1", 5000);
  udp->setStatus(ARTPChannel::ESTABLISHED);
  ASSERT_FALSE(idle->started());
  // Runs the loop in steps of at most one handler and 20 ms, and gives up after 10 seconds so that
  // a lost timer fails the test instead of hanging it. The restart is needed because an io_context
  // that ran out of work stays stopped, and further run calls would return at once.
  auto runUntil = [&](const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.m_ioService.restart();
      loop.m_ioService.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  // Waiting for two ticks shows that the timer is armed again after the first one.
  ASSERT_TRUE(runUntil([&] { return udp->ticks >= 2; }));
  EXPECT_EQ(idle->ticks, 0);  // only started channels tick
  // Closed from outside the loop: the cancel goes to the loop, and a tick
  // already due never reaches the closed transport.
  transport->close();
  // Read after the close and before the loop runs again, so a tick that still got through would
  // raise the count above this value.
  const int ticks = udp->ticks;
  // The cancel has only been queued at this point; the tick ends once the loop has run it, which
  // the next wait checks.
  EXPECT_TRUE(transport->tickRunning());
  ASSERT_TRUE(runUntil([&] { return !transport->tickRunning(); }));
  EXPECT_EQ(udp->ticks, ticks);
}

TEST(RTPStats, RoundTripWindowCoversTheLastSixteenSamples) {
  RTPStats stats(1, 1);
  // 10, 20, ... 170: the 17th sample pushes the first out of the average.
  for (uint32_t i = 1; i <= 16; ++i) stats.addPingSample(i * 10);
  EXPECT_EQ(stats.pingAvg, 85u);  // 1360 / 16
  stats.addPingSample(170);
  EXPECT_EQ(stats.pingAvg, 95u);  // (1360 - 10 + 170) / 16
  // The sample of 10 has left the averaging window, yet it remains the minimum: minimum and
  // maximum cover every sample, the average just the last sixteen.
  EXPECT_EQ(stats.pingMin, 10u);
  EXPECT_EQ(stats.pingMax, 170u);
  EXPECT_EQ(stats.pingLast, 170u);
  EXPECT_EQ(stats.pingCount, 17u);
  stats.addPingSample(5);
  EXPECT_EQ(stats.pingMin, 5u);
  // 1505 / 16 is 94.06, cut to a whole number. The sample that drops out is 20, the oldest one
  // still in the window.
  EXPECT_EQ(stats.pingAvg, 94u);  // (1520 - 20 + 5) / 16
  RTPStats fresh(1, 1);
  fresh.addPingSample(7);
  fresh.addPingSample(8);
  // Until the window is full the sum is divided by the samples so far: 15 / 2 = 7.5, cut to 7.
  EXPECT_EQ(fresh.pingAvg, 7u);
  // The first sample sets the minimum; a start value of zero would have stayed the lowest for
  // good.
  EXPECT_EQ(fresh.pingMin, 7u);
}

// Five native-order words fill bytes 24 to 43 of a 52-byte reply, with the receive count first and
// the send count third. The failure and loss counts are fixed at 3, 4 and 5, so that a mixed-up
// field shows in the test. memcpy avoids any need for alignment.
Bytes bridgeReply(uint32_t sent, uint32_t recv) {
  Bytes record(52, 0);
  const uint32_t words[5] = {recv, 3, sent, 4, 5};  // recv, sentFail, sent, recvFail, lost
  std::memcpy(record.data() + 24, words, sizeof words);
  return record;
}

TEST(RTPStats, BridgeReportGivesLossSinceTheFirstReportAndNeverBelowZero) {
  RTPStats stats(1, 1);
  // Starting above zero shows two things: the report itself counts as one received packet (10
  // becomes 11), and earlier packets are no part of the loss. This first report only sets the base
  // of 100 sent and 11 received.
  stats.rtpRecv = 10;
  Bytes r = bridgeReply(100, 0);
  stats.onBridgeReport(r.data(), false);
  EXPECT_EQ(stats.rtpRecv, 11u);
  EXPECT_EQ(stats.rtpLost, 0u);
  EXPECT_TRUE(stats.peerRtp.baseValid);
  EXPECT_EQ(stats.peerRtp.sent, 100u);
  EXPECT_EQ(stats.peerRtp.sentFail, 3u);
  EXPECT_EQ(stats.peerRtp.recvFail, 4u);
  EXPECT_EQ(stats.peerRtp.lost, 5u);

  stats.rtpRecv += 50;  // 61; with the next reply 62, 51 since the base
  r = bridgeReply(160, 0);
  stats.onBridgeReport(r.data(), false);
  EXPECT_EQ(stats.rtpLost, 9u);  // 60 sent, 51 received

  // The receive count reaches 62 + 100 + 1 = 163, which is 152 since the base, against 70 sent.
  // The counters are unsigned, so a plain subtraction would wrap to a huge loss; the result is
  // held at zero.
  stats.rtpRecv += 100;  // more received than sent since the base: no negative loss
  r = bridgeReply(170, 0);
  stats.onBridgeReport(r.data(), false);
  EXPECT_EQ(stats.rtpLost, 0u);
  // The RTCP block has its own base.
  EXPECT_FALSE(stats.peerRtcp.baseValid);
  // The flag picks the RTCP counters. Their first report sets a base of their own even though the
  // RTP side already has one.
  stats.onBridgeReport(r.data(), true);
  EXPECT_EQ(stats.rtcpRecv, 1u);
  EXPECT_TRUE(stats.peerRtcp.baseValid);
}

// Every counter gets a different value, so two swapped fields in the text or in a binary block
// cannot cancel out.
TEST(RTPStats, FiveLineTextAndCounterBlocks) {
  RTPStats stats(8, 2);
  stats.rtpSent = 1;
  stats.rtpSentFail = 2;
  stats.rtcpSent = 3;
  stats.rtcpSentFail = 4;
  stats.rtpPing = 5;
  stats.rtcpPing = 6;
  stats.rtpRecv = 7;
  stats.rtpRecvFail = 8;
  stats.rtcpRecv = 9;
  stats.rtcpRecvFail = 10;
  stats.rtpLost = 11;
  stats.rtcpLost = 12;
  stats.addPingSample(13);
  const uint32_t peer[10] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  // The ten words are sent, send failures, received, receive failures and lost, first for RTP and
  // then for RTCP. A round trip of -1 adds no sample, so the ping line still shows 13 throughout.
  stats.onPeerReport(peer, -1);
  // The text already in the string must survive, because format appends.
  std::string text = "x";
  stats.format(text);
  EXPECT_EQ(text,
            "x    SELF RTP sent: 1, RTP sent fail: 2, RTCP sent: 3, RTCP sent fail: 4, RTP ping: 5, RTCP ping: 6\r\n"
            "    SELF RTP recv: 7, RTP recv fail: 8, RTCP recv: 9, RTCP recv fail: 10, RTP lost: 11, RTCP lost: 12\r\n"
            "         RTP/RTCP ping min: 13, avg: 13, max: 13, last: 13\r\n"
            "    PEER RTP sent: 21, RTP sent fail: 22, RTCP sent: 26, RTCP sent fail: 27\r\n"
            "    PEER RTP recv: 23, RTP recv fail: 24, RTCP recv: 28, RTCP recv fail: 29, RTP lost: 25, RTCP lost: "
            "30\r\n");

  // 28 bytes: five 32-bit counters, then four 16-bit ping values.
  uint8_t block[28];
  stats.rtpBlock(block);
  uint32_t words[5];
  uint16_t pings[4];
  std::memcpy(words, block, 20);
  std::memcpy(pings, block + 20, 8);
  // The block's order is received, send failures, sent, receive failures, lost. That is the layout
  // bridgeReply builds, and it differs from the order of the ten-word report further down.
  EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{7, 2, 1, 8, 11}));
  EXPECT_EQ(std::vector<uint16_t>(pings, pings + 4), (std::vector<uint16_t>{13, 13, 13, 13}));
  stats.rtcpBlock(block);
  std::memcpy(words, block, 20);
  std::memcpy(pings, block + 20, 8);
  EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{9, 4, 3, 10, 12}));
  // The ping samples are shared by both kinds, but the RTCP block carries zeros in their place.
  EXPECT_EQ(std::vector<uint16_t>(pings, pings + 4), (std::vector<uint16_t>{0, 0, 0, 0}));

  // Uses the word order that onPeerReport reads, so one side's report can be fed directly to the
  // other. The ping counters are not part of it.
  uint32_t report[10];
  stats.fillReport(report);
  EXPECT_EQ(std::vector<uint32_t>(report, report + 10),
            (std::vector<uint32_t>{1, 2, 7, 8, 11, 3, 4, 9, 10, 12}));
  // A round trip that is not negative is taken as a new ping sample, unlike the -1 above.
  stats.onPeerReport(peer, 40);
  EXPECT_EQ(stats.pingLast, 40u);
}

// Two transports whose active channels deliver to each other, each with the
// SRTP session the other's keys match.
class SRTPPath : public ::testing::Test {
 protected:
  SRTPPath() {
    a = makeRef<ARTPTransport>(&loop, nullptr, &agentA, 1, 1);
    b = makeRef<ARTPTransport>(&loop, nullptr, &agentB, 1, 1);
    gn::CryptoSuites keysA(true), keysB(true);
    // Both suites have to negotiate before either session is built from them. The sessions then
    // take the same two suites in opposite order, so what one side protects the other can open.
    keysA.negotiate(keysB);
    keysB.negotiate(keysA);
    a->setEncryption(std::make_shared<gn::MediaEncryption>(keysA, keysB));
    b->setEncryption(std::make_shared<gn::MediaEncryption>(keysB, keysA));
    channelA = wire(a, b);
    channelB = wire(b, a);
  }
  // Each fake channel holds a raw pointer to the other transport, so both are closed before either
  // one is released.
  ~SRTPPath() override {
    a->close();
    b->close();
  }
  // The order matters: the channel must be in the list and the transport in PROBE before the
  // status changes, because that change is what selects the channel. In OFF the selection would be
  // skipped and sends would find no active channel.
  fakes::Channel* wire(Ref<ARTPTransport>& from, Ref<ARTPTransport>& to) {
    auto* c = new fakes::Channel(from.get(), 80000, "UDP");
    c->peer = to.get();
    from->addChannel(c);
    from->setState(ARTPTransport::PROBE);
    c->setStatus(ARTPChannel::ESTABLISHED);
    return c;
  }
  // A version 2 header with payload type 96 and a big-endian sequence number. Calls differ in
  // sequence number and length but share the source, so the packets form one stream for SRTP and
  // its replay check.
  static Bytes rtp(uint16_t seq, size_t length) {
    Bytes p(length, 0x5A);
    p[0] = 0x80;
    p[1] = 96;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[8] = 0x12;  // ssrc
    return p;
  }
  // The length field counts 32-bit words less one: 28 / 4 - 1 = 6.
  static Bytes rtcp() {
    Bytes p(28, 0);
    p[0] = 0x80;
    p[1] = 200;  // sender report
    p[3] = 6;
    p[4] = 0x12;
    return p;
  }

  ASIO::EventLoop loop;
  fakes::Agent agentA, agentB;
  Ref<ARTPTransport> a, b;
  fakes::Channel* channelA = nullptr;
  fakes::Channel* channelB = nullptr;
};

TEST_F(SRTPPath, PacketsAreProtectedOnTheWireAndArriveInTheClear) {
  const Bytes first = rtp(1, 200);
  const gn::MTE::PacketOptions options;
  ASSERT_TRUE(a->webrtcTransport()->SendRtp(first.data(), first.size(), options));
  ASSERT_EQ(channelA->sent.size(), 1u);
  EXPECT_GT(channelA->sent[0].size(), first.size());  // the authentication tag
  // The comparison starts at byte 12 because SRTP leaves the RTP header readable and encrypts what
  // follows it.
  EXPECT_NE(Bytes(channelA->sent[0].begin() + 12, channelA->sent[0].begin() + 200),
            Bytes(first.begin() + 12, first.end()));
  // The loop never runs in this test: the fake channel hands the packet to the peer inside
  // SendRtp, so its effect can be checked at once.
  ASSERT_EQ(agentB.rtp.size(), 1u);
  EXPECT_EQ(agentB.rtp[0], first);

  const Bytes report = rtcp();
  // The reverse direction uses B's sending keys, so this covers the other half of the swapped
  // pair.
  ASSERT_TRUE(b->webrtcTransport()->SendRtcp(report.data(), report.size()));
  ASSERT_EQ(agentA.rtcp.size(), 1u);
  EXPECT_EQ(agentA.rtcp[0], report);

  // A replayed packet fails unprotection: counted, not delivered.
  b->onReceivedRTP(channelA->sent[0].data(), channelA->sent[0].size());
  // An arrival is counted before unprotection, so the replay raises both the receive count and the
  // failure count.
  EXPECT_EQ(b->stats().rtpRecv, 2u);
  EXPECT_EQ(b->stats().rtpRecvFail, 1u);
  EXPECT_EQ(agentB.rtp.size(), 1u);

  // Not delivered while the agent takes its media elsewhere, yet counted.
  b->deliverIncoming = false;
  const Bytes second = rtp(2, 100);
  ASSERT_TRUE(a->webrtcTransport()->SendRtp(second.data(), second.size(), options));
  EXPECT_EQ(b->stats().rtpRecv, 3u);
  // The failure count still holds just the replay: holding a packet back from the agent is not a
  // failure.
  EXPECT_EQ(b->stats().rtpRecvFail, 1u);
  EXPECT_EQ(agentB.rtp.size(), 1u);

  EXPECT_EQ(a->stats().rtpSent.load(), 2u);
  EXPECT_EQ(b->stats().rtcpSent.load(), 1u);
}

TEST_F(SRTPPath, RefusedAndOversizedPacketsCountAsFailures) {
  const gn::MTE::PacketOptions options;
  // Room for the trailer inside the 1,500-byte buffer, and not one byte more.
  const Bytes largest = rtp(1, ARTPTransport::kPacketBufferSize - gn::MediaEncryption::kMaxTrailer);
  EXPECT_TRUE(a->webrtcTransport()->SendRtp(largest.data(), largest.size(), options));
  const Bytes tooLong = rtp(2, largest.size() + 1);
  EXPECT_FALSE(a->webrtcTransport()->SendRtp(tooLong.data(), tooLong.size(), options));
  // The oversized packet was refused before it reached the channel, so the fake has recorded one
  // send.
  EXPECT_EQ(channelA->sent.size(), 1u);

  // One byte more than the buffer can hold. It counts as a receive and as a failure, and the agent
  // gets nothing.
  const Bytes oversizedIn(ARTPTransport::kPacketBufferSize + 1, 0x80);
  b->onReceivedRTP(oversizedIn.data(), oversizedIn.size());
  EXPECT_EQ(b->stats().rtpRecvFail, 1u);

  channelA->refuse = true;
  const Bytes refused = rtp(3, 100);
  EXPECT_FALSE(a->webrtcTransport()->SendRtp(refused.data(), refused.size(), options));
  EXPECT_EQ(a->stats().rtpSent.load(), 1u);
  // The two failures are the packet that was too long and the one the channel refused.
  EXPECT_EQ(a->stats().rtpSentFail.load(), 2u);

  // Closed: no active channel, so sends fail; arrivals are counted only.
  qrv_test::ScopedCapture log;
  channelA->refuse = false;
  b->close();
  EXPECT_TRUE(b->isClosed());
  EXPECT_FALSE(channelB->started());
  // The temporary packet lives until the end of the full expression, so its data is valid for the
  // whole call.
  EXPECT_FALSE(b->webrtcTransport()->SendRtcp(rtcp().data(), 28));
  EXPECT_EQ(b->stats().rtcpSentFail.load(), 1u);
  const Bytes late = rtp(4, 100);
  ASSERT_TRUE(a->webrtcTransport()->SendRtp(late.data(), late.size(), options));
  // The three arrivals are the largest packet, the oversized one and this late one. The refused
  // packet never crossed over.
  EXPECT_EQ(b->stats().rtpRecv, 3u);
  EXPECT_EQ(agentB.rtp.size(), 1u);
  // Closing takes the transport's counters out of the debug plugin's list, while the transport
  // that is still open keeps its entry.
  EXPECT_FALSE(MTEDebugPlugin::instance().hasStream(&b->stats()));
  EXPECT_TRUE(MTEDebugPlugin::instance().hasStream(&a->stats()));
  bool statsLine = false;
  // rfind with position 0 tests for a prefix: the line goes on with counters that are checked
  // elsewhere.
  for (const auto& m : log->messages())
    statsLine |= m.rfind("MTE::ARTPTransport[" + ptr(b.get()) + "] type: 1, media 1 stats:\r\n    SELF RTP sent: ", 0) == 0;
  EXPECT_TRUE(statsLine);
}

// A clock the tests move by hand, so that round trips and packet times come out exact.
uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

// A bridge channel with nothing to send: only its receive rules matter here.
class BridgeChannel : public P2B::BridgeRTPChannel {
 public:
  explicit BridgeChannel(P2B::BridgeRTPTransport* t) : BridgeRTPChannel(t, 80000, "UDP") {}
  void onDestinationChanged() override {}
  bool sendRTP(const uint8_t*, size_t) override { return true; }
  bool sendRTCP(const uint8_t*, size_t) override { return true; }
  bool sendRTPPing(const uint8_t*, size_t) override { return true; }
  bool sendRTCPPing(const uint8_t*, size_t) override { return true; }
};

TEST(BridgeChannel, PingRepliesOnBothPathsEstablishTheChannel) {
  setClock(testClock);
  ASIO::EventLoop loop;
  fakes::Agent agent;
  auto transport = makeRef<P2B::BridgeRTPTransport>(&loop, nullptr, &agent, 1);
  auto* channel = new BridgeChannel(transport.get());
  transport->addChannel(channel);
  transport->setDST("127.0.0.1", 5000);  // PROBE
  qrv_test::ScopedCapture log;
  const std::string self = "MTE::BridgeRTPChannel[" + ptr(channel) + "]";
  // Compares whole lines, so that a message logged twice is told from one logged once.
  auto countOf = [&](const std::string& line) {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m == line;
    return n;
  };

  // A zero first word and a length of 52 make this a full ping reply; its send time is at offset
  // 20.
  Bytes reply(52, 0);
  const uint32_t sendTime = 960;
  std::memcpy(reply.data() + 20, &sendTime, 4);
  Bytes media(53, 0);  // a zero first word, but not a reply length

  g_now = 1000;
  channel->onPacket(media.data(), media.size(), false);
  // The 53-byte packet went to the agent as media, although it starts with the same zero word as a
  // reply.
  EXPECT_EQ(agent.rtp.size(), 1u);
  EXPECT_EQ(channel->lastPacketTime(), 1000u);
  channel->onPacket(reply.data(), reply.size(), true);  // RTCP path alone
  EXPECT_EQ(channel->status(), ARTPChannel::DOWN);
  // The clock reads 1000 and the reply carries 960, so the round trip is 40. One path alone gives
  // a sample but leaves the channel DOWN.
  EXPECT_EQ(transport->stats().pingLast, 40u);
  g_now = 1010;
  channel->onPacket(reply.data(), reply.size(), true);  // second on that path: silent
  EXPECT_EQ(countOf(self + " receive initial ping for RTCP"), 1u);
  // The repeated reply logs nothing new but still moves the ping time.
  EXPECT_EQ(channel->lastPingTime(), 1010u);
  EXPECT_EQ(channel->status(), ARTPChannel::DOWN);

  channel->onPacket(reply.data(), reply.size(), false);
  // The RTP path was the one still waiting. With a reply on both, the channel is established and
  // the transport selects it without further calls.
  EXPECT_EQ(channel->status(), ARTPChannel::ESTABLISHED);
  EXPECT_TRUE(log->contains(self + " receive initial ping for RTP"));
  EXPECT_TRUE(log->contains(self + " channel established by PING packets"));
  EXPECT_EQ(transport->activeChannel().get(), channel);
  EXPECT_EQ(transport->stats().state, ARTPTransport::ACTIVE);  // the bridge starts selected
  EXPECT_EQ(transport->stats().rtpRecv, 2u);                   // the media and one reply
  EXPECT_EQ(transport->stats().rtcpRecv, 2u);
  EXPECT_EQ(agent.rtp.size(), 1u);  // replies never reach the agent

  // Too short to read the first word: dropped untouched.
  const uint8_t tiny[3] = {0, 0, 0};
  // Moves the clock away from 1010, so that any update of the packet time would show.
  g_now = 2000;
  channel->onPacket(tiny, sizeof tiny, false);
  EXPECT_EQ(channel->lastPacketTime(), 1010u);

  transport->close();
  // Once the transport is closed even a well-formed reply is ignored and leaves the packet time
  // alone.
  channel->onPacket(reply.data(), reply.size(), false);
  EXPECT_TRUE(log->contains("MTE::UDPRTPChannel ignore RTP/RTCP packet on incavtive channel"));
  EXPECT_EQ(channel->lastPacketTime(), 1010u);
  // The clock is shared by the whole process, so the hand-moved one is taken out again before
  // other tests run.
  setClock(nullptr);
}

TEST(BridgeChannel, OnlyFullRepliesGiveARoundTripAndTheBridgesCounters) {
  // Every shorter reply form still establishes the path; reading its send
  // time or counters would take bytes the bridge never sent.
  setClock(testClock);
  g_now = 5000;
  ASIO::EventLoop loop;
  fakes::Agent agent;
  // A length of 44 would already cover the counter words at 24 to 43, yet a reply counts as full
  // from 52 bytes on.
  for (size_t length : {16u, 40u, 44u, 52u, 80u}) {
    SCOPED_TRACE(length);
    auto transport = makeRef<P2B::BridgeRTPTransport>(&loop, nullptr, &agent, 1);
    auto* channel = new BridgeChannel(transport.get());
    transport->addChannel(channel);
    transport->setDST("127.0.0.1", 9);
    // Filled with ones instead of zeros, so a field read by mistake from a short reply would show
    // as 0x01010101. The first word must be zero for the packet to count as a reply.
    Bytes reply(length, 0x01);
    std::memset(reply.data(), 0, 4);
    channel->onPacket(reply.data(), reply.size(), false);
    channel->onPacket(reply.data(), reply.size(), true);
    const bool full = length >= 52;
    EXPECT_EQ(channel->status(), ARTPChannel::ESTABLISHED);
    EXPECT_EQ(transport->stats().rtpRecv, 1u);
    EXPECT_EQ(transport->stats().rtcpRecv, 1u);
    // A full reply gives one sample on each path, hence two; shorter ones give none.
    EXPECT_EQ(transport->stats().pingCount, full ? 2u : 0u);
    EXPECT_EQ(transport->stats().peerRtp.sent, full ? 0x01010101u : 0u);
    EXPECT_EQ(transport->stats().peerRtcp.baseValid, full);
    transport->close();
  }
  setClock(nullptr);
}

}  // namespace transport_test
