// The chat connection protocol, transport and login on an in-memory stream:
// what goes out (upgrade request, Login, presence, answered pings) and what
// the listener hears of each thing the server sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChatFeed.h"
#include "SilentListener.h"
#include "common/EventLoop.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ClientImpl.h"
#include "ucc/Protocol.h"
#include "ucc/Transport.h"
#include "ucp/pkt/SessionPackets.h"

namespace {

using qrv_test::CallLog;
using qrv_test::contact;
using qrv_test::Feed;
using qrv_test::Pkt;
using qrv_test::RecordingListener;
using qrv_test::Sent;

// Holds no state of its own; each test builds its own Feed with a client and an in-memory stream.
class ProtocolFeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
};

TEST_F(ProtocolFeedTest, UpgradeRequestCarriesTheTargetHostAndKeySetting) {
  Feed f;
  UCC::TransportSettings settings;
  // A fixed key makes the whole request predictable, so it can be compared byte for byte.
  settings.webSocketKey = "AAECAwQFBgcICQoLDA0ODw==";
  f.client->setSettings(settings);
  f.start({}, "chat.test:8443", false);
  // Called by hand because the stream was started unconnected; this is the moment the upgrade
  // request goes out.
  f.stream->onConnected();
  EXPECT_EQ(f.stream->sent,
            "GET /chat?v=1 HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: chat.test:8443\r\n"
            "Pragma: no-cache\r\nCache-Control: no-cache\r\nSec-WebSocket-Key: AAECAwQFBgcICQoLDA0ODw==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n");
  // Nothing more until the 101.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"state 1"}));
}

TEST_F(ProtocolFeedTest, WithoutAHostTextTheLoginGoesOutAtOnce) {
  Feed f;
  f.start({}, "");
  // With an empty host there is no upgrade exchange to wait for, so the first bytes written are
  // already the Login packet.
  auto sent = f.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 5u);
  EXPECT_EQ(f.stream->sent.find("GET "), std::string::npos);
}

// What the Login carries for different connection infos, tags and user-data
// tables.
TEST_F(ProtocolFeedTest, LoginCarriesTheConnectionInfo) {
  struct Case {
    const char* name;
    std::string tag, token, device1, device3;
    bool loginFlag;
    std::vector<uint32_t> userData;
    std::vector<uint32_t> keys;
    std::vector<std::string> texts;
  };
  // Empty settings leave no entry at all: the bare row has four keys, the full one nine. Key 96 is
  // there in both, with the client's own text when no tag is given and with TAG_7 otherwise. The
  // two user-data types add key 42 twice.
  const Case cases[] = {
      {"bare", "", "", "", "", false, {}, {77, 6, 7, 96}, {"1001", "pw", "WIN_0.99.0"}},
      {"full",
       "TAG_7",
       "tok",
       "dev-a",
       "dev-c",
       true,
       {3, 1},
       {77, 6, 7, 131, 96, 52, 54, 42, 42},
       {"1001", "pw", "tok", "TAG_7", "dev-a", "dev-c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f(nullptr, c.tag);
    // Asked for before the start, so the types are known when the Login is built.
    for (uint32_t type : c.userData) f.client->requestUserData(type);
    UCC::ConnectionInfo info;
    info.login = "1001";
    info.password = "pw";
    info.accessToken = c.token;
    info.device1 = c.device1;
    info.device3 = c.device3;
    info.loginFlag = c.loginFlag;
    info.loginOptions = 0x55;
    f.start(info);
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    const Sent& login = sent[0];
    EXPECT_EQ(login.type, 5u);
    EXPECT_EQ(login.requestId, 1u);
    EXPECT_EQ(login.flags, 0u);
    uint32_t body[2];
    // rest begins after the 16-byte packet header, so these are bytes 16 to 23 of the packet.
    // Copying avoids reading integers through a misaligned pointer.
    std::memcpy(body, login.rest.data(), 8);
    EXPECT_EQ(body[0], 0x0001000Du);
    EXPECT_EQ(body[1], c.loginFlag ? 1u : 0u);
    uint32_t options;
    std::memcpy(&options, login.rest.data() + 12, 4);
    EXPECT_EQ(options, 0x55u);
    EXPECT_EQ(login.keys, c.keys);
    EXPECT_EQ(login.texts, c.texts);
    if (!c.userData.empty()) {
      // Triples in type order: type, version low, version high.
      const size_t first = login.rest.size() - 32;
      // The last 32 bytes hold two entries of four words, each a tag with key 42 followed by the
      // triple. The types were requested as 3 then 1 but stand here as 1 then 3, with both
      // versions still zero.
      uint32_t t[8];
      std::memcpy(t, login.rest.data() + first, 32);
      EXPECT_EQ(std::vector<uint32_t>(t, t + 8),
                (std::vector<uint32_t>{0x07000000u | 42, 1, 0, 0, 0x07000000u | 42, 3, 0, 0}));
    }
  }
}

TEST_F(ProtocolFeedTest, LoginRepliesDriveTheStatesAndTheRequestFinishesOnce) {
  qrv_test::ScopedCapture log;
  Feed f;
  f.start();
  // The first reply only moves the client to state 4 and leaves the request open; the user id is
  // known from here on.
  f.feed(Pkt(contact(1, 1, 1)));
  EXPECT_EQ(f.client->state(), 4u);
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"state 1", "state 3", "started 1", "state 4"}));
  EXPECT_EQ(f.client->myUID(), 1001u);
  // A second final reply: established, the presence goes out, the request
  // ends once; one more reply for it is only logged.
  f.feed(std::string(contact(1, 3, 1)) + std::string(contact(1, 3, 1)));
  // Skips the four lines checked above. Two replies were fed in one go, yet there is one state 5
  // and one finished line.
  EXPECT_EQ(f.linesAfter(4), (std::vector<std::string>{"state 5", "finished 1"}));
  EXPECT_TRUE(log->contains("UCC:: Request 1 not found"));
  auto sent = f.sent();
  // The Login and a single presence; the surplus reply must not send the presence again.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].type, 6u);
  // Two little-endian numbers, 50 and 1, the priority and kind of a plain status. The length is
  // given because the literal contains zero bytes.
  EXPECT_EQ(sent[1].rest.substr(16, 8), std::string("\x32\0\0\0\x01\0\0\0", 8));
}

