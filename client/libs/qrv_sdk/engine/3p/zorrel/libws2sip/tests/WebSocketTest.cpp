/*
 * Checks the WebSocket framing, handshake and close logic without a network, by running a
 * RecordingSocket on a FakeStream. What the socket writes is taken from stream->written after
 * completeWrites(), the peer's bytes go in through feed() or deliver(), and results are read from
 * the shared Record, the connection state and the log. Most tests begin with handshake(), which
 * leaves an open socket in the client role and an empty written. Protocol errors come out of
 * feed() as exceptions, and many of their texts are compared word for word. Tests that need a
 * failed or size-limited connection build their own record, socket and stream.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "WsTestSupport.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/StrBuffer.h"

using namespace ws_test;
using qrv_test::FakeStream;

namespace web_socket_test {

class WebSocketTest : public ::testing::Test {
 protected:
  // One test also calls this itself, once per case, to replace record, socket and stream together,
  // so that a case does not start on the stream the previous one closed.
  void SetUp() override {
    record = std::make_shared<Record>();
    socket = new RecordingSocket(record);
    stream = std::make_shared<FakeStream>(loop, socket, "WSStream");
    stream->connect();
  }

  // Client role: sends the request and answers it with `response` (built
  // from the request's key when empty).
  std::string handshake(const std::string& response = "") {
    socket->sendHandshakeRequest("/spm/?sid=7&key=secret", "example.test");
    stream->completeWrites();
    const std::string request = stream->written;
    stream->written.clear();
    // The accept value is worked out from the key just sent, so the request has to be read before
    // it can be answered. written is cleared first so that later checks see frames and not the
    // request.
    feed(*stream, response.empty() ? upgradeResponse(requestKey(request)) : response);
    return request;
  }

  // The peer's view of what the socket wrote since the last call.
  std::vector<Decoded> sent() {
    // Completing the writes has effects of its own: in the close tests the socket's state moves on
    // during this call.
    stream->completeWrites();
    auto frames = decodeAll(stream->written);
    stream->written.clear();
    return frames;
  }

  ASIO::EventLoop loop;
  std::shared_ptr<Record> record;
  RecordingSocket* socket = nullptr;
  std::shared_ptr<FakeStream> stream;
};

TEST(WebSocketFrames, EncodedHeaderSizesFollowThePayloadLength) {
  struct Case {
    uint32_t size;
    bool mask;
    uint32_t header;
    uint8_t marker;
  };
  // Sizes on both sides of each limit. Up to 125 the length sits in the second byte, from 126 it
  // takes two more bytes, from 65536 eight more, and a mask key adds four. So 126 masked has 2 + 2
  // + 4 = 8 header bytes, and 65536 masked has 2 + 8 + 4 = 14.
  const Case cases[] = {{0, false, 2, 0},        {0, true, 6, 0},          {125, true, 6, 125},
                        {126, true, 8, 126},     {65535, true, 8, 126},    {65536, true, 14, 127},
                        {65536, false, 10, 127}, {125, false, 2, 125},
                        // Payloads copied and masked in blocks, with every kind of tail.
                        {2047, false, 4, 126},   {2111, false, 4, 126},    {4109, true, 8, 126},
                        {23, true, 6, 23},       {70001, false, 10, 127},  {70001, true, 14, 127}};
  for (const Case& c : cases) {
    std::string payload(c.size, '\0');
    // The value follows the position, so a byte copied to the wrong place shows up in the
    // comparison; the cast wraps it at 256.
    for (uint32_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>(i * 7);
    const std::string frame = encode(true, 2, c.mask, payload);
    SCOPED_TRACE(c.size);
    ASSERT_EQ(frame.size(), c.header + c.size);
    // 0x82 is the final-fragment bit 0x80 with opcode 2, binary.
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(frame[1]) & 0x7F, c.marker);
    EXPECT_EQ((static_cast<uint8_t>(frame[1]) & 0x80) != 0, c.mask);
    if (c.marker == 127) {
      // The upper half of the 64-bit length must be zero, since a 32-bit size cannot reach it.
      EXPECT_EQ(frame.substr(2, 4), std::string(4, '\0'));
    }
    Decoded d;
    ASSERT_EQ(decode(frame, d), frame.size());
    EXPECT_EQ(d.payload, payload);
  }
}

TEST(WebSocketFrames, EveryMaskedFrameGetsItsOwnKey) {
  const std::string a = encode(true, 1, true, "same text");
  const std::string b = encode(true, 1, true, "same text");
  // Nine characters need no extended length, so the mask key is the four bytes right after the
  // two-byte header.
  EXPECT_NE(a.substr(2, 4), b.substr(2, 4));
}

TEST_F(WebSocketTest, ClientRequestCarriesAFreshKeyAndNoUserAgentByDefault) {
  const std::string first = handshake();
  // rfind with position 0 can match only at the start, so this fixes the order of the request's
  // first lines as well as their text.
  EXPECT_EQ(first.rfind("GET /spm/?sid=7&key=secret HTTP/1.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nHost: example.test\r\nPragma: no-cache\r\n"
                        "Cache-Control: no-cache\r\nSec-WebSocket-Key: ",
                        0),
            0u);
  EXPECT_EQ(first.find("User-Agent"), std::string::npos);
  // The 29 characters are the version line (25), its line end and the empty line, so no header may
  // follow the version when no user agent is set.
  EXPECT_EQ(first.substr(first.size() - 29), "Sec-WebSocket-Version: 13\r\n\r\n");
  // A 16-byte nonce in base64 is six groups of four characters, the last one padded.
  EXPECT_EQ(requestKey(first).size(), 24u);
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateOpen);
  EXPECT_EQ(record->handshakes, 1);
  // The whole list is compared, so any further option set on the stream would fail this.
  EXPECT_EQ(stream->options, std::vector<std::string>{"nodelay:1"});

  // Another socket with a user agent: a different key, the line before the
  // empty one.
  auto other = std::make_shared<Record>();
  auto* s2 = new RecordingSocket(other);
  auto st2 = std::make_shared<FakeStream>(loop, s2);
  st2->connect();
  s2->setUserAgent("Quorvane/1.0");
  s2->sendHandshakeRequest("/", "h");
  st2->completeWrites();
  EXPECT_NE(requestKey(st2->written), requestKey(first));
  EXPECT_EQ(st2->written.substr(st2->written.size() - 28), "User-Agent: Quorvane/1.0\r\n\r\n");
}

TEST_F(WebSocketTest, TheSessionKeyInTheRequestIsMaskedInTheLog) {
  qrv_test::ScopedCapture log(Log::DBG);
  handshake();
  bool seen = false;
  for (const auto& m : log->messages()) {
    if (m.find("send WS HTTP request:") == std::string::npos) continue;
    seen = true;
    EXPECT_NE(m.find("key=***"), std::string::npos) << m;
    // The word comes from the path that handshake() requests, /spm/?sid=7&key=secret; the two have
    // to change together.
    EXPECT_EQ(m.find("secret"), std::string::npos) << m;
  }
  // Without this the test would pass when no request was logged at all.
  EXPECT_TRUE(seen);
}

TEST_F(WebSocketTest, HandshakeAnswersAreCheckedWithTheirTexts) {
  struct Case {
    const char* name;
    // A function of the key, because a correct accept value exists only for the key that the
    // case's socket has just sent. The lambdas capture nothing and so convert to plain function
    // pointers.
    std::string (*response)(const std::string& key);
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"lower-case values",
       [](const std::string& k) {
         return "HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                Protocols::webSocketAccept(k) + "\r\n\r\n";
       },
       nullptr},
      {"h2c",
       [](const std::string&) {
         return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n");
       },
       "Bad UPGRADE method [h2c] in WS Response"},
      {"bad connection",
       [](const std::string&) {
         return std::string("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n\r\n");
       },
       "Bad CONNECTION method [keep-alive] in WS Response"},
      {"no accept",
       [](const std::string&) {
         return std::string("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
       },
       "WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] not found"},
      {"wrong accept",
       [](const std::string&) {
         // Well formed, but it belongs to the sample key of RFC 6455 and not to the key sent here,
         // so only the comparison of values can refuse it.
         return std::string("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
       },
       "WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] mismatch"},
      {"no upgrade",
       [](const std::string&) { return std::string("HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n\r\n"); },
       "WSResponse::verify() - Bad HTTP Response, [Upgrade] not found"},
      {"redirect",
       [](const std::string&) {
         return std::string("HTTP/1.1 302 Found\r\nLocation: wss://other/\r\n\r\n");
       },
       "WSResponse::verify() - Bad HTTP Response status (redirect) 302 [Found]"},
      {"not found",
       [](const std::string&) { return std::string("HTTP/1.1 404 Not Found\r\n\r\n"); },
       "WSResponse::verify() - Bad HTTP Response status 404 [Not Found]"},
      // A refusal's headers are not read as an upgrade's: the status decides first.
      {"not found, connection close",
       [](const std::string&) {
         return std::string("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
       },
       "WSResponse::verify() - Bad HTTP Response status 404 [Not Found]"},
      {"forbidden with other upgrade headers",
       [](const std::string&) {
         return std::string("HTTP/1.1 403 Forbidden\r\nUpgrade: h2c\r\nConnection: close\r\n\r\n");
       },
       "WSResponse::verify() - Bad HTTP Response status 403 [Forbidden]"},
      {"redirect, headers still checked",
       [](const std::string&) {
         // Here the bad Upgrade value is reported ahead of the redirect status, while the 403
         // above with the same header is reported by its status.
         return std::string("HTTP/1.1 307 Temporary Redirect\r\nUpgrade: h2c\r\nLocation: wss://other/\r\n\r\n");
       },
       "Bad UPGRADE method [h2c] in WS Response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused socket stays in StateHandshaking, so each case gets one of its own.
    auto rec = std::make_shared<Record>();
    auto* s = new RecordingSocket(rec);
    auto st = std::make_shared<FakeStream>(loop, s);
    st->connect();
    s->sendHandshakeRequest("/", "h");
    st->completeWrites();
    const std::string response = c.response(requestKey(st->written));
    if (!c.error) {
      feed(*st, response);
      EXPECT_EQ(s->connectionState(), Protocols::WEBSocket::StateOpen);
      continue;
    }
    try {
      feed(*st, response);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(s->connectionState(), Protocols::WEBSocket::StateHandshaking);
    EXPECT_EQ(rec->handshakes, 0);
  }
}

TEST_F(WebSocketTest, BytesAfterTheResponseAreTheFirstFrame) {
  socket->sendHandshakeRequest("/", "h");
  stream->completeWrites();
  // Response and frame go in together: the socket must keep what follows the empty line and parse
  // it as a frame.
  feed(*stream, upgradeResponse(requestKey(stream->written)) + encode(true, 1, false, "hi"));
  EXPECT_EQ(record->frames, (std::vector<Frame>{{1, "hi"}}));
}

TEST_F(WebSocketTest, ALargeResponseSentAByteAtATimeOpensTheSocket) {
  // A peer may trickle its answer: each byte costs the same, so an answer
  // of many headers still opens the socket, and what follows is a frame.
  socket->sendHandshakeRequest("/", "h");
  stream->completeWrites();
  std::string response = upgradeResponse(requestKey(stream->written));
  std::string headers;
  // Each line has 54 to 57 characters, which makes over a thousand headers.
  for (int i = 0; headers.size() < 60000; ++i)
    headers += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  // The last two characters are the CRLF of the empty line; inserting before them keeps the filler
  // inside the header block.
  response.insert(response.size() - 2, headers);
  const std::string bytes = response + encode(true, 1, false, "hi");
  for (size_t at = 0; at < bytes.size(); ++at) {
    // The socket must have asked for more before each byte, also between the response and the
    // frame after it.
    ASSERT_TRUE(stream->hasRequest()) << "at " << at;
    stream->deliver(bytes.substr(at, 1));
  }
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateOpen);
  EXPECT_EQ(record->handshakes, 1);
  EXPECT_EQ(record->frames, (std::vector<Frame>{{1, "hi"}}));
}

TEST_F(WebSocketTest, PingGetsAMaskedPongWithTheSamePayload) {
  handshake();
  feed(*stream, encode(true, 9, false, "abc"));
  // The ping is passed to onFrame as well as answered.
  EXPECT_EQ(record->frames, (std::vector<Frame>{{9, "abc"}}));
  stream->completeWrites();
  const std::string w = stream->written;
  ASSERT_EQ(w.size(), 2u + 4u + 3u);
  // 0x8A is the final bit with opcode 10, pong; 0x83 below is the mask bit with length 3.
  EXPECT_EQ(static_cast<uint8_t>(w[0]), 0x8A);
  EXPECT_EQ(static_cast<uint8_t>(w[1]), 0x83);
  Decoded d;
  decode(w, d);
  EXPECT_EQ(d.payload, "abc");
}

TEST_F(WebSocketTest, FramesArriveWhateverTheReadsCutThem) {
  handshake();
  // Above 65535, so this fragment carries the 64-bit length.
  const std::string big(70000, 'z');
  std::string bytes = encode(true, 1, true, "masked") + encode(true, 2, false, std::string(300, 'b')) +
                      encode(true, 1, false, "") + encode(false, 2, true, big) +
                      encode(true, 0, false, "end");
  // One byte at a time for the headers, bigger steps inside the payloads.
  size_t at = 0;
  while (at < bytes.size()) {
    ASSERT_TRUE(stream->hasRequest());
    // The frames before the big one take 12 + 304 + 2 bytes and its header 14, so the first 400
    // single-byte reads cover every header but the last. Larger steps are capped at what the
    // socket asked for, as a real read would not return more.
    const size_t n = std::min<size_t>(at < 400 ? 1 : 4096, stream->requestSize());
    ASSERT_TRUE(stream->deliver(bytes.substr(at, n)));
    at += n;
  }
  ASSERT_EQ(record->frames.size(), 4u);
  EXPECT_EQ(record->frames[0], (Frame{1, "masked"}));
  EXPECT_EQ(record->frames[1], (Frame{2, std::string(300, 'b')}));
  EXPECT_EQ(record->frames[2], (Frame{1, ""}));
  // The unfinished binary frame and its continuation arrive as one of 70003 bytes, under the
  // opcode of the first.
  EXPECT_EQ(record->frames[3], (Frame{2, big + "end"}));
}

TEST_F(WebSocketTest, AFragmentedMessageArrivesWholeWithControlFramesBetweenItsParts) {
  handshake();
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Frame> frames;
  };
  // The cases run in turn on one connection, so each must leave no part of a message behind for
  // the next. Expected frames stand in the order of completion: the ping sent after "ab" is
  // reported before "abcdef".
  const Case cases[] = {
      {"three text fragments, a ping between",
       encode(false, 1, false, "ab") + encode(true, 9, false, "p") + encode(false, 0, false, "cd") +
           encode(true, 0, false, "ef"),
       {{9, "p"}, {1, "abcdef"}}},
      {"masked binary with an empty middle",
       encode(false, 2, true, "x") + encode(false, 0, true, "") + encode(true, 0, true, "y"),
       {{2, "xy"}}},
      {"empty fragments only", encode(false, 1, false, "") + encode(true, 0, false, ""), {{1, ""}}},
      {"a whole message after a fragmented one",
       encode(false, 1, false, "a") + encode(true, 0, false, "b") + encode(true, 1, false, "c"),
       {{1, "ab"}, {1, "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record->frames.clear();
    // Fed byte by byte: no fragment boundary may depend on the reads.
    for (char b : c.bytes) ASSERT_TRUE(feed(*stream, std::string(1, b)));
    EXPECT_EQ(record->frames, c.frames);
  }
  // The ping between the fragments was answered at once.
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, 10u);
  EXPECT_EQ(frames[0].payload, "p");
}

TEST_F(WebSocketTest, FragmentsThatDoNotMakeAMessageFailTheConnection) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"continuation first", encode(true, 0, false, "x"),
       "WEBSocket: continuation frame without a fragmented message"},
      {"text inside a message", encode(false, 1, false, "a") + encode(true, 1, false, "b"),
       "WEBSocket: frame of type 1 inside a fragmented message"},
      {"fragments beyond the buffer limit",
       encode(false, 2, false, std::string(600, 'a')) + encode(true, 0, false, std::string(600, 'b')),
       "WEBSocket: fragmented message larger than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = std::make_shared<Record>();
    // With this limit each 600-byte fragment fits by itself and only their sum, 1200, is too much,
    // so the check has to cover the joined message.
    auto* s = new RecordingSocket(rec, 1024);
    auto st = std::make_shared<FakeStream>(loop, s);
    st->connect();
    s->sendHandshakeRequest("/", "h");
    st->completeWrites();
    feed(*st, upgradeResponse(requestKey(st->written)));
    try {
      feed(*st, c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // The "a" of the unfinished message must not be reported either.
    EXPECT_TRUE(rec->frames.empty());
  }
}

TEST_F(WebSocketTest, AnEmptyFrameArrivesAtOnceHoweverItsLengthIsWritten) {
  handshake();
  // Short, 16-bit and 64-bit lengths of zero, unmasked and masked; each is
  // followed in the same read by a frame that must arrive too.
  const std::string empties[] = {
      std::string("\x81\x00", 2),
      std::string("\x81\x7E\x00\x00", 4),
      std::string("\x81\x7F\x00\x00\x00\x00\x00\x00\x00\x00", 10),
      std::string("\x81\x80\x01\x02\x03\x04", 6),
      std::string("\x81\xFE\x00\x00\x01\x02\x03\x04", 8),
  };
  for (const auto& empty : empties) {
    record->frames.clear();
    // With no payload to wait for, the empty frame has to be reported once its header is complete,
    // and the parser must go straight on to the next header.
    feed(*stream, empty + encode(true, 2, false, "next"));
    EXPECT_EQ(record->frames, (std::vector<Frame>{{1, ""}, {2, "next"}})) << empty.size();
  }
}

TEST_F(WebSocketTest, LengthsBeyond4GFailTheConnection) {
  handshake();
  // The length reads 00000001 00000005, that is 4294967296 + 5. If the upper half were dropped, it
  // would pass for a harmless frame of 5 bytes.
  const std::string frame("\x82\x7F\x00\x00\x00\x01\x00\x00\x00\x05", 10);
  try {
    feed(*stream, frame);
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "WSProtocol::doReadFrameHeader2 - frame large then 4G not supported");
  }
  EXPECT_TRUE(record->frames.empty());
}

TEST_F(WebSocketTest, AFrameLargerThanTheBufferLimitFails) {
  auto rec = std::make_shared<Record>();
  auto* s = new RecordingSocket(rec, 1024);
  auto st = std::make_shared<FakeStream>(loop, s);
  st->connect();
  s->sendHandshakeRequest("/", "h");
  st->completeWrites();
  feed(*st, upgradeResponse(requestKey(st->written)));
  // Only 64 bytes are given, 4 of header and 60 of payload, so the failure has to come from the
  // announced length of 2000 and not from data piling up.
  EXPECT_THROW(feed(*st, encode(true, 2, false, std::string(2000, 'x')).substr(0, 64)), Exception);
}

TEST_F(WebSocketTest, ThePeersCloseIsAnsweredOnceAndEndsTheStream) {
  handshake();
  // 03 E8 is status 1000, high byte first.
  feed(*stream, encode(true, 8, false, std::string("\x03\xE8", 2)));
  // Our answer is not yet written at this point; sent() completes it, and only then is StateClosed
  // expected.
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateClosing);
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, 8u);
  EXPECT_TRUE(frames[0].masked);
  EXPECT_TRUE(frames[0].payload.empty());
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateClosed);
  // Runs what is pending on the loop before the stream's state is read.
  qrv_test::drain(loop);
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
  // A second close changes nothing.
  EXPECT_FALSE(socket->sendFrame(true, 1, "x", 1));
}

TEST_F(WebSocketTest, OurCloseWaitsForThePeers) {
  handshake();
  socket->close();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateClosed);
  qrv_test::drain(loop);
  // The socket already counts as closed once our close frame is written, yet the stream must stay
  // up until the peer's close frame is fed in.
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateConnected);
  feed(*stream, encode(true, 8, false, ""));
  qrv_test::drain(loop);
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
}

// A peer that drops the connection while our close frame is out (it reset
// it, or the frame's write met a broken pipe) ends the socket as the close
// would: no fault. The same errors on an open socket are faults.
TEST_F(WebSocketTest, APeerEndingTheConnectionWhileWeCloseIsNoFault) {
  struct Case {
    const char* name;
    bool closing;
    uint32_t op;
    const char* text;
    bool fault;
  };
  const Case cases[] = {
      {"write reset while closing", true, ASIO::IOStream::OpWrite, "Connection reset by peer", false},
      {"write broken pipe while closing", true, ASIO::IOStream::OpWrite, "Broken pipe", false},
      {"read reset while closing", true, ASIO::IOStream::OpRead, "Connection reset by peer", false},
      {"write reset while open", false, ASIO::IOStream::OpWrite, "Connection reset by peer", true},
      {"read reset while open", false, ASIO::IOStream::OpRead, "Connection reset by peer", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    handshake();
    if (c.closing) {
      socket->close();
      // Also completes the write, so the error below arrives when our close frame is already out.
      EXPECT_EQ(sent().size(), 1u);
    }
    // Started after the handshake, so the counts cover only what is logged from the error on.
    qrv_test::ScopedCapture log;
    stream->onIOError(c.op, ASIO::Error(c.text, 104));
    EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
    size_t faults = 0;
    // Both levels count as a fault, and an open socket must give exactly one such entry.
    for (const auto& e : log->entries()) faults += e.level == Log::FLT || e.level == Log::PNC;
    EXPECT_EQ(faults, c.fault ? 1u : 0u);
    size_t told = 0;
    for (const std::string& m : log->messages()) told += m.find("ended by the peer while closing") != std::string::npos;
    EXPECT_EQ(told, c.fault ? 0u : 1u);
  }
}

TEST_F(WebSocketTest, SendFrameIsRefusedBeforeTheHandshake) {
  qrv_test::ScopedCapture log(Log::PNC);
  socket->sendHandshakeRequest("/", "h");
  stream->completeWrites();
  // Drops the request, so that the check for an empty written at the end speaks of the refused
  // frame alone.
  stream->written.clear();
  EXPECT_FALSE(socket->sendFrame(true, 1, nullptr, 0));
  // (nil) is how glibc prints a null pointer, and the final 1 is the state between the request and
  // its answer.
  EXPECT_TRUE(log->contains("WSProtocol::sendFrame(1, 1, (nil), 0) - try send frame but current "
                            "connection state is 1"));
  stream->completeWrites();
  EXPECT_TRUE(stream->written.empty());
}

// No request is sent first: receiving one is what puts the socket in the answering role. The first
// frame is fed together with the request and must not be lost.
TEST_F(WebSocketTest, TheAnsweringRoleAcceptsAnUpgradeAndReadsMaskedFrames) {
  // The example of RFC 6455 section 1.3.
  feed(*stream, "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Origin: http://example.com\r\nUser-Agent: tester\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n" +
                  encode(true, 1, true, "hello"));
  stream->completeWrites();
  // A reference to the stream's buffer and not a copy, so the checks on it have to come before
  // written is cleared.
  const std::string& r = stream->written;
  EXPECT_EQ(r.rfind("HTTP/1.1 101 Switching Protocols\r\nAccess-Control-Allow-Credentials: true\r\n", 0), 0u);
  EXPECT_NE(r.find("Access-Control-Allow-Origin: http://example.com\r\n"), std::string::npos);
  const std::string tail =
      "Upgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  ASSERT_GT(r.size(), tail.size());
  // Nothing may follow the empty line, for the peer would read it as the start of a frame.
  EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
  EXPECT_EQ(socket->userAgent(), "tester");
  EXPECT_EQ(record->frames, (std::vector<Frame>{{1, "hello"}}));
  stream->written.clear();
  // Our frames are not masked in this role.
  ASSERT_TRUE(socket->sendFrame(true, 2, "ab", 2));
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].masked);
  EXPECT_EQ(frames[0].payload, "ab");
}

}  // namespace web_socket_test
