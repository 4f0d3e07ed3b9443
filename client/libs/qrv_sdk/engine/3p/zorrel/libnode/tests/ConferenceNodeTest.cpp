// Conferences, nodes and streams of one session on a loop without a server:
// the debug listings, the node of a stream whose publisher is not listed,
// the streams a node publishes with their reliable-data managers and the
// links those follow, the seeder's score, and the DC-data hook.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "qrv_test/LogCapture.h"
#include "libdp/Packets.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/DCDataHook.h"
#include "libnode/GNStreamImpl.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/RDataManager.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"
#include "libnode/Stream.h"

namespace cnf_node_test {

using namespace DP::Packets;

constexpr uint32_t kSelf = 5;
constexpr uint32_t kSelfKey = 0x1234;
constexpr uint32_t kSysProxy = 7;
constexpr uint32_t kBeta = 8;

// Consumes the packet: the bytes are copied out first, then the caller's reference is released, so
// the pointer must not be used after the call. This lets a test build a packet and feed it to a
// link in one expression.
std::vector<uint8_t> bytesOf(BasePacket* packet) {
  std::vector<uint8_t> out(packet->data(), packet->data() + packet->size());
  packet->release();
  return out;
}

// A log line that begins with the text.
bool logged(qrv_test::ScopedCapture& log, const std::string& start) {
  // With a start position of 0, rfind can match at the first character and nowhere else, which
  // makes this a prefix test.
  for (const std::string& m : log->messages())
    if (m.rfind(start, 0) == 0) return true;
  return false;
}

// Members: this node 5 "alpha:1" (priority 2), the system proxy 7 (priority
// 0, another network) and node 8 "beta:2" (priority 4). Stream 1 "test" is
// published by node 8, stream 2 "mine" by this node.
class ConferenceNode : public ::testing::Test {
 protected:
  // The order matters: cnf() dereferences the conference reference, so that is fetched before the
  // first member is added. The members come before the streams so that nodes 8 and 5 are already
  // listed when they are named as publishers; an unlisted publisher would get a node of its own
  // instead.
  void SetUp() override {
    dp_test::createStaticObjects();
    session = static_cast<DP::SessionImpl*>(DP::getSession("dp://conference-node/", &loop, nullptr));
    session->start(&listener);
    poll();
    session->client().setIdentity(kSelf, kSelfKey, 1);
    session->cnfManager().createConference(1, "room", 3);
    conference = session->cnfManager().getConference(1);
    member(kSelf, "alpha:1", 0, 1, 2);
    member(kSysProxy, "proxy", 2, 9, 0);
    member(kBeta, "beta:2", 0, 1, 4);
    cnf().onStrmStarted(1, 1, "test", kBeta);
    cnf().onStrmStarted(2, 1, "mine", kSelf);
  }
  // The references held by the fixture go first, while the session still exists. The last poll
  // lets the loop run whatever stopping and releasing the session left on it.
  void TearDown() override {
    holders.clear();
    for (auto& l : links) l->close();
    links.clear();
    conference.reset();
    session->setDataHook(nullptr);
    session->stop();
    DP::releaseSession(session, true);
    poll();
  }
  void poll() {
    // Repeats until a pass reports nothing done, so work that queues further work is drained as
    // well.
    while (loop.poll(true)) {
    }
  }
  // Announces a member the way the server does, through a NodeInfo packet. The id is added into
  // the lowest byte of both addresses, so it has to stay below 256 or it would carry into the next
  // byte.
  void member(uint32_t id, const char* name, uint32_t flags, uint32_t netId, uint32_t priority) {
    NodeInfo info;
    info.setNodeId(id);
    info.setConferenceId(1);
    info.addCString(1, name);
    info.addUInt32(2, flags);
    info.addUInt32(4, netId);
    info.addUInt32(5, 0xC0000200 + id);  // 192.0.2.id
    info.addUInt32(6, 0x0A000000 + id);  // 10.0.0.id, no port: never linked by itself
    info.addUInt32(12, priority);
    cnf().onNodeInfo(info);
  }
  DP::Conference& cnf() { return *conference.as<DP::Conference>(); }
  // The id must be known to the path finder, because the result is dereferenced unchecked. The
  // temporary reference ends with the statement, so the returned node has to be kept alive by
  // another holder, here the conference.
  DP::Node& node(uint32_t id) { return *session->pathFinder().findNode(id).as<DP::Node>(); }
  DP::Stream& stream(uint32_t id) {
    // Each call adds a counted reference to holders, which keeps the returned stream valid until
    // holders is cleared. A test that expects a stream to disappear therefore has to clear holders
    // first, and must not use the returned C++ reference after that.
    holders.push_back(session->cnfManager().getStream(1, id));
    return *holders.back().as<DP::Stream>();
  }
  // A link to the node whose handshake has finished: the node has taken it.
  std::shared_ptr<ASIO::IOStream> linkTo(uint32_t peer) {
    // The protocol plays the calling side, so the welcome that completes the handshake has to name
    // this node and its key as the caller and the peer as the answerer. The returned pointer and
    // links.back() are the same object; tests go through links when they need the recorded packets
    // in `sent`.
    auto* protocol = new DP::P2PProtocol(*session, DP::P2PProtocol::kInitiated);
    protocol->setPeer(peer, 0);
    protocol->setErrorHandler(&errors);
    links.push_back(std::make_shared<dp_test::PacketStream>(loop, protocol));
    links.back()->onConnected();
    auto* welcome = new P2PWelcome();
    welcome->setCallerDid(kSelf);
    welcome->setCallerKey(kSelfKey);
    welcome->setAnswererDid(peer);
    links.back()->feed(bytesOf(welcome));
    return links.back();
  }
  // The server's StrmStoped.
  void stopStream(uint32_t id) {
    auto* packet = new StrmStoped(1, id);
    cnf().onStrmStoped(*packet);
    packet->release();
  }
  // The cast to a reference throws std::bad_cast when the stream's manager is not a sender, as for
  // stream 2, which this node publishes and which has a receiver.
  DP::RDataSender& sender(uint32_t streamId) { return dynamic_cast<DP::RDataSender&>(stream(streamId).rdm()); }

