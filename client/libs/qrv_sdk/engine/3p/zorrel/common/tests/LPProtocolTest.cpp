/*
 * Checks how LPProtocol cuts a byte stream into length-prefixed packets and how it reacts to a bad
 * length or an early close. The tests script the bytes a local peer sends, connect a
 * ClientConnection that carries a Packets protocol, and run the loop. The callbacks of Packets
 * append strings to a shared event list, which the tests then compare, order included. A peer's
 * script must be written before runAgainst, which starts the peer and waits for the disconnect.
 */
#include "common/LPProtocol.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "ScriptedPeer.h"
#include "qrv_test/StreamFakes.h"
#include "common/ClientConnection.h"

using qrv_test::ScriptedPeer;

namespace lp_protocol_test {

using Strings = std::vector<std::string>;

// The length goes out low byte first and counts its own four bytes: "hello" gives 9, sent as 09 00
// 00 00. A nonzero announced replaces the true length, so a header can disagree with its body.
std::string packet(const std::string& body, uint32_t announced = 0) {
  const uint32_t n = announced ? announced : static_cast<uint32_t>(body.size() + 4);
  std::string out{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
  return out + body;
}

// Records each packet's body; the events survive the protocol's release.
class Packets : public Protocols::LPProtocol {
 public:
  explicit Packets(qrv_test::Events events) : LPProtocol(4), m_events(std::move(events)) {}
  bool onPacket(Protocols::LPPacket* p) override {
    // The data still begins with the four length bytes, so they are skipped; an empty packet is
    // recorded as "packet:".
    m_events->push_back("packet:" + std::string(reinterpret_cast<const char*>(p->data()) + 4, p->size() - 4));
    return true;
  }
  void onError(ASIO::IOStream* s, uint32_t op, const ASIO::Error& e) override {
    // Recorded before the base class acts, so the error stays ahead of any disconnect that call
    // brings about.
    m_events->push_back("error:" + e.message);
    LPProtocol::onError(s, op, e);
  }
  void onDisconnected(ASIO::IOStream* s) override {
    LPProtocol::onDisconnected(s);
    m_events->push_back("disconnected");
  }

 private:
  qrv_test::Events m_events;
};

class LPProtocolTest : public ::testing::Test {
 protected:
  // Runs one connection against the peer until it closes.
  void runAgainst(ScriptedPeer& peer) {
    peer.start();
    // A fresh list per run keeps one case's "disconnected" from ending the next case's wait at
    // once.
    events = qrv_test::makeEvents();
    auto c = std::make_shared<ASIO::ClientConnection>(loop, new Packets(events), "LPClient");
    c->connect("127.0.0.1", peer.port(), 5);
    ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return !events->empty() && events->back() == "disconnected"; }));
    qrv_test::drain(loop);
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT};
  ASIO::EventLoop loop;
  qrv_test::Events events;
};

TEST_F(LPProtocolTest, ReassemblesPacketsHoweverTheBytesAreSplit) {
  const std::string body(300, 'b');
  const std::string stream = packet("") + packet("hello") + packet(body);
  struct Case {
    const char* label;
    std::vector<size_t> pieces;
  };
  // The stream is 4 + 9 + 304 = 317 bytes. A first piece of 8 ends right after the header of
  // "hello", one of 10 two bytes into its text.
  const Case cases[] = {
      {"at once", {}},
      {"at every byte", std::vector<size_t>(stream.size(), 1)},
      {"inside the first header", {2}},
      {"between header and body", {8}},
      {"inside a body", {10, 100}},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    peer.write(stream, c.pieces, 1).close();
    runAgainst(peer);
    EXPECT_EQ(peer.piecesNotTaken(), 0) << c.label;  // every piece came in a read of its own
    EXPECT_EQ(*events, (Strings{"packet:", "packet:hello", "packet:" + body,
                                "error:End of file", "disconnected"}))
        << c.label;
  }
}

TEST_F(LPProtocolTest, ABadLengthClosesWithoutAllocatingIt) {
  struct Case {
    uint32_t announced;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {524289, "LPProtocol::onDataReceived() - Package too large (524289 bytes)"},
      {0xFFFFFFFFu, "LPProtocol::onDataReceived() - Package too large (4294967295 bytes)"},
      {3, "LPProtocol::onDataReceived() - Package size (3 bytes) less then packet header size (4 bytes)"},
      {524288, nullptr},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    const std::string body = c.error ? "" : std::string(c.announced - 4, 'z');
    peer.write(packet(body, c.announced)).stall();
    const uint64_t before = Utils::Buffer::totalCapacity();
    if (c.error) {
      runAgainst(peer);
      EXPECT_EQ(*events, (Strings{std::string("error:") + c.error, "disconnected"}));
      // The oversized lengths announce over 512 KiB and almost 4 GiB, so growth below 64 KiB shows
      // that no buffer of that size was kept.
      EXPECT_LT(Utils::Buffer::totalCapacity(), before + 65536) << c.announced;
      bool logged = false;
      for (const auto& m : log->messages()) logged |= m.find(c.error) != std::string::npos;
      EXPECT_TRUE(logged) << c.announced;
    } else {
      // runAgainst would wait for a disconnect; here the first event is enough and the test closes
      // the connection itself.
      peer.start();
      events = qrv_test::makeEvents();
      auto conn = std::make_shared<ASIO::ClientConnection>(loop, new Packets(events), "LPClient");
      conn->connect("127.0.0.1", peer.port(), 5);
      ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return !events->empty(); }));
      EXPECT_EQ(events->front().size(), 7u + 524284u) << "the largest packet allowed is read";
      conn->close();
    }
  }
}

TEST_F(LPProtocolTest, APeerClosingMidPacketGivesOneErrorAndOneDisconnect) {
  ScriptedPeer peer;
  // Seven of the second packet's 13 bytes are sent, the header and "cut", and they must not show
  // up as a packet.
  peer.write(packet("whole") + packet("cut short").substr(0, 7)).close();
  runAgainst(peer);
  EXPECT_EQ(*events, (Strings{"packet:whole", "error:End of file", "disconnected"}));
}

}  // namespace lp_protocol_test
