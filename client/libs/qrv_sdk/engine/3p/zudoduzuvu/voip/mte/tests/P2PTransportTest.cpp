// The direct media path: how its channels rank each other and keep their
// round trips, the candidates they make and take, the peer info the
// transport accepts, its 30 s limit, and two transports that find each
// other over loopback (LAN and, through the local service's STUN reflector,
// STUN) and carry SRTP between them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "MteFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "localservice/LocalService.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/RTFilterPlugin.h"
#include "voip/mte/p2p/DirectRTPChannel.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/mte/p2p/ICECandidate.h"
#include "voip/src/RTFilter.h"
#include "voip/src/VoIPSession.h"

namespace p2p_transport_test {

using namespace gn::MTE;
using P2P::DirectRTPChannel;
using P2P::DirectRTPTransport;
using P2P::ICECandidate;
namespace udp = boost::asio::ip;

// The clock hook takes a plain function, so the test time is a global and carries over from one
// test to the next; tests therefore work relative to it. It starts high enough that g_now - 40000
// does not wrap below zero.
uint32_t g_now = 100000;
uint32_t testClock() { return g_now; }

// Both texts are 40 characters long, the length the transport's own sec has too; a shorter one
// makes a peer info incomplete.
const char* const kSecA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
const char* const kSecB = "HRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEA";

// key and rtpKey are made to differ by one on purpose: a session made with 70 has to announce
// key:70, and 71 would show that the wrong field was taken.
std::shared_ptr<gn::VoIPSession> makeSession(uint32_t sid, uint32_t rtpKey, const std::string& stun,
                                             const std::string& localHex) {
  auto session = std::make_shared<gn::VoIPSession>();
  auto info = session->sbcInfo();
  std::lock_guard<std::mutex> guard(info->lock);
  info->sid = sid;
  info->key = rtpKey + 1;
  info->rtpKey = rtpKey;
  info->stun = stun;
  info->localIPv4Hex = localHex;
  return session;
}

// A log line since mark that contains part.
bool logHas(qrv_test::ScopedCapture& log, const std::string& part, size_t mark = 0) {
  // The list is held locally, so its size and positions stay fixed during the search. A test that
  // took messages().size() as its mark before a step sees only what that step logged.
  const auto messages = log->messages();
  for (size_t i = mark; i < messages.size(); ++i)
    if (messages[i].find(part) != std::string::npos) return true;
  return false;
}

// The log lines name objects by this same %p text, so a test can tell the lines of one transport
// or channel from those of another.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Every command the plug-ins send, by session.
struct Sent {
  std::map<const gn::VoIPSession*, std::vector<std::string>> texts;
  // Matches a part of the line, so a test can look for " audio FAIL" without knowing the command's
  // number. A session that has sent nothing gives false.
  bool has(const gn::VoIPSession* s, const std::string& part) const {
    auto it = texts.find(s);
    if (it == texts.end()) return false;
    for (const auto& t : it->second)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

class P2PTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sender is shared by all plug-ins and captures this fixture, so TearDown has to take it
    // away before the fixture is gone. Returning true tells the plug-in that a client took the
    // command.
    RTFilterPlugin::setSender([this](const std::shared_ptr<gn::VoIPSession>& s, const std::string& text) {
      sent.texts[s.get()].push_back(text);
      if (onSent) onSent(s, text);
      return true;
    });
  }
  void TearDown() override {
    // The transports close while the loop, the agent and the sender still exist. The drain then
    // runs what closing left in the queue, and only after that is the sender removed, so a command
    // sent on the way out still finds it.
    for (auto& t : transports) t->close();
    transports.clear();
    qrv_test::drain(loop);
    RTFilterPlugin::setSender(nullptr);
    setClock(nullptr);
    ::unsetenv("ZV_P2P_LOCAL_IP");
  }
  DirectRTPTransport* make(const std::shared_ptr<gn::VoIPSession>& session) {
    // The vector holds the reference, and the returned pointer is good until TearDown clears it; a
    // growing vector moves the Refs but not the transports. The 1 is the audio medium, the same
    // number pluginOf asks for.
    transports.push_back(makeRef<DirectRTPTransport>(&loop, session, &agent, 1));
    return transports.back().get();
  }
  static RTFilterPlugin* pluginOf(const std::shared_ptr<gn::VoIPSession>& session) {
    return dynamic_cast<RTFilterPlugin*>(session->rtFilter().plugin(1));
  }
  // A STUN response as the reflector sends it.
  static std::vector<uint8_t> stunResponse(const DirectRTPTransport::PeerInfo& own, uint32_t address, uint32_t port,
                                           uint32_t strm) {
    // Nine 32-bit words, lowest byte first: 0x5DB8D822 is written as 22 D8 B8 5D. The reflected
    // address and port are followed by the own id, key and strm, which the channel compares before
    // it believes the address.
    std::vector<uint8_t> r(36, 0);
    const uint32_t words[9] = {0, 2, 1, address, port, own.id, own.key, strm, 0};
    for (int i = 0; i < 9; ++i)
      for (int b = 0; b < 4; ++b) r[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return r;
  }

  // Declared before the transports, so it is destroyed after them; they keep a pointer to it.
  ASIO::EventLoop loop;
  fakes::Agent agent;
  Sent sent;
  std::function<void(const std::shared_ptr<gn::VoIPSession>&, const std::string&)> onSent;
  std::vector<Ref<DirectRTPTransport>> transports;
};

TEST_F(P2PTransport, EstablishedChannelsRankByRoundTripOnlyFiveSecondsAfterAChange) {
  setClock(testClock);
  // Ranking needs no session, so none is given; the two channels are driven by hand.
  DirectRTPTransport* t = make(nullptr);
  DirectRTPChannel* lan = t->lanChannel();
  DirectRTPChannel* stun = t->stunChannel();
  struct Case {
    uint32_t challengerRTT, activeRTT, ageMs;
    bool challengerWins, activeWins;
  };
  const Case cases[] = {
      {30, 40, 6000, false, true},  // 30 + 5 + 5 = 40 is not below 40
      {20, 40, 6000, true, false},  // 20 + 3 + 5 = 28 < 40
      {20, 40, 3000, false, true},  // changed 3 s ago: only the active one
      {20, 40, 5000, false, true},  // 5 s is still "within"
      {20, 40, 5001, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.challengerRTT) + "/" + std::to_string(c.activeRTT) + " after " +
                 std::to_string(c.ageMs));
    // The first loop fills the window of ten and the second replaces whatever the previous case
    // left in it, so the average is exactly rtt. With ten samples in all, a later case would still
    // average in the earlier ones.
    auto fresh = [&](DirectRTPChannel* ch, uint32_t rtt) {
      ch->setStatus(ARTPChannel::ESTABLISHED);
      while (ch->rttSamples() < 10) ch->addRTT(rtt);
      for (int i = 0; i < 10; ++i) ch->addRTT(rtt);
    };
    // The previous case left both channels established and one of them active; each case starts
    // from the same idle state.
    lan->setStatus(ARTPChannel::DOWN);
    stun->setStatus(ARTPChannel::DOWN);
    lan->deactivate();
    stun->deactivate();
    fresh(lan, c.activeRTT);
    fresh(stun, c.challengerRTT);
    lan->activate();
    // Set after the status changes and the activation, so that any change time these leave behind
    // is overwritten and both channels are exactly ageMs old.
    lan->setLastChangeTime(g_now - c.ageMs);
    stun->setLastChangeTime(g_now - c.ageMs);
    EXPECT_EQ(stun->averageRTT(), c.challengerRTT);
    // Asked in both directions, since the selection must not depend on which channel is asked: in
    // each case exactly one of the two wins.
    EXPECT_EQ(stun->isBetterThan(lan), c.challengerWins);
    EXPECT_EQ(lan->isBetterThan(stun), c.activeWins);
  }
  // An active channel beats anything not established; a losing channel
  // keeps running for 30 s after the last change of either.
  stun->setStatus(ARTPChannel::PENDING);
  EXPECT_TRUE(lan->isBetterThan(stun));
  EXPECT_TRUE(lan->isBetterThan(nullptr));
  stun->setStatus(ARTPChannel::ESTABLISHED);
  lan->deactivate();
  stun->activate();
  // The later of the two changes counts. The active channel changed 40 s ago, but the losing one
  // 29999 ms ago, so it still runs; at 30000 ms it may stop. The active channel compared with
  // itself keeps running whatever its age.
  lan->setLastChangeTime(g_now - 29999);
  stun->setLastChangeTime(g_now - 40000);
  EXPECT_TRUE(lan->shouldRun(stun));
  lan->setLastChangeTime(g_now - 30000);
  EXPECT_FALSE(lan->shouldRun(stun));
  EXPECT_TRUE(stun->shouldRun(stun));
}

TEST_F(P2PTransport, TheRoundTripWindowKeepsTheLastTenSamples) {
  DirectRTPTransport* t = make(nullptr);
  DirectRTPChannel* ch = t->lanChannel();
  const uint32_t samples[] = {100, 10, 20, 30, 40, 50, 60, 70, 80, 90, 5};
  // Until ten samples are in, the sum is divided by their number, rounding down: (100 + 10) / 2 =
  // 55, then 130 / 3 = 43. The tenth gives 550 / 10 = 55; the eleventh drops the 100 and adds 5,
  // so 455 / 10 = 45.
  const uint32_t expectedAvg[] = {100, 55, 43, 40, 40, 41, 44, 47, 51, 55, 45};
  for (size_t i = 0; i < 11; ++i) {
    ch->addRTT(samples[i]);
    EXPECT_EQ(ch->averageRTT(), expectedAvg[i]) << "after sample " << i + 1;
  }
  // The eleventh replaced the first: (10 + ... + 90 + 5) / 10.
  EXPECT_EQ(ch->averageRTT(), (450u + 5u) / 10u);
  EXPECT_EQ(ch->minRTT(), 5u);
  // The maximum is not tied to the window: the sample of 100 has already left it and still counts.
  EXPECT_EQ(ch->maxRTT(), 100u);
  EXPECT_EQ(ch->lastRTT(), 5u);
  // The ping part begins with the maximum and the average; the two fives are the minimum and the
  // last sample, equal here. No test clock is set, so the age is worked out from the running
  // clock.
  EXPECT_EQ(ch->statusLine(), "LAN started: NO, state: DOWN, active: NO, active on peer: NO, ping: 100/45/5/5, age: " +
                                  std::to_string((nowMs() - ch->lastChangeTime()) / 1000) + " sec");
}

TEST_F(P2PTransport, TheSTUNAddressMustBeDottedIPv4AndAPort) {
  struct Case {
    const char* text;
    const char* host;
    uint32_t port;
  };
  // A host name is not looked up but refused, and so are a missing part on either side of the
  // colon and a second colon. A refused text leaves the host empty and the port 0.
  const Case cases[] = {
      {"10.1.2.3:3478", "10.1.2.3", 3478}, {"stun.example:3478", "", 0}, {"10.1.2.3", "", 0},
      {":3478", "", 0},                    {"10.1.2.3:", "", 0},         {"", "", 0},
      {"10.1.2.3:1:2", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Opened before the transport is made, because the address is checked, and a bad one logged,
    // during construction.
    qrv_test::ScopedCapture log;
    DirectRTPTransport* t = make(makeSession(1, 2, c.text, ""));
    EXPECT_EQ(t->stunHost(), c.host);
    EXPECT_EQ(t->stunPort(), c.port);
    EXPECT_EQ(logHas(log, std::string("MTE::P2P invalid STUN address [") + c.text + "]"), c.port == 0);
  }
}

TEST_F(P2PTransport, PeerInfoIsTakenWhenCompleteAndMakesTheKeysOnce) {
  DirectRTPTransport* t = make(makeSession(7, 70, "", ""));
  const std::string self = ptr(t);
  qrv_test::ScopedCapture log;
  // This info is complete, so it is refused only because the transport has not started. That is
  // why the keys are still missing below.
  t->setPeerInfo(std::string("id:5,strm:3,sec:") + kSecB);
  EXPECT_TRUE(logHas(log, "MTE::P2P::DirectRTPTransport[" + self + "] receive peer info for not started transport"));
  EXPECT_EQ(t->encryption(), nullptr) << "no keys before the start";
  t->startP2P(pluginOf(t->session()));
  EXPECT_EQ(t->own().id, 7u);
  EXPECT_EQ(t->own().key, 70u);
  EXPECT_EQ(t->own().sec.size(), 40u);
  // Number 2 means that one other command of this session went out first; a change in the order in
  // which a start sends its commands shows here.
  EXPECT_TRUE(sent.has(t->session().get(), "P2P-INFO 2 audio id:7,key:70,strm:" + std::to_string(t->own().strm) +
                                                ",sec:" + t->own().sec));
  EXPECT_TRUE(sent.has(t->session().get(), "P2P-STATUS"));
  EXPECT_FALSE(logHas(log, t->own().sec)) << "the own key never reaches the log";

  struct Case {
    std::string text;
    uint32_t id, key, strm;
    const char* line;
  };
  const std::string secA = kSecA;
  // The rows build on each other. The first is accepted without a key, which stays 0; the next two
  // are incomplete (id 0, sec too short) and leave the accepted 9, 0, 4 in place; the fourth
  // brings key 8 although it holds an empty and an unknown item; the fifth repeats the fourth and
  // changes nothing.
  const Case cases[] = {
      {"id:9,strm:4,sec:" + secA, 9, 0, 4, "accept new peer info [id:9,strm:4,sec:****"},  // no key piece
      {"id:0,strm:4,sec:" + secA, 9, 0, 4, "Uncompleted peer info [id:0,strm:4,sec:****"},
      {"id:9,strm:4,sec:short", 9, 0, 4, "Uncompleted peer info [id:9,strm:4,sec:*****]"},
      {"id:9,key:8,strm:4,,x:1,sec:" + secA, 9, 8, 4, "ignore peer info param [x:1]"},
      {"id:9,key:8,strm:4,sec:" + secA, 9, 8, 4, "Ignore same peer info [id:9,key:8,strm:4,sec:****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only lines from here on count, so a line logged for an earlier row cannot satisfy this one.
    const size_t mark = log->messages().size();
    t->setPeerInfo(c.text);
    EXPECT_EQ(t->peer().id, c.id);
    EXPECT_EQ(t->peer().key, c.key);
    EXPECT_EQ(t->peer().strm, c.strm);
    EXPECT_TRUE(logHas(log, c.line, mark));
    EXPECT_FALSE(logHas(log, secA));
  }
  auto keys = t->encryption();
  ASSERT_NE(keys, nullptr);
  t->setPeerInfo("id:9,key:8,strm:4,sec:" + secA);
  // Compares the pointers, not the contents: keys made again from the same info would be another
  // object.
  EXPECT_EQ(t->encryption(), keys) << "the same info twice makes the keys once";
  t->setPeerInfo("");
  EXPECT_FALSE(t->peer().complete());
  EXPECT_EQ(t->encryption(), keys) << "an empty info clears the peer, not the keys";

  // A start after a stop makes a new key and a new stream number.
  const std::string firstSec = t->own().sec;
  const uint32_t firstStrm = t->own().strm;
  t->stopP2P();
  EXPECT_EQ(t->own().id, 0u);
  EXPECT_TRUE(t->own().sec.empty());
  t->startP2P(pluginOf(t->session()));
  EXPECT_NE(t->own().sec, firstSec);
  EXPECT_EQ(t->own().strm, firstStrm + 1);
}

TEST_F(P2PTransport, ProbingFailsAtThirtySecondsNotBefore) {
  setClock(testClock);
  // No STUN address and no local address: without a candidate of its own no channel can establish
  // a path before the limit.
  DirectRTPTransport* t = make(makeSession(7, 70, "", ""));
  t->startP2P(pluginOf(t->session()));
  ASSERT_EQ(t->stats().state, ARTPTransport::PROBE);
  const uint32_t start = g_now;
  qrv_test::ScopedCapture log;
  // One millisecond before the limit the timer must change nothing; at exactly 30000 ms it must
  // fail. Both times are counted from the start, not from the previous tick.
  g_now = start + 29999;
  t->onTimer();
  EXPECT_EQ(t->stats().state, ARTPTransport::PROBE);
  g_now = start + 30000;
  t->onTimer();
  EXPECT_EQ(t->stats().state, ARTPTransport::FAIL);
  EXPECT_TRUE(logHas(log, "MTE::P2P DirectRTPTransport[" + ptr(t) + "] fail established in 30 seconds"));
  EXPECT_TRUE(sent.has(t->session().get(), " audio FAIL"));
  EXPECT_TRUE(t->started()) << "FAIL stops nothing";
}

TEST_F(P2PTransport, ChannelsTakeOnlyTheirOwnCandidatesAndMakeTheirOwnFromTheirAddress) {
  ::setenv("ZV_P2P_LOCAL_IP", "10.0.0.5", 1);
  DirectRTPTransport* t = make(makeSession(7, 70, "127.0.0.1:9", "C0A8010A"));
  qrv_test::ScopedCapture log;
  t->startP2P(pluginOf(t->session()));
  DirectRTPChannel* lan = t->lanChannel();
  ASSERT_NE(lan->localCandidate(), nullptr);
  // The port is whatever the socket was bound to, so it is read from the socket and not fixed
  // here.
  const std::string own = "type:1,id:" + std::to_string(lan->localCandidate()->id) +
                          ",priority:80000,ip4:0A000005,port:" + std::to_string(lan->socket()->localPort());
  EXPECT_EQ(lan->localCandidate()->toString(), own);
  EXPECT_TRUE(logHas(log, 
      "MTE::P2P replace local IP [192.168.1.10] to [10.0.0.5] by ZV_P2P_LOCAL_IP environment variable"));
  EXPECT_TRUE(sent.has(t->session().get(), "P2P-ICE"));
  EXPECT_TRUE(sent.has(t->session().get(), " audio " + own));
  // The timer goes over the local address again; an unchanged one must neither add a candidate nor
  // use up a new id.
  lan->onTimer();
  EXPECT_EQ(t->own().candidates.size(), 1u) << "the same address makes no second candidate";

  const std::string self = ptr(t);
  t->addRemoteCandidate("type:1,id:5,priority:80000,ip4:7F000001,port:5000");
  ASSERT_NE(lan->remoteCandidate(), nullptr);
  EXPECT_EQ(lan->remoteEndpoint(), udp::udp::endpoint(udp::make_address_v4("127.0.0.1"), 5000));
  // A candidate of an unknown type is not accepted, so it replaces nothing.
  t->addRemoteCandidate("type:3,id:5,priority:1,ip4:7F000001,port:6000");
  EXPECT_TRUE(logHas(log, "MTE::P2P::DirectRTPTransport[" + self +
                            "] ICE candidate [type:3,id:5,priority:1,ip4:7F000001,port:6000] not accepted"));
  EXPECT_EQ(t->peer().candidates.size(), 1u);
  EXPECT_EQ(lan->remoteEndpoint().port(), 5000);
  // The same id of an accepted type replaces it.
  t->addRemoteCandidate("type:1,id:5,priority:80000,ip4:7F000001,port:5001");
  // Candidates are kept by id: the new text with id 5 takes the place of the old one, and the
  // channel has to follow to port 5001. Id 6 below is added beside it.
  EXPECT_EQ(t->peer().candidates.size(), 1u);
  EXPECT_EQ(t->peer().candidates.first()->port, 5001u);
  EXPECT_EQ(lan->remoteEndpoint().port(), 5001);
  EXPECT_EQ(t->stunChannel()->remoteCandidate(), nullptr) << "the STUN channel refused the LAN candidate";
  t->addRemoteCandidate("type:2,id:6,priority:60000,ip4:7F000001,port:5002");
  EXPECT_EQ(t->peer().candidates.size(), 2u);
  EXPECT_EQ(t->stunChannel()->remoteCandidate()->id, 6u);
  EXPECT_EQ(lan->remoteCandidate()->id, 5u) << "the LAN channel refused the STUN candidate";

  // Stopped: the candidates and the sockets go.
  t->stopP2P();
  EXPECT_EQ(t->own().candidates.size(), 0u);
  EXPECT_EQ(t->peer().candidates.size(), 0u);
  EXPECT_EQ(lan->localCandidate(), nullptr);
  EXPECT_FALSE(lan->socket()->isOpen());
}

TEST_F(P2PTransport, WithoutALocalAddressTheLANChannelBindsNothingAndStaysDown) {
  DirectRTPTransport* t = make(makeSession(7, 70, "", ""));
  qrv_test::ScopedCapture log;
  t->startP2P(pluginOf(t->session()));
  // Even a complete peer info must not bring the channels up: neither has a local candidate, the
  // one for want of a local address, the other for want of a STUN address.
  t->setPeerInfo(std::string("id:5,strm:3,sec:") + kSecB);
  EXPECT_TRUE(logHas(log, "MTE::P2P::LANRTPChannel::start() local IP is empty"));
  EXPECT_TRUE(logHas(log, "MTE::P2P::STUNRTPChannel[" + ptr(t->stunChannel()) +
                            "] STUN address unknown, skip STUN channel"));
  EXPECT_FALSE(t->lanChannel()->socket()->isOpen());
  EXPECT_EQ(t->lanChannel()->status(), ARTPChannel::DOWN);
  EXPECT_EQ(t->stunChannel()->status(), ARTPChannel::DOWN);
}

TEST_F(P2PTransport, STUNResponsesCountOnlyFromTheServerAndItsChannelSeesLatePeerInfoAndRestarts) {
  // The responses are handed to the channel directly, so nothing has to answer at this address; it
  // only has to be the one the responses are compared with.
  DirectRTPTransport* t = make(makeSession(7, 70, "127.0.0.1:9", ""));
  t->startP2P(pluginOf(t->session()));
  auto* stun = t->stunChannel();
  const udp::udp::endpoint server = udp::udp::endpoint(udp::make_address_v4("127.0.0.1"), 9);
  ASSERT_TRUE(stun->socket()->isOpen());
  qrv_test::ScopedCapture log;
  const auto& own = t->own();
  // A forged response from elsewhere, and one for another stream.
  auto forged = stunResponse(own, 0x01020304, 1111, own.strm);
  // The contents match the own info, so only the source can give these away. The first has the
  // wrong address and the second the wrong port: both parts are compared.
  stun->onSTUNResponse(forged.data(), udp::udp::endpoint(udp::make_address_v4("127.0.0.2"), 9));
  stun->onSTUNResponse(forged.data(), udp::udp::endpoint(udp::make_address_v4("127.0.0.1"), 10));
  auto otherStrm = stunResponse(own, 0x01020304, 1111, own.strm + 1);
  // Here the source is right and the stream number is one too high, as in a late answer to an
  // earlier start. It is declined with both sets of values in the log.
  stun->onSTUNResponse(otherStrm.data(), server);
  EXPECT_EQ(stun->localCandidate(), nullptr);
  EXPECT_TRUE(logHas(log, "MTE::P2P:: decline STUN response ([7, 70, " + std::to_string(own.strm) + ", 0] vs [7, 70, " +
                            std::to_string(own.strm + 1) + ", 0])"));
  // The reflected address twice makes one candidate, announced as type 2.
  auto good = stunResponse(own, 0x5DB8D822, 40000, own.strm);
  stun->onSTUNResponse(good.data(), server);
  stun->onSTUNResponse(good.data(), server);
  ASSERT_NE(stun->localCandidate(), nullptr);
  EXPECT_EQ(t->own().candidates.size(), 1u);
  EXPECT_TRUE(sent.has(t->session().get(), "audio type:2,id:" + std::to_string(stun->localCandidate()->id) +
                                                ",priority:60000,ip4:5DB8D822,port:40000"));
  // The channel needs its own candidate, one of the peer and the peer info before it turns
  // PENDING. The info comes last here, so its arrival has to make the channel look again.
  t->addRemoteCandidate("type:2,id:6,priority:60000,ip4:7F000001,port:5002");
  EXPECT_EQ(stun->status(), ARTPChannel::DOWN) << "no peer info yet";
  t->setPeerInfo(std::string("id:5,strm:3,sec:") + kSecB);
  EXPECT_EQ(stun->status(), ARTPChannel::PENDING) << "peer info after both candidates";
  // Stopped, it goes DOWN, and the selection starts it again at once with
  // its socket still open: the start evaluates it.
  const size_t mark = log->messages().size();
  stun->stop();
  // Without this line the PENDING below could simply be the old status, never left: 0 is DOWN and
  // 1 is PENDING.
  EXPECT_TRUE(logHas(log, "::setStatus(0) - old status 1", mark));
  EXPECT_TRUE(stun->started());
  EXPECT_EQ(stun->status(), ARTPChannel::PENDING) << "a restart with its socket still open";
}

// A PING or PONG as the peer sends it: the flags, then the sender's and the
// receiver's blocks (id, key, strm, candidate id) and the send time.
std::vector<uint8_t> pingPacket(uint32_t flags, const uint32_t (&sender)[4], const uint32_t (&receiver)[4],
                                uint32_t sentAt) {
  // Word 4 holds the flags: these tests use 1 for a PONG and 2 for a PING whose sender has the
  // path active. The two blocks fill words 5 to 12 and the send time word 13; the rest stay zero,
  // up to 24 words or 96 bytes.
  uint32_t words[24] = {0, 1, 1, 1, flags};
  for (int i = 0; i < 4; ++i) {
    words[5 + i] = sender[i];
    words[9 + i] = receiver[i];
  }
  words[13] = sentAt;
  std::vector<uint8_t> p(96);
  for (int i = 0; i < 24; ++i)
    for (int b = 0; b < 4; ++b) p[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  return p;
}

TEST_F(P2PTransport, DatagramsAreSortedAndOnlyPongsOfThisPathEstablishIt) {
  setClock(testClock);
  DirectRTPTransport* t = make(makeSession(7, 70, "", "7F000001"));
  t->startP2P(pluginOf(t->session()));
  t->setPeerInfo(std::string("id:22,key:202,strm:9,sec:") + kSecB);
  t->addRemoteCandidate("type:1,id:5,priority:80000,ip4:7F000001,port:9");
  DirectRTPChannel* lan = t->lanChannel();
  ASSERT_EQ(lan->status(), ARTPChannel::PENDING);
  const udp::udp::endpoint from(udp::make_address_v4("127.0.0.1"), 9);
  qrv_test::ScopedCapture log;

  // Too short, a command of type 0, media whose second byte is an RTCP type.
  const uint32_t recvFail = t->stats().rtpRecvFail;
  const std::vector<uint8_t> seven(7, 1), zeros(8, 0);
  lan->onPacket(seven.data(), seven.size(), from);
  // Eight bytes pass the length check and fail only on their type 0, so each of the two packets
  // covers its own check and the failure count rises by two.
  lan->onPacket(zeros.data(), zeros.size(), from);
  EXPECT_EQ(t->stats().rtpRecvFail, recvFail + 2);
  EXPECT_TRUE(logHas(log, "too small UDP packet 7"));
  EXPECT_TRUE(logHas(log, "bad command packet type 0 size 8"));
  // 200 is 0xC8, the marker bit 0x80 plus 72. Read as RTP it would be payload type 72, so the
  // second byte alone decides that this is RTCP.
  const std::vector<uint8_t> rtcp = {0x80, 200, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0};
  const uint32_t rtcpRecv = t->stats().rtcpRecv;
  lan->onPacket(rtcp.data(), rtcp.size(), from);
  EXPECT_EQ(t->stats().rtcpRecv, rtcpRecv + 1) << "marker bit and payload type 72 read as RTCP";

  const auto& own = t->own();
  const uint32_t localId = lan->localCandidate()->id;
  const uint32_t ownBlock[4] = {own.id, own.key, own.strm, localId};
  // A PONG naming another candidate of the peer than the current one.
  g_now += 1000;
  const uint32_t stale[4] = {22, 202, 9, 6};
  // In a PONG the first block is the side that sent the PING, here this one, and the second the
  // side that answers. Only the answerer's candidate id differs, 6 where the current one is 5, and
  // that is enough to decline it.
  auto declined = pingPacket(1, ownBlock, stale, g_now - 40);
  lan->onPacket(declined.data(), declined.size(), from);
  EXPECT_TRUE(logHas(log, "MTE::P2P decline P2P ping packet, bad PONG Receiver ([22, 202, 9, 5] vs [22, 202, 9, 6])"));
  EXPECT_EQ(lan->status(), ARTPChannel::PENDING);
  EXPECT_EQ(lan->rttSamples(), 0u);
  // The right one establishes the path with its round trip.
  const uint32_t peerBlock[4] = {22, 202, 9, 5};
  // The send time lies 40 ms before the test clock's present, which makes the round trip 40.
  auto pong = pingPacket(1, ownBlock, peerBlock, g_now - 40);
  lan->onPacket(pong.data(), pong.size(), from);
  EXPECT_EQ(lan->status(), ARTPChannel::ESTABLISHED);
  EXPECT_EQ(lan->lastRTT(), 40u);
  EXPECT_EQ(t->stats().state, ARTPTransport::ESTABLISHED);
  // A PING marked active by the peer sets the mark; 2 s without a PONG
  // make the path PENDING again and drop the mark.
  auto ping = pingPacket(2, peerBlock, ownBlock, 5);
  lan->onPacket(ping.data(), ping.size(), from);
  EXPECT_TRUE(lan->activeOnPeer());
  // One millisecond more than the two seconds allowed since the PONG, which arrived at the
  // previous value of the clock.
  g_now += 2001;
  lan->onTimer();
  EXPECT_TRUE(logHas(log, "last PONG received more then 2001 msec ago, switch to pending"));
  EXPECT_EQ(lan->status(), ARTPChannel::PENDING);
  EXPECT_FALSE(lan->activeOnPeer());
}

// Both sides' commands reach the other as the bridge would pass them.
TEST_F(P2PTransport, TwoTransportsFindEachOtherOverLANAndSTUNAndCarrySRTP) {
  Testing::LocalService service;
  ASSERT_NO_THROW(service.start());
  // The service writes its addresses to a file as JSON; the reflector's is taken from there
  // because it is known only once the service runs.
  std::ifstream in(service.urlsFile());
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document urls;
  urls.Parse(text.str().c_str());
  ASSERT_TRUE(urls.IsObject() && urls.HasMember("stun"));
  const std::string stunAddress = urls["stun"].GetString();

  fakes::Agent agentB;
  DirectRTPTransport* a = make(makeSession(11, 101, stunAddress, "7F000001"));
  // Not built with make(), which would give it the fixture's agent: with an agent of its own, what
  // B receives cannot be mixed up with what A receives.
  transports.push_back(makeRef<DirectRTPTransport>(&loop, makeSession(22, 202, stunAddress, "7F000001"), &agentB, 1));
  DirectRTPTransport* b = transports.back().get();
  std::map<const gn::VoIPSession*, DirectRTPTransport*> peerOf = {{a->session().get(), b},
                                                                   {b->session().get(), a}};
  // The commands are passed on through the loop and not at once. A sends its info while it starts,
  // when B has not started and would refuse it; posted, it arrives once the loop runs and both
  // have started. A status line has four tokens as well, but matches neither name and goes
  // nowhere.
  onSent = [&](const std::shared_ptr<gn::VoIPSession>& s, const std::string& line) {
    const gn::RTFilter::Tokens tokens = gn::RTFilter::splitTokens(line);
    DirectRTPTransport* to = peerOf.at(s.get());
    if (tokens.size() != 4) return;
    if (tokens[0] == "P2P-INFO")
      loop.post([to, info = tokens[3]] { to->setPeerInfo(info); });
    else if (tokens[0] == "P2P-ICE")
      loop.post([to, ice = tokens[3]] { to->addRemoteCandidate(ice); });
  };
  a->startP2P(pluginOf(a->session()));
  b->startP2P(pluginOf(b->session()));
  auto bothUp = [](DirectRTPTransport* t) {
    return t->lanChannel()->established() && t->stunChannel()->established();
  };
  // Waits for all four channels, so neither path can hide a failure of the other.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return bothUp(a) && bothUp(b); }));
  EXPECT_EQ(a->stats().state, ARTPTransport::ESTABLISHED);
  EXPECT_EQ(b->stats().state, ARTPTransport::ESTABLISHED);
  EXPECT_TRUE(sent.has(a->session().get(), " audio ESTABLISHED"));
  ASSERT_NE(a->stunChannel()->localCandidate(), nullptr);
  EXPECT_EQ(a->stunChannel()->localCandidate()->type, ICECandidate::STUN);
  EXPECT_EQ(a->stunChannel()->localCandidate()->address, 0x7F000001u) << "the reflector saw loopback";

  // Selected, A's packet reaches B's agent decrypted with B's own key.
  a->setSelected(true);
  EXPECT_EQ(a->stats().state, ARTPTransport::ACTIVE);
  // A 12-byte RTP header with payload type 111, sequence number 1, timestamp 160 and source
  // 0x12345678; the 40 bytes added next are the payload.
  std::vector<uint8_t> rtp = {0x80, 111, 0, 1, 0, 0, 0, 160, 0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 40; ++i) rtp.push_back(static_cast<uint8_t>(i));
  ASSERT_TRUE(a->webrtcTransport()->SendRtp(rtp.data(), rtp.size(), PacketOptions()));
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return !agentB.rtp.empty(); }));
  EXPECT_EQ(agentB.rtp.front(), rtp);
  // Both stop here, while agentB and the map that onSent uses still exist.
  a->stopP2P();
  b->stopP2P();
  EXPECT_TRUE(sent.has(a->session().get(), " audio OFF"));
}

}  // namespace p2p_transport_test