  ASIO::EventLoop loop;
  node_test::RecordingListener listener;
  DP::SessionImpl* session = nullptr;
  RefObj::Ptr conference;
  std::vector<RefObj::Ptr> holders;
  dp_test::ErrorRecorder errors;
  std::vector<std::shared_ptr<dp_test::PacketStream>> links;
};

class ToggleHook : public DP::DCDataHook {
 public:
  // Records the conference of each packet offered, whether or not the hook then takes it, so a
  // test can tell "not asked" from "asked and declined".
  bool onDCNodeData(const P2PDCNodeData& packet) override {
    seen.push_back(packet.conferenceId());
    return handles;
  }
  bool handles = false;
  std::vector<uint32_t> seen;
};

}  // namespace cnf_node_test

using cnf_node_test::bytesOf;
using cnf_node_test::ConferenceNode;
using cnf_node_test::kBeta;
using cnf_node_test::kSelf;
using cnf_node_test::kSysProxy;
using namespace DP::Packets;

// Builds a small distribution tree by hand and compares the listings of the manager, the
// conference, a node and a stream as exact text, so a change in spacing or line ends fails here
// too. An entry's fields are receiver, seeder, level and delay: {7, 8, 1, 10} says node 7 receives
// from node 8 at level 1 with delay 10.
TEST_F(ConferenceNode, DebugListings) {
  // Who receives stream 1 from whom; node 9 is not a member.
  for (DP::SNMEntry e : {DP::SNMEntry{kSysProxy, kBeta, 1, 10}, DP::SNMEntry{kSelf, kSysProxy, 2, 30},
                         DP::SNMEntry{9, kBeta, 1, 12}})
    stream(1).onSNMEntry(e);
  // This is node 8's report about its link to node 7, so it is stored in node 8's map and shows up
  // in that node's listing as the connected proxy line with balance 3 and pings 10, 20 and 30.
  node(kBeta).n2nMap().set(kSysProxy, DP::N2NEntry{3, 1, 10, 20, 30});
  // Node 8 subscribes to stream 1 here, which has packet 3.
  auto beta = linkTo(kBeta);
  // The subscription has to come before the dispatch: the packet is then passed on to node 8 and
  // the stream's listing shows 3 both as the last received and as the last sent index.
  stream(1).onStrmSubscribe(beta, 0);
  auto* data = new P2PStrmData(1, "x");
  data->setConferenceId(1);
  data->setStreamId(1);
  data->setDataIndex(3);
  stream(1).dispatch(*data);
  data->release();

  std::string text;
  session->cnfManager().dump(text);
  EXPECT_EQ(text, "Found 1 conference(s):\r\n  #1 'room' (nodes: 3, streams: 2)\r\n");

  // A second conference with a stream of its own.
  session->cnfManager().createConference(2, "hall", 0);
  // Node 8 is a member of conference 1 but not of this one, hence "nodes: 0" next to one stream.
  session->cnfManager().getConference(2).as<DP::Conference>()->onStrmStarted(5, 1, "other", kBeta);
  text.clear();
  session->cnfManager().dump(text);
  EXPECT_EQ(text, "Found 2 conference(s):\r\n  #1 'room' (nodes: 3, streams: 2)\r\n  #2 'hall' (nodes: 0, streams: 1)\r\n");
  std::vector<RefObj::Ptr> all;
  session->cnfManager().collectStreams(all);
  std::vector<uint32_t> ids;
  for (RefObj::Ptr& s : all) ids.push_back(s.as<DP::Stream>()->streamId());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 5}));
  // The collected references would keep stream 5 alive past the closing of its conference, so they
  // are dropped first. Conference 2 itself is closed to leave the fixture's single conference for
  // the listings below.
  all.clear();
  session->cnfManager().closeConference(2);

  text.clear();
  cnf().dump(text);
  EXPECT_EQ(text,
            "Conference #1 'room'. My seeder priority: 3\r\n"
            "Nodes:\r\n"
            "  Node 5 'alpha:1', seed priority: 2\r\n"
            "  Node 7 'proxy', seed priority: 0\r\n"
            "  Node 8 'beta:2', seed priority: 4\r\n"
            "\r\nStreams:\r\n"
            "  Stream 1 'test' (node0: 8, leeches (hav/had): YES/YES)\r\n"
            "  Stream 2 'mine' (node0: 5, leeches (hav/had): NO/NO)\r\n");

  text.clear();
  // Node 9 is listed as a leech because it has an entry in the stream's map, but without a name
  // because it is not a member. The active nodes below come from the members, so node 9 is absent
  // there.
  node(kBeta).dump(text);
  EXPECT_EQ(text,
            "NODE #8 'beta:2'\r\n"
            "  Key: 0xFFFFFFFF\r\n"
            "  Flags: 0x00000000\r\n"
            "  NetId: 1 (0x00000001)\r\n"
            "  Inet IP: 192.0.2.8\r\n"
            "  Local IP: 10.0.0.8\r\n"
            "  Local Port: 0\r\n"
            "  SSL Certificate Fingerprint: \r\n"
            "  Seeder stat balance: 1000, good ticks: 0, bad ticks: 0\r\n\r\n"
            "Streams info: \r\n"
            " Stream 1 'test' level -1 from 0, seed priority: 4. Leeches (2):\r\n"
            "   --> 7 'proxy' with level 1 SP: 0\r\n"
            "   --> 9 with level 1\r\n"
            " Stream 2 'mine' level -1 from 0, seed priority: 4.\r\n"
            "\r\nActive nodes in same netowork (+ system proxy): \r\n"
            "  5 'alpha:1' vpBalance=0  (PING: -1, -1, -1)\r\n"
            "  7 'proxy' vpBalance=3 CONNECTED (PING: 10, 20, 30)\r\n"
            "  8 'beta:2' vpBalance=0  (PING: -1, -1, -1)\r\n");
  text.clear();
  node(kSelf).dump(text);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "NODE #5 'alpha:1' - SELF\r\n");
  EXPECT_NE(text.find(" Stream 1 'test' level 2 from 7 'proxy', seed priority: 2.\r\n"), std::string::npos) << text;

  text.clear();
  // Node 8 is a member without an entry in the map, so its line shows the lookup defaults: seeder
  // 0, level -1, delay 1000000. Node 9 is the opposite case, an entry without a member, and gets
  // no line.
  stream(1).dump(text);
  EXPECT_EQ(text,
            "  Last received data IDX: 3\r\n"
            "  No seeder for this stream\r\n"
            "  Subscriber 8, last sent dataIDX 3\r\n"
            "  Packets in RDataSender: 0\r\n"
            "  Last packet IDX in RDataSender: 0\r\n"
            "  Nodes connections map:\r\n"
            "    5 'alpha:1' receive from 7 'proxy' with level 2, delay 30\r\n"
            "    7 'proxy' receive from 8 'beta:2' with level 1, delay 10\r\n"
            "    8 'beta:2' receive from 0 with level -1, delay 1000000\r\n");
  DP::Stream& s = stream(1);
  // The seeder fields are set directly, which avoids playing through a real subscription. The
  // delay of 30 in the expected text is the sum of the advertised 25 and the ping delay 5.
  s.currentSeeder = cnf().nodeList().find(kSysProxy);
  s.level = 2;
  s.advertisedDelay = 25;
  s.pingDelay = 5;
  text.clear();
  s.dump(text);
  EXPECT_EQ(text.substr(0, text.find("  Subscriber")),
            "  Last received data IDX: 3\r\n"
            "  Current seeder 7 'proxy' (level: 2, delay: 30)\r\n"
            "  Seeder ping statistic: Min: 0, Avg: 0, Max: 0;  Last: 0\r\n");
}