TEST_F(ProtocolFeedTest, LoginReplyEntries) {
  qrv_test::ScopedCapture log;
  Feed f;
  f.start();
  // One reply mixes entries that are used, refused and unknown. None of the odd ones may stop the
  // login, so the request still finishes. The time 0x0000000500000002 is 5 times 2^32 plus 2,
  // printed as 21474836482.
  f.feed(contact(1, 3, 1)
             .group(84)
             .str(85, "https://files.test/")
             .str(86, "box")
             .str(87, "third")
             .u32(89, 5)
             .end()
             .u32(18, 7)
             .u32(29, 0)
             .u64(11, 0x0000000500000002ull)
             .u32(200, 1));
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"state 1", "state 3", "started 1",
                                                 "storage [https://files.test/] [box] 2 [third] 31536000",
                                                 "time 21474836482", "state 5", "finished 1"}));
  EXPECT_EQ(f.client->rosterType(), 7u);
  EXPECT_EQ(f.client->serverTime(), 0x0000000500000002ull);
  // The low byte of the logged tag is the entry's key: 0x59 is 89 and 0xc8 is 200, the two keys
  // fed above that the client does not use.
  EXPECT_TRUE(log->contains("UCC:: skip entry 0x03000059 in storage config"));
  EXPECT_TRUE(log->contains("UCC:: Ignore zero connection timeout"));
  EXPECT_TRUE(log->contains("UCC:: Skip entry 0x030000c8 in Login OK response"));
  EXPECT_TRUE(log->contains("UCC:: My Contact 1001:1, [Dana Demo] [Dana] [Demo]"));
}

// A listener with only the slots every listener must have: storage settings
// are logged and dropped, roster and presence notices are ignored.
class PureListener : public qrv_test::SilentListener {
 public:
  // The vector belongs to the test and must outlive the listener, which still writes to it while
  // the client is being taken down.
  explicit PureListener(std::vector<uint32_t>* states) : m_states(states) {}
  void uccStateChanged(uint32_t state) override { m_states->push_back(state); }

 private:
  std::vector<uint32_t>* m_states;
};

TEST_F(ProtocolFeedTest, AListenerOfThePureSlotsOnlyLogsStorageAndIgnoresNotices) {
  qrv_test::ScopedCapture log;
  std::vector<uint32_t> states;
  {
    // The Feed lives only in this inner block, so its teardown adds the final state 0 before the
    // states are compared.
    Feed f(new PureListener(&states));
    f.start();
    f.feed(contact(1, 3, 1).group(84).str(85, "https://files.test/").end());
    // A roster and a session notice, which the recording listener would turn into lines; here they
    // must pass without touching the states.
    f.feed(Pkt(10).u64(76, 9).str(1, "g").end().u64(4, 2002).end());
    f.feed(Pkt(36, 0, 0, 32).at32(16, 2 | 5 << 16));
  }
  EXPECT_TRUE(log->contains("UCC:: ignore storage info [https://files.test/]"));
  EXPECT_EQ(states, (std::vector<uint32_t>{1, 3, 5, 0}));
}

