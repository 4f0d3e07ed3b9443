/*
 * Runs two numbered-frame sessions, one in the client role and one in the server role, over an
 * in-memory pipe with a real WebSocket handshake. A sent command becomes a frame that stays in the
 * sender's queue until the peer acknowledges its number, and the queue belongs to the session, so
 * it survives a lost connection. Work on the pipe happens when the event loop is drained, which is
 * why tests drain before looking at the other side. Some tests skip the pipe and feed text
 * straight to a parser. The last two check the masking of logged frame texts and the library
 * version list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PipeStream.h"
#include "qrv_test/StreamFakes.h"
#include "WsTestSupport.h"
#include "common/Version.h"
#include "common/XMLException.h"
#include "libws2sip/xfl/BaseFrameParser.h"
#include "libws2sip/xfl/BaseFrameWriter.h"
#include "libws2sip/xfl/LibVersion.h"
#include "libws2sip/xfl/LogMask.h"
#include "libws2sip/xfl/WSProtocol.h"
#include "libws2sip/xfl/WSSession.h"

using namespace ws_test;

namespace xfl_test {

// Records the "n" attribute of every <cmd> it reads.
class TestParser : public XFL::BaseFrameParser {
 public:
  TestParser(XFL::BaseSession& session, std::vector<std::string>& out)
      : BaseFrameParser(session), m_out(out) {}
  XML::Listener* onCommand(const std::string& name, const XML::AttributesStorage& a) override {
    // Other names go to the base class, which skips unknown elements with a log line. For cmd,
    // skipOne() passes over whatever the element contains, so children of a cmd do not count as
    // commands.
    if (name != "cmd") return BaseFrameParser::onCommand(name, a);
    m_out.push_back(a.get("n"));
    return skipOne();
  }

 private:
  std::vector<std::string>& m_out;
};

class TestSession : public XFL::WSSession {
 public:
  explicit TestSession(bool clientRole) : WSSession(clientRole) {
    // The parser keeps a reference to commands, which already exists when the constructor body
    // runs. The writer needs the session it will number frames for.
    m_parser = std::make_unique<TestParser>(*this, commands);
    m_writer = std::make_unique<XFL::BaseFrameWriter>(*this);
  }
  void cmd(const std::string& n) {
    // Must come before the append. Text over the limit goes out as a frame of its own first, and
    // the new command then starts in an empty buffer instead of being added to the oversized one.
    writer()->flushIfFull();
    writer()->append("<cmd");
    writer()->addAttr("n", n);
    writer()->endEmptyElement();
  }
  // One command in a frame of its own.
  void send(const std::string& n) {
    cmd(n);
    writer()->flush();
  }
  std::vector<std::string> commands;
};

// Starts the handshake from the client side as soon as the stream connects. The server side uses a
// plain WSProtocol, which answers the request.
class ClientProtocol : public XFL::WSProtocol {
 public:
  ClientProtocol() : WSProtocol(2048, 1048576) {}
  void onConnected(ASIO::IOStream* stream) override {
    WSProtocol::onConnected(stream);
    sendHandshakeRequest("/xfl", "pipe");
  }
  void onPeerLeft() override { ++peerLeft; }
  // Static because the stream owns the protocol object and the tests keep no pointer to it. The
  // value carries over between connections, so a test that counts must set it to 0 first.
  static inline int peerLeft = 0;
};

class XflTest : public ::testing::Test {
 protected:
  // The sessions go first, then the loop runs whatever work is still pending while it and the
  // streams exist.
  void TearDown() override {
    client.reset();
    server.reset();
    qrv_test::drain(loop);
  }

  // A new pipe between the two sessions; both attach once the handshake is
  // through.
  void link() {
    // Both protocols are handed over to their streams, so nothing here deletes them. The sessions
    // are only pointed to and stay with the fixture, which lets a second link() pick up the same
    // queues and numbers.
    auto* cp = new ClientProtocol;
    cp->setSession(client.get());
    auto* sp = new XFL::WSProtocol(2048, 1048576);
    sp->setSession(server.get());
    clientStream = std::make_shared<PipeStream>(loop, cp, "PipeClient");
    serverStream = std::make_shared<PipeStream>(loop, sp, "PipeServer");
    // The pipe is joined before either end connects, and the server connects before the client,
    // because the client sends its upgrade request on connecting and needs someone there to read
    // it.
    PipeStream::join(clientStream, serverStream);
    serverStream->connect();
    clientStream->connect();
    qrv_test::drain(loop);
  }
  // Drains before letting go of the streams, so that both sessions learn of the close. Their
  // queues and frame numbers are left as they were.
  void hangUp() {
    clientStream->close();
    qrv_test::drain(loop);
    clientStream.reset();
    serverStream.reset();
  }
  // Drives the parser directly, so it works without a connection and errors reach the test as
  // exceptions.
  void receive(TestSession& s, const std::string& text) { s.parser()->parse(text.data(), text.size()); }

  // Declared first and therefore destroyed last, after the streams that run on it.
  ASIO::EventLoop loop;
  std::unique_ptr<TestSession> client = std::make_unique<TestSession>(true);
  std::unique_ptr<TestSession> server = std::make_unique<TestSession>(false);
  std::shared_ptr<PipeStream> clientStream, serverStream;
};

TEST_F(XflTest, FramesWrittenBeforeAConnectionGoOutOnAttach) {
  client->send("a");
  client->send("b");
  client->send("c");
  // Without a connection a flush still assigns the next number and queues the frame; nothing is
  // lost or renumbered when the link comes up.
  EXPECT_EQ(client->queuedIds(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(client->queuedFrames(), 3u);
  link();
  ASSERT_TRUE(client->isConnected());
  ASSERT_TRUE(server->isConnected());
  EXPECT_EQ(server->commands, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(server->lastInId(), 3u);
  // Each went out masked with ack 0 and waits for the server's ack.
  const std::string& w = clientStream->written;
  // The recorded bytes begin with the HTTP upgrade request, so decoding starts four characters
  // after the start of its closing blank line.
  const auto frames = decodeAll(w.substr(w.find("\r\n\r\n") + 4));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].masked);
  EXPECT_EQ(frames[0].payload, "<frame id=\"1\" ack=\"0\"><cmd n=\"a\"/></frame>");
  EXPECT_EQ(frames[2].payload, "<frame id=\"3\" ack=\"0\"><cmd n=\"c\"/></frame>");
  // Sending does not empty the queue. The server has received all three frames but has sent
  // nothing that could carry an ack.
  EXPECT_EQ(client->queuedFrames(), 3u);
  // The server's next frame acknowledges them all.
  server->send("x");
  qrv_test::drain(loop);
  EXPECT_EQ(client->commands, (std::vector<std::string>{"x"}));
  EXPECT_EQ(client->queuedFrames(), 0u);
  EXPECT_EQ(client->queuedBytes(), 0u);
}

TEST_F(XflTest, AcksInFramesAndAckElementsDropQueuedFrames) {
  client->send("a");
  client->send("b");
  client->send("c");
  // An ack covers every frame up to its number: 2 removes frames 1 and 2 and leaves 3, which the
  // separate ack element then removes.
  receive(*client, "<frame id=\"1\" ack=\"2\"></frame>");
  EXPECT_EQ(client->queuedIds(), (std::vector<uint32_t>{3}));
  receive(*client, "<ack lrfId=\"3\" />");
  EXPECT_TRUE(client->queuedIds().empty());
}

TEST_F(XflTest, DuplicatesAreIgnoredAndGapsAccepted) {
  for (int i = 1; i <= 5; ++i)
    receive(*server, "<frame id=\"" + std::to_string(i) + "\" ack=\"0\"><cmd n=\"" + std::to_string(i) +
                         "\"/></frame>");
  qrv_test::ScopedCapture log(Log::WRN | Log::PNC);
  // Frame 4 is not above the last received number, 5, so its command is dropped with a warning and
  // the counter stays.
  receive(*server, "<frame id=\"4\" ack=\"0\"><cmd n=\"again\"/></frame>");
  char line[128];
  std::snprintf(line, sizeof line, "XFL::BaseSession[%p] ignore incomming frame 4, last received 5",
                static_cast<void*>(server.get()));
  EXPECT_TRUE(log->contains(line));
  // A jump from 5 to 8 is logged but accepted. The counter moves to 8, so frames 6 and 7 would
  // count as duplicates if they came later.
  receive(*server, "<frame id=\"8\" ack=\"0\"><cmd n=\"8\"/></frame>");
  std::snprintf(line, sizeof line, "XFL::BaseSession[%p] expected incomming frame 6, received 8",
                static_cast<void*>(server.get()));
  EXPECT_TRUE(log->contains(line));
  EXPECT_EQ(server->lastInId(), 8u);
  EXPECT_EQ(server->commands, (std::vector<std::string>{"1", "2", "3", "4", "5", "8"}));
}

TEST_F(XflTest, OutOfBandFramesAndMalformedHeaders) {
  client->send("a");
  // Id 0 delivers its command without touching lastInId, and its ack of 0 confirms nothing, so
  // frame 1 stays queued.
  receive(*client, "<frame id=\"0\" ack=\"0\"><cmd n=\"oob\"/></frame>");
  EXPECT_EQ(client->commands, (std::vector<std::string>{"oob"}));
  EXPECT_EQ(client->lastInId(), 0u);
  EXPECT_EQ(client->lastOutId(), 1u);
  EXPECT_EQ(client->queuedFrames(), 1u);

  // In order: no ack, an id that is not a number, an ack element without lrfId, and a cmd that is
  // never closed. Only the last one gets as far as its command before failing, so x is recorded
  // once.
  const char* bad[] = {"<frame id=\"1\"><cmd n=\"x\"/></frame>", "<frame id=\"x1\" ack=\"0\"/>",
                       "<ack/>", "<frame id=\"1\" ack=\"0\"><cmd n=\"x\"></frame>"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(receive(*client, text), Exception);
  }
  try {
    receive(*client, bad[0]);
  } catch (const XML::XMLException& e) {
    EXPECT_NE(std::string(e.what()).find("Not find attribute:ack"), std::string::npos) << e.what();
  }
  // A command read before the document turned out malformed was delivered.
  EXPECT_EQ(client->commands, (std::vector<std::string>{"oob", "x"}));
}

TEST_F(XflTest, UnknownElementsAreSkippedWithTheirLine) {
  qrv_test::ScopedCapture log(Log::PNC);
  // The level is the depth at which the element stands: odd is inside a frame, at 1, and hello is
  // at the top, at 0.
  receive(*server, "<frame id=\"1\" ack=\"0\"><odd><deeper/></odd><cmd n=\"1\"><child/></cmd></frame>");
  // A skipped element takes its content with it, so the frame inside hello is not read and its
  // number 9 is not taken.
  receive(*server, "<hello><frame id=\"9\" ack=\"0\"/></hello>");
  EXPECT_EQ(server->lastInId(), 1u);
  EXPECT_EQ(server->commands, (std::vector<std::string>{"1"}));
  char line[128];
  std::snprintf(line, sizeof line, "XFL::FrameParser skip tag [odd] on doc level 1 (session %p)",
                static_cast<void*>(server.get()));
  EXPECT_TRUE(log->contains(line));
  std::snprintf(line, sizeof line, "XFL::FrameParser skip tag [hello] on doc level 0 (session %p)",
                static_cast<void*>(server.get()));
  EXPECT_TRUE(log->contains(line));
}

TEST_F(XflTest, FrameTextAndTheFlushThreshold) {
  client->send("a");
  // A flush leaves just the 64-character head, filled with spaces.
  EXPECT_EQ(client->writer()->buffer(), std::string(64, ' '));
  // Empty flushes still use a number.
  client->writer()->flush();
  EXPECT_EQ(client->lastOutId(), 2u);

  // Fill the buffer to exactly the limit: the next command goes in with it.
  XFL::BaseFrameWriter& w = *client->writer();
  // The limit counts the head as well: 24512 characters plus 64 make exactly 24576. Only a larger
  // buffer is flushed early, so command b joins this text and both leave as frame 3.
  w.append(std::string(XFL::BaseFrameWriter::kFlushLimit - 64, 'x'));
  ASSERT_EQ(w.buffer().size(), 24576u);
  client->cmd("b");
  EXPECT_EQ(client->lastOutId(), 2u);
  w.flush();
  EXPECT_EQ(client->lastOutId(), 3u);
  // One character more: the pending text goes out first.
  w.append(std::string(XFL::BaseFrameWriter::kFlushLimit - 63, 'x'));
  ASSERT_EQ(w.buffer().size(), 24577u);
  client->cmd("c");
  // The 24577 characters went out as frame 4 before c was added. Command c is still unflushed, so
  // the connection below carries four frames and not five.
  EXPECT_EQ(client->lastOutId(), 4u);
  EXPECT_EQ(w.buffer(), std::string(64, ' ') + "<cmd n=\"c\"/>");

  link();
  const std::string& out = clientStream->written;
  const auto frames = decodeAll(out.substr(out.find("\r\n\r\n") + 4));
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1].payload, "<frame id=\"2\" ack=\"0\"></frame>");
  EXPECT_EQ(frames[3].payload.rfind("<frame id=\"4\" ack=\"0\">xxx", 0), 0u);
  // The head is replaced by the 22-character opening tag with id 4 and ack 0, and the 8-character
  // closing tag is added: 24577 - 64 + 22 + 8 = 24543.
  EXPECT_EQ(frames[3].payload.size(), 24577u - 64 + 22 + 8);
}

TEST_F(XflTest, ASessionResumesOnANewConnection) {
  link();
  client->send("1");
  client->send("2");
  qrv_test::drain(loop);
  EXPECT_EQ(server->commands, (std::vector<std::string>{"1", "2"}));
  hangUp();
  EXPECT_FALSE(client->isConnected());
  EXPECT_FALSE(server->isConnected());
  // The server handled frames 1 and 2 but sent no frame in return, so the client cannot know and
  // still holds them.
  client->send("3");  // queued: frames 1 to 3 wait for an ack
  EXPECT_EQ(client->queuedIds(), (std::vector<uint32_t>{1, 2, 3}));
  qrv_test::ScopedCapture log(Log::WRN);
  link();
  EXPECT_EQ(server->commands, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(server->lastInId(), 3u);
  size_t duplicates = 0;
  for (const auto& m : log->messages()) duplicates += m.find("ignore incomming frame") != std::string::npos;
  // On attach the client repeats its whole queue. The server ignores 1 and 2 by number, which
  // gives the two warnings, and runs only 3, so no command is executed twice.
  EXPECT_EQ(duplicates, 2u);
  // The client asks for an explicit ack; the answering side answers it with
  // one of its own, which empties the client's queue.
  client->sendAck();
  qrv_test::drain(loop);
  EXPECT_TRUE(client->queuedIds().empty());
}

TEST_F(XflTest, ResetAndCloseConnection) {
  link();
  client->send("1");
  EXPECT_TRUE(client->closeConnection());
  // The second call answers false because there is no connection left to close.
  EXPECT_FALSE(client->closeConnection());
  qrv_test::drain(loop);
  // Closing keeps the unacknowledged frame for a later connection. Only reset() drops the queue
  // and sets both counters back to 0.
  EXPECT_EQ(client->queuedFrames(), 1u);
  client->reset();
  EXPECT_EQ(client->lastOutId(), 0u);
  EXPECT_EQ(client->lastInId(), 0u);
  EXPECT_EQ(client->queuedFrames(), 0u);
}

TEST_F(XflTest, CloseCodesAreLoggedAndPeerLeftIsCalled) {
  link();
  qrv_test::ScopedCapture log(Log::DBG);
  ClientProtocol::peerLeft = 0;
  auto* sp = dynamic_cast<XFL::WSProtocol*>(serverStream->getProtocol());
  ASSERT_NE(sp, nullptr);
  // Opcode 8 is the WebSocket close frame, and its payload starts with the close code, high byte
  // first: 0x03E9 is 1001, going away.
  ASSERT_TRUE(sp->sendFrame(true, 8, "\x03\xE9", 2));
  qrv_test::drain(loop);
  EXPECT_EQ(ClientProtocol::peerLeft, 1);
  bool seen = false;
  for (const auto& m : log->messages())
    seen |= m.find("user leave or reload the page") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST(XflLogMask, SecretsAreHiddenInFrameTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each case pairs a raw frame text with its logged form. Masking replaces values and leaves the
  // markup intact, so an escaped value such as k&amp; disappears whole. In the invite just the key
  // between "inline:" and the bar is hidden, and the suite name stays. A meeting destination is
  // hidden after its first underscore and toNumber after its second, while to, xto and ua keep
  // their text.
  const Case cases[] = {
      {"<hello subscriptionToken=\"t1\" myName=\"me\"/>", "<hello subscriptionToken=\"***\" myName=\"me\"/>"},
      {"<welcome sid=\"5\" key=\"k&amp;\" rtpKey=\"9\"/>", "<welcome sid=\"5\" key=\"***\" rtpKey=\"***\"/>"},
      {"<call authKey=\"a\" hostPin=\"1\" destination=\"meeting:123_4567\"/>",
       "<call authKey=\"***\" hostPin=\"***\" destination=\"meeting:123_***\"/>"},
      {"<device appId=\"x\" stdToken=\"s\" voipToken=\"v\"/>", "<device appId=\"x\" stdToken=\"***\" voipToken=\"***\"/>"},
      {"<send-sms remote=\"1\" text=\"hi there\"/>", "<send-sms remote=\"1\" text=\"***\"/>"},
      {"<message>secret words</message>", "<message>***</message>"},
      {"<chatmsg fromSID=\"1\"><text>hello</text><meta>m</meta></chatmsg>",
       "<chatmsg fromSID=\"1\"><text>***</text><meta>***</meta></chatmsg>"},
      {"<invite>a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJD|2^20\na=ice-pwd:pw\n</invite>",
       "<invite>a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^20\na=ice-pwd:***\n</invite>"},
      {"<hello userToken=\"u\" sessionkey=\"plain\"/>", "<hello userToken=\"***\" sessionkey=\"plain\"/>"},
      // The number to call: its host PIN after the second '_'.
      {"<hello toNumber=\"123_456_789\" ua=\"a_b_c\"/>", "<hello toNumber=\"123_456_***\" ua=\"a_b_c\"/>"},
      {"<hello to=\"123_456\" xto=\"1_2_3\"/>", "<hello to=\"123_456\" xto=\"1_2_3\"/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(XFL::maskFrameText(c.in), c.out);
}

TEST(XflVersion, RegistersAfterTheBaseLibrary) {
  Utils::AppVersion app("app", 1, 0, 0);
  // One call adds two entries, the common library before this one, so the caller does not register
  // the base separately.
  registerLibWs2sipVersion(app);
  ASSERT_EQ(app.libraries().size(), 2u);
  EXPECT_EQ(app.libraries()[0].first, "Lib common");
  EXPECT_EQ(app.libraries()[1].first, "Lib ws2sip");
  EXPECT_EQ(app.libraries()[1].second, Utils::Version(2, 11, 0));
}

}  // namespace xfl_test