TEST_F(ConferenceNode, AStreamWhosePublisherIsNotListedHasANodeOfItsOwn) {
  qrv_test::ScopedCapture log;
  // Taken after the fixture's nodes exist, so the later difference of one can come from nothing
  // but the node created for stream 3.
  const int32_t nodesBefore = DP::BaseNode::liveCount();
  cnf().onStrmStarted(3, 1, "orphan", 99);
  EXPECT_TRUE(log->contains("DP Conference 1 stream 3 started but N0 99 not found (create fake node)"));
  EXPECT_TRUE(listener.waitFor("strm-started 1 3", 1, std::chrono::milliseconds(0)));
  DP::Stream& orphan = stream(3);
  EXPECT_EQ(orphan.owner().id(), 99u);
  // No counted reference holds this node; its life is tied to the stream, which the live count at
  // the end confirms.
  EXPECT_EQ(dynamic_cast<DP::Node*>(&orphan.owner())->useCount(), 0);
  EXPECT_EQ(DP::BaseNode::liveCount(), nodesBefore + 1);
  EXPECT_FALSE(cnf().nodeList().find(99)) << "not listed";
  EXPECT_FALSE(session->pathFinder().findNode(99)) << "not known to the path finder";

  stopStream(3);
  // The call to stream(3) left a reference in holders that would keep the stream, and with it the
  // node, alive. The variable `orphan` must not be touched from here on.
  holders.clear();
  poll();
  EXPECT_EQ(DP::BaseNode::liveCount(), nodesBefore) << "the node goes with its stream";
  EXPECT_EQ(cnf().nodeList().size(), 3u);
}