// What each pushed packet gives the listener after a login as user 1001.
TEST_F(ProtocolFeedTest, PushesReachTheListener) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // An empty list means the packet is taken in silence, as with the user's own status or presence.
  // Chats print with @1001 because the logged-in user owns them. A user without a name entry is
  // reported with an empty name. Taking a persona channel away is reported as channel 0 with an
  // empty token, and the token shows up only by its length, so "secret" gives 6.
  const Case cases[] = {
      {"status of another user",
       Pkt(6, 0, 0, 28).at64(16, 2002).at32(28, 3).at32(32, 30).at32(36, 3).str(3, "away").str(2, "lunch"),
       {"status 0 2002 3 kind 3 [lunch]"}},
      {"own status", Pkt(6, 0, 0, 28).at64(16, 1001).at32(36, 3), {}},
      {"another user offline", Pkt(7, 0, 0, 16).at64(16, 2002).at32(28, 4), {"offline 0 2002 4"}},
      {"own user offline", Pkt(7, 0, 0, 16).at64(16, 1001), {}},
      {"roster with a group the listener skips",
       Pkt(10).u64(76, 9).str(1, "friends").u32(2, 1).end().u64(4, 2002).str(3, "Sam").end().u64(4, 2003).end(),
       {"user 0 2002 group 9 [Sam] 0", "user 0 2003 group 9 [] 0"}},
      {"roster removals and a zero user id", Pkt(10, 0x4).u64(4, 2002).end().u64(4, 0).end(), {"drop 0 2002"}},
      {"persona channel assigned",
       Pkt(37, 0, 0, 28).at32(16, 3 | 1 << 8).at64(20, 77).str(106, "secret"),
       {"subchannel 3 77 token of 6"}},
      {"persona channel 0 assigned", Pkt(37, 0, 0, 28).at32(16, 0 | 1 << 8).at64(20, 77), {}},
      {"persona channel taken away",
       Pkt(37, 0, 0, 28).at32(16, 3 | 2 << 8).at64(20, 77),
       {"subchannel 0 77 token of 0"}},
      {"room launch", Pkt(13, 0, 0, 48).at64(16, 0x1000000000000002ull).at64(40, 5).at64(48, 9).str(3, "Team"),
       {"roomupdated 0 G:1000000000000002:0@1001 [Team] [] 9 5"}},
      {"room update of a chat the client does not hold",
       Pkt(17, 0, 0, 48).at64(16, 0x2000000000000003ull).at64(40, 4).at64(48, 6).str(14, "New").str(64, "two"),
       {"roomupdated 0 G:2000000000000003:0@1001 [New] [two] 4 6"}},
      {"session ready", Pkt(36, 0, 0, 32).at32(16, 2 | 5 << 16), {"session 0 1001"}},
      {"subscription update", Pkt(36, 0, 0, 32).at32(16, 7 | 3 << 16).at64(24, 55).at64(40, 6), {"subscription 55 6"}},
      {"own user information",
       Pkt(36, 0, 0, 32).at32(16, 1 | 3 << 16).at64(24, 1001).u64(78, 12).u32(79, 3),
       {"self 12 1"}},
      {"other user information",
       Pkt(36, 0, 0, 32).at32(16, 1 | 3 << 16).at64(24, 2002).u64(78, 12),
       {"rosteruser 0 2002"}},
      {"user data", Pkt(27, 0, 0, 24).at32(20, 5).at64(24, 7).bytes("abc"), {"userdata 5 7 3"}},
      {"chat configuration",
       Pkt(30, 0, 0, 48).at64(16, 0x3000000000000001ull).at32(40, 3).at32(44, 9),
       {"chatconfig 0 G:3000000000000001:0@1001 9"}},
      {"chat configuration of another mode", Pkt(30, 0, 0, 48).at32(40, 1), {}},
      {"personal notification of another type", Pkt(29, 0, 0, 40).at32(44, 2), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f;
    f.login();
    // The login writes lines too; counting them first leaves only what the pushed packet caused.
    const size_t before = f.lines().size();
    f.feed(c.bytes);
    EXPECT_EQ(f.linesAfter(before), c.lines);
    // Even a push that is ignored must leave the connection established.
    EXPECT_EQ(f.client->state(), 5u);
  }
}