TEST_F(ConferenceNode, NodesKnowTheirStreamsAndEachStreamItsReliableDataManager) {
  qrv_test::ScopedCapture log;
  auto ownIds = [this](uint32_t nodeId) {
    std::vector<uint32_t> ids;
    node(nodeId).forEachOwnStream([&](DP::BaseStream& s) { ids.push_back(s.streamId()); });
    return ids;
  };
  cnf().onStrmStarted(4, 1, "second", kBeta);
  EXPECT_EQ(ownIds(kBeta), (std::vector<uint32_t>{4, 1})) << "newest first";
  EXPECT_EQ(ownIds(kSelf), std::vector<uint32_t>{2});
  EXPECT_TRUE(ownIds(kSysProxy).empty());
  EXPECT_STREQ(stream(2).rdm().name(), "RDataReceiver") << "this node publishes stream 2";
  EXPECT_STREQ(stream(1).rdm().name(), "RDataSender");

  // Stream 1 belongs to node 8, so asking node 7 to remove it must log the mismatch and leave node
  // 8's list as it was.
  node(kSysProxy).removeOwnStream(stream(1));
  EXPECT_TRUE(cnf_node_test::logged(log, "Can't remove 'my stream' "));
  EXPECT_EQ(ownIds(kBeta), (std::vector<uint32_t>{4, 1})) << "the owner's list is untouched";

  // Called for its side effect: the reference it stores in holders keeps stream 4 alive through
  // the stop, so it stays in its publisher's list until holders is cleared and the loop has run.
  stream(4);
  stopStream(4);
  EXPECT_EQ(ownIds(kBeta), (std::vector<uint32_t>{4, 1})) << "while a reference is held";
  holders.clear();
  poll();
  EXPECT_EQ(ownIds(kBeta), std::vector<uint32_t>{1});
}

TEST_F(ConferenceNode, ReliableDataReachesTheStreamsManager) {
  qrv_test::ScopedCapture log;
  auto proxy = linkTo(kSysProxy);
  // Stream 2 is published here, so its manager is the receiving end. The packet originates at node
  // 8 but arrives over the proxy's link, which lets the test check that the answer goes back over
  // the link and not to the source.
  auto* rdata = new P2PStrmRData(2, "rd");
  rdata->setConferenceId(1);
  rdata->setStreamId(2);
  rdata->setSourceNode(kBeta);
  rdata->setSid(7, true);
  rdata->setRDataIndex(1);
  links.back()->feed(bytesOf(rdata));
  auto& receiver = dynamic_cast<DP::RDataReceiver&>(stream(2).rdm());
  EXPECT_EQ(receiver.queued(), 1u) << "the own stream's receiver queues it";
  ASSERT_FALSE(links.back()->sent.empty());
  const std::vector<uint8_t>& answer = links.back()->sent.back();
  ASSERT_EQ(answer.size(), 28u);
  // The packet type sits in bytes 4 and 5, low byte first; the shift binds tighter than the
  // bitwise or, so it needs no parentheses. Byte 24 then holds the acknowledged index, 1, as set
  // on the packet above.
  EXPECT_EQ(answer[4] | answer[5] << 8, DP::Packets::kP2PStrmRDataAck) << "acknowledged on the link it came by";
  EXPECT_EQ(answer[24], 1);

  // The other direction: stream 1 has a sender, and an acknowledgement that finds its buffer empty
  // must be accepted quietly, without an error and without closing the link.
  auto* ack = new P2PStrmRDataAck();
  ack->setConferenceId(1);
  ack->setStreamId(1);
  links.back()->feed(bytesOf(ack));
  EXPECT_EQ(sender(1).buffer().count(), 0u);
  EXPECT_FALSE(log->contains("not supported"));
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_TRUE(proxy->isConnected());
}