TEST_F(ProtocolFeedTest, ServerPingsAreAnsweredWhenAskedAndGiveTheServerTime) {
  Feed f;
  f.login();
  const size_t before = f.lines().size();
  // Fills the last 20 bytes of the 48-byte packet with the marker, so an answer shows which ping
  // it belongs to. The time 0x0000000700000001 is 7 times 2^32 plus 1, printed as 30064771073.
  auto ping = [](uint32_t state, char marker) {
    return std::string(Pkt(3, 0, 0, 32).at64(16, 0x0000000700000001ull).at32(24, state)).replace(28, 20, 20, marker);
  };
  // Both pings report the time, but only the one with state 1 asks for an answer. The answer
  // repeats its time and marker with the state set to 2.
  f.feed(ping(0, 'a') + ping(1, 'b'));
  EXPECT_EQ(f.linesAfter(before), (std::vector<std::string>{"time 30064771073", "time 30064771073"}));
  auto sent = f.sent();
  ASSERT_EQ(sent.size(), 3u);  // Login, presence, the one answer
  EXPECT_EQ(sent[2].type, 3u);
  EXPECT_EQ(
      sent[2].rest,
      std::string(Pkt(3, 0, 0, 32).at64(16, 0x0000000700000001ull).at32(24, 2)).replace(28, 20, 20, 'b').substr(16));
}

TEST_F(ProtocolFeedTest, ClosingAStreamThatIsStillConnectingSendsNothing) {
  Feed f;
  f.start({}, "chat.test:443", false);
  f.client->transport().close();
  // Closing can finish in a task posted to the loop, as FeedStream does after a buffer marked to
  // close, so the loop has to run before the outcome is checked.
  f.drain();
  EXPECT_TRUE(f.stream->sent.empty());
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"state 1", "state 0"}));
}

TEST_F(ProtocolFeedTest, ClosingAnEstablishedConnectionSendsAByeAndEndsIt) {
  Feed f;
  f.login();
  f.client->transport().close();
  f.drain();
  // The explicit length is needed because the bytes contain zeros. Only the tail of the stream is
  // compared, since the Login and the presence were written before it.
  const std::string bye("\x10\0\0\0\0\0\0\0\x08\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(f.stream->sent.substr(f.stream->sent.size() - 16), bye);
  EXPECT_EQ(f.client->state(), 0u);
  // The user id belongs to the connection and is cleared when it ends.
  EXPECT_EQ(f.client->myUID(), 0u);
}

TEST_F(ProtocolFeedTest, ErrorsWhileDisconnectedAreOnlyLoggedAndPacketsBeforeEstablishedAreDropped) {
  qrv_test::ScopedCapture log;
  Feed f;
  // Reported before the start, so the client is still disconnected. The list of lines at the end
  // begins with state 1, which shows that the listener heard nothing of it.
  f.client->transport().reportError(3, 7, "late");
  EXPECT_TRUE(log->contains("UCC:: Ignore error 0x7 'late; for disconnected client"));
  f.start();
  // The Login is out but unanswered, so the client is in state 3 and not yet established. The
  // packet is dropped with a log line and is not kept for later.
  f.client->sendPacket(new UCP::PKT::Bye(), 0);
  f.drain();
  EXPECT_EQ(f.sent().size(), 1u);  // the Login alone
  bool dropped = false;
  for (auto& m : log->messages()) dropped = dropped || m.find("drop packet") != std::string::npos;
  EXPECT_TRUE(dropped);
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"state 1", "state 3", "started 1"}));
}

}  // namespace

namespace {

// Packets are read ahead: many in one read, one across reads, and one larger
// than the read-ahead buffer all come out whole and in order.
TEST_F(ProtocolFeedTest, PacketsAreWholeHoweverTheReadsCutThem) {
  // 100 * 1024 is 102400 bytes of content, more than the largest step below, so this packet spans
  // several reads in every run with steps. The small ones after it show that reading picks up at
  // the right byte again.
  const std::string big = Pkt(27, 0, 0, 24).at32(20, 5).at64(24, 7).bytes(std::string(100 * 1024, 'x'));
  const std::string small = Pkt(7, 0, 0, 16).at64(16, 2002).at32(28, 4);
  const std::string bytes = small + big + small + small;
  const std::vector<std::string> expected = {"offline 0 2002 4", "userdata 5 7 102400", "offline 0 2002 4",
                                             "offline 0 2002 4"};
  // No steps means as much as is asked for. Steps of 1 cut inside every header and number, 7, 4096
  // and 3 are used in turn, and 65535 brings the end of one packet together with the start of the
  // next.
  for (const std::vector<uint32_t>& steps : std::vector<std::vector<uint32_t>>{{}, {1}, {7, 4096, 3}, {65535}}) {
    SCOPED_TRACE(steps.empty() ? 0 : steps[0]);
    Feed f;
    f.login();
    const size_t before = f.lines().size();
    f.stream->feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), steps);
    f.drain();
    // The expected lines are the same for each way of cutting, so the size of the reads must not
    // show in what the listener hears.
    EXPECT_EQ(f.linesAfter(before), expected);
    EXPECT_EQ(f.client->state(), 5u);
  }
}

}  // namespace