TEST_F(ConferenceNode, TheSenderFollowsThePublishersLinkElseTheJoinedSystemProxy) {
  qrv_test::ScopedCapture log;
  std::shared_ptr<ASIO::IOStream> proxyLink, betaLink;
  // Tells stream 1 that node ln now receives it from node 8 at level 1. For the proxy this is what
  // makes its link usable as a destination.
  auto joined = [this](uint32_t ln) {
    auto* p = new StrmJoined();
    p->setStreamId(1);
    p->setConferenceId(1);
    p->setSn(kBeta);
    p->setLn(ln);
    p->setLevel(1);
    stream(1).applyStrmJoined(*p);
    p->release();
  };
  struct Step {
    const char* label;
    std::function<void()> act;
    std::function<std::shared_ptr<ASIO::IOStream>()> dst;
  };
  // The rows form one sequence and cannot be reordered, since each starts from the links and joins
  // left by the rows before it. The lambdas capture proxyLink and betaLink by reference, so an
  // expected link is read after the row's action has filled it in.
  const std::vector<Step> steps = {
      {"no link at all", [] {}, [] { return nullptr; }},
      {"a proxy link while the proxy has not joined the stream", [&] { proxyLink = linkTo(kSysProxy); },
       [] { return nullptr; }},
      {"the proxy joins the stream", [&] { joined(kSysProxy); }, [&] { return proxyLink; }},
      {"the publisher's link comes", [&] { betaLink = linkTo(kBeta); }, [&] { return betaLink; }},
      {"the publisher's link goes: back to the proxy", [&] { node(kBeta).closeConnection(); },
       [&] { return proxyLink; }},
      {"the proxy's link goes", [&] { node(kSysProxy).closeConnection(); }, [] { return nullptr; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.act();
    // Compares pointers: the sender must hold the very link object, and null when no route is
    // left.
    EXPECT_EQ(sender(1).dst(), step.dst());
  }
  EXPECT_TRUE(log->contains("System proxy not ready for stream 1"));
  EXPECT_TRUE(cnf_node_test::logged(
      log, "System proxy not found for conference 1, or system proxy not joined to stream 1 (sp: "));
  EXPECT_TRUE(errors.messages.empty());
}

// Reliable data sent while the sender has no destination waits; every
// unacknowledged packet goes again, in order, on each new destination; only
// the newest buffered packet asks for an acknowledgement, and an
// acknowledgement frees everything up to its index.
TEST_F(ConferenceNode, ReliableDataWaitsForItsDestinationAndIsResentUntilAcknowledged) {
  auto sendOne = [this](const char* text, bool urgent) {
    auto* packet = new P2PStrmRData(1, text);
    packet->setRDataType(3);
    packet->setSid(0x77, false);
    sender(1).sendNewData(packet, urgent);
  };
  // "index:ack" of the reliable data written on a link since `from`.
  auto written = [](const std::shared_ptr<dp_test::PacketStream>& link, size_t from) {
    // Turns the recorded bytes into short labels. Handshake and other traffic on the link is
    // skipped by size and type. Byte 28 is the low byte of the index, enough for the small numbers
    // used here, and the top bit of byte 27 is the acknowledgement request, so packet 3 with that
    // bit set reads "3:ack".
    std::vector<std::string> out;
    for (size_t i = from; i < link->sent.size(); ++i) {
      const std::vector<uint8_t>& b = link->sent[i];
      if (b.size() < 32 || (b[4] | b[5] << 8) != DP::Packets::kP2PStrmRData) continue;
      out.push_back(std::to_string(b[28]) + ((b[27] & 0x80) ? ":ack" : ""));
    }
    return out;
  };
  // No link exists yet, so all three packets stay buffered. The first no longer asks for an
  // acknowledgement once newer ones have followed; the last one does.
  for (const char* text : {"a", "b", "c"}) sendOne(text, true);
  const DP::RDataBuffer& buffer = sender(1).buffer();
  ASSERT_EQ(buffer.count(), 3u);
  EXPECT_EQ(buffer.packets()[0]->ackRequested(), false);
  EXPECT_EQ(buffer.packets()[2]->ackRequested(), true);
  EXPECT_EQ(buffer.packets()[2]->sourceNode(), kSelf);

  linkTo(kBeta);
  // Kept separately because a later linkTo makes links.back() a different link, while the test
  // still has to look at this one.
  auto beta = links.back();
  EXPECT_EQ(written(beta, 0), (std::vector<std::string>{"1", "2", "3:ack"})) << "resent on the publisher's link";
  // Not urgent, so packet 4 goes out without asking for an acknowledgement although it is the
  // newest.
  sendOne("d", false);
  EXPECT_EQ(written(beta, 0).back(), "4");

  auto* ack = new P2PStrmRDataAck();
  ack->setConferenceId(1);
  ack->setStreamId(1);
  // Acknowledgements are cumulative: index 2 frees packets 1 and 2 of the four, which leaves 3 and
  // 4 buffered and an acknowledged count of 2.
  ack->setRDataIndex(2);
  beta->feed(bytesOf(ack));
  EXPECT_EQ(buffer.count(), 2u);
  EXPECT_EQ(buffer.ackedCount(), 2u);

  // Marks the end of what the old link had written before it closed, so that the check below looks
  // at later writes alone.
  const size_t before = beta->sent.size();
  node(kBeta).closeConnection();
  linkTo(kBeta);
  // Packet 3 went out as "3:ack" the first time, but with packet 4 behind it the repeat no longer
  // carries the request.
  EXPECT_EQ(written(links.back(), 0), (std::vector<std::string>{"3", "4"})) << "the unacknowledged ones again";
  EXPECT_TRUE(written(beta, before).empty()) << "nothing more on the closed link";
  std::string text;
  sender(1).dump(text);
  EXPECT_EQ(text, "  Packets in RDataSender: 2\r\n  Last packet IDX in RDataSender: 4\r\n");
}

TEST_F(ConferenceNode, ASeedersScoreMovesOnlyForAnOrdinaryNode) {
  struct Row {
    const char* label;
    uint32_t seeder;  // 0: none
    bool bad;
    int32_t amount;
    int32_t balance;  // of node 8
    uint32_t good, badTicks;
    bool timer;
  };
  // The rows run on one balance that starts at 1000, so their order matters: 1000 + 300 = 1300,
  // then 1300 - 1000 = 300. The next charge gives 300 - 400 = -100, yet -1100 is expected, because
  // falling below zero costs a further 1000. The remaining rows must change nothing.
  const Row rows[] = {
      {"a good score", kBeta, false, 300, 1300, 1, 0, false},
      {"a bad one that stays positive", kBeta, true, 1000, 300, 1, 1, false},
      {"a bad one below 0 starts the stat timer", kBeta, true, 400, -1100, 1, 2, true},
      {"the system proxy is never charged", kSysProxy, true, 5000, -1100, 1, 2, true},
      {"nor credited", kSysProxy, false, 5000, -1100, 1, 2, true},
      {"no seeder: nothing", 0, true, 5000, -1100, 1, 2, true},
  };
  DP::Stream& s = stream(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    s.currentSeeder = row.seeder ? cnf().nodeList().find(row.seeder) : DP::CnfNode();
    if (row.bad)
      s.onBadStat(row.amount);
    else
      s.onGoodStat(row.amount);
    // Node 8 is checked after each row, even when the seeder is the proxy or absent, so a score
    // booked on the wrong node would be noticed.
    EXPECT_EQ(node(kBeta).seederStat().balance, row.balance);
    EXPECT_EQ(node(kBeta).seederStat().goodTicks, row.good);
    EXPECT_EQ(node(kBeta).seederStat().badTicks, row.badTicks);
    EXPECT_EQ(node(kBeta).statTimerArmed(), row.timer);
    EXPECT_EQ(node(kSysProxy).seederStat().balance, 1000);
  }
}

TEST_F(ConferenceNode, TheDataHookSeesDCNodeDataFirst) {
  cnf_node_test::ToggleHook hook;
  struct Row {
    const char* label;
    bool installed;
    bool handles;
    bool error;  // from an ordinary node the session refuses it
  };
  const Row rows[] = {
      {"no hook", false, false, true},
      {"a hook that lets it pass", true, false, true},
      {"a hook that takes it", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    hook.seen.clear();
    hook.handles = row.handles;
    session->setDataHook(row.installed ? &hook : nullptr);
    errors.messages.clear();
    // A new link for each row, closed at its end, so that a refusal in one row cannot affect the
    // next.
    linkTo(kBeta);
    auto* data = new P2PDCNodeData();
    data->setConferenceId(1);
    data->addCString(P2PDCNodeData::kSource, "beta");
    data->addCString(P2PDCNodeData::kDestination, "alpha");
    data->addBinary(P2PDCNodeData::kData, "hi", 2);
    links.back()->feed(bytesOf(data));
    // The hook is asked even when it then lets the packet pass. The braces make a vector with the
    // single element 1, the conference id, not a vector of size 1.
    EXPECT_EQ(hook.seen, row.installed ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    // An ASSERT, because the text check below reads messages[0] and must not run on an empty list.
    ASSERT_EQ(errors.messages.size(), row.error ? 1u : 0u);
    if (row.error) {
      EXPECT_NE(errors.messages[0].find("receive DC N2N data from regular node"), std::string::npos)
          << errors.messages[0];
    }
    EXPECT_EQ(listener.count("dc-data beta hi"), 0u);
    node(kBeta).closeConnection();
  }
}

// A stream's delay as its facade reports it: a received stream's is what its
// seeder announced plus the round trip to it; the publisher's own is the
// proxy's place in the tree, unknown in a conference without a proxy.
TEST_F(ConferenceNode, AStreamsDelayIsItsSeedersOrThatOfTheProxyBelowItsPublisher) {
  session->cnfManager().createConference(2, "bare", 0);
  RefObj::Ptr bare = session->cnfManager().getConference(2);
  // Conference 2 has no members, so there is no proxy whose place in the tree could give a delay.
  // The result is 1000000, the same value the node map returns for an unknown node.
  bare.as<DP::Conference>()->onStrmStarted(1, 2, "solo", kSelf);
  cnf().onStrmStarted(3, 2, "screen", kBeta);
  // The expected 42 for this stream is the announced 30 plus the round trip of 12.
  stream(3).advertisedDelay = 30;
  stream(3).pingDelay = 12;
  struct Row {
    const char* label;
    uint32_t conference, stream, delay;
  };
  const Row rows[] = {
      {"a received stream", 1, 3, 42},
      {"an own stream without a proxy", 2, 1, 1000000},
  };
  for (const Row& row : rows) {
    RefObj::Ptr found = session->cnfManager().getStream(row.conference, row.stream);
    ASSERT_TRUE(found) << row.label;
    // The facade takes over the reference, so `found` has to be checked before this line and not
    // used after it.
    DP::GNStreamImpl facade(*session, std::move(found));
    EXPECT_EQ(facade.getDelay(), row.delay) << row.label;
  }
}
