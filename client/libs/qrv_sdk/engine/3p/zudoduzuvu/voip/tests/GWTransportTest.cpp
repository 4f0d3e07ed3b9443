/*
 * Drives a GWTransport without sockets: a fake stream below it collects what the client writes,
 * and a recording protocol above it logs events and received bytes. The tests build this stack,
 * answer the HTTP upgrade by hand and feed hand-made WebSocket frames in from below, then compare
 * what came out at either end. Order matters: the reply to the upgrade is computed from the key in
 * the written request, so that request has to be flushed first. A tunnel (kinds 1 and 2) counts as
 * connected only after the text frame CONNECTED, while kind 3 is ready at the upgrade itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "common/Buffer.h"
#include "libws2sip/protocols/WebSocket.h"
#include "voip/src/GWTransport.h"

namespace {

using gn::GWTransport;
using qrv_test::FakeStream;
using qrv_test::RecordingProtocol;

// One frame as the gateway sends it (unmasked).
std::string serverFrame(uint8_t opcode, const std::string& payload) {
  // The top bit marks the frame as final, so each one is a whole message: opcode 1 gives 0x81,
  // opcode 2 gives 0x82.
  std::string out(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    out += static_cast<char>(payload.size());
  } else {
    // 126 announces a 16-bit big-endian length: 300 bytes are sent as 126, 1, 44. The 64-bit form
    // is not built, so a payload must stay below 65536 bytes.
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  }
  return out + payload;
}

// The client's frames after its upgrade request: "T:text", "B:<size>",
// "P:" for a ping; each must be masked.
std::vector<std::string> clientFrames(const std::string& written) {
  std::vector<std::string> out;
  // Parsing starts from the first blank line of everything written so far, so the result grows
  // over a connection and is empty until the request is complete.
  size_t at = written.find("\r\n\r\n");
  if (at == std::string::npos) return out;
  at += 4;
  // Six bytes are the smallest masked frame, two of header and four of key; a ping without payload
  // is just that long.
  while (at + 6 <= written.size()) {
    const uint8_t opcode = static_cast<uint8_t>(written[at]) & 0x0F;
    const uint8_t second = static_cast<uint8_t>(written[at + 1]);
    EXPECT_TRUE(second & 0x80) << "masked";
    size_t length = second & 0x7F, head = 2;
    if (length == 126) {
      length = static_cast<uint8_t>(written[at + 2]) << 8 | static_cast<uint8_t>(written[at + 3]);
      head = 4;
    }
    const std::string key = written.substr(at + head, 4);
    std::string payload = written.substr(at + head + 4, length);
    // Masking is an XOR with a repeating four-byte key, so applying it a second time restores the
    // payload.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
    if (opcode == 1) out.push_back("T:" + payload);
    // Of binary data only the size is kept. A frame with another opcode, such as a close, leaves
    // no entry but is still stepped over.
    if (opcode == 2) out.push_back("B:" + std::to_string(payload.size()));
    if (opcode == 9) out.push_back("P:");
    at += head + 4 + length;
  }
  return out;
}

class GatewayTransport : public ::testing::Test {
 protected:
  // A transport of the kind over a socketless stream, with a recording
  // protocol above; the stream below is connected.
  GWTransport* make(uint32_t kind, const std::string& path = "/media/") {
    // Each call replaces the protocol, the transport and the stream, so one test can run several
    // connections in turn. The event list is kept across calls; a test that looks for an absent
    // event has to clear it first.
    above = new RecordingProtocol(events, "", 64);
    gateway = new GWTransport(loop, above, "10.1.2.3:4000", path, "gw.example:443", kind);
    lower = std::make_shared<FakeStream>(loop, gateway);
    lower->connect();
    lower->completeWrites();
    return gateway;
  }
  // Bytes from the gateway; a reader that throws fails the stream below as a
  // socket's read completion does.
  void deliver(const std::string& bytes) {
    try {
      ASSERT_TRUE(lower->deliver(bytes));
    } catch (const std::exception& e) {
      // The exception's text becomes the message of the stream error, which lets a test look for
      // it among the events.
      lower->onIOError(ASIO::IOStream::OpRead, ASIO::Error(e.what(), -1));
    }
    // Posted work runs first and the writes it caused are completed after it, so the client's
    // reaction is in lower->written when this returns.
    qrv_test::drain(loop);
    lower->completeWrites();
  }
  // The gateway's 101 for the request written so far.
  void accept() {
    const std::string& w = lower->written;
    // 19 is the length of the header name with its colon and space, so the key starts right there
    // and runs to the end of the line.
    const size_t at = w.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = w.substr(at, w.find("\r\n", at) - at);
    deliver("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            Protocols::webSocketAccept(key) + "\r\n\r\n");
  }
  void fromGateway(uint8_t opcode, const std::string& payload) { deliver(serverFrame(opcode, payload)); }
  bool heard(const std::string& event) const {
    for (const auto& e : *events)
      if (e == event) return true;
    return false;
  }

  ASIO::EventLoop loop;
  qrv_test::Events events = qrv_test::makeEvents();
  RecordingProtocol* above = nullptr;
  GWTransport* gateway = nullptr;
  std::shared_ptr<FakeStream> lower;
};

TEST_F(GatewayTransport, ATunnelOpensWithConnectAndCarriesBinaryFrames) {
  struct Case {
    uint32_t kind;
    std::vector<std::string> afterConnected;
  };
  // The two tunnel kinds differ in one frame: kind 1 also sends FORWARD_MY_IP, and only once
  // CONNECTED has arrived.
  for (const Case& c : {Case{1, {"T:CONNECT 10.1.2.3:4000", "T:FORWARD_MY_IP"}},
                        Case{2, {"T:CONNECT 10.1.2.3:4000"}}}) {
    SCOPED_TRACE(c.kind);
    events->clear();
    make(c.kind);
    // The path given to make() is a prefix to which the transport adds its own file name. rfind at
    // position 0 checks that the request starts with this text.
    EXPECT_EQ(lower->written.rfind("GET /media/tcp.gw HTTP/1.1\r\n", 0), 0u) << lower->written;
    EXPECT_NE(lower->written.find("\r\nHost: gw.example:443\r\n"), std::string::npos);
    EXPECT_NE(std::find(lower->options.begin(), lower->options.end(), "timeout:10/4"), lower->options.end());
    accept();
    EXPECT_EQ(clientFrames(lower->written), std::vector<std::string>{"T:CONNECT 10.1.2.3:4000"});
    EXPECT_FALSE(heard("connected")) << "not before CONNECTED";
    fromGateway(1, "CONNECTED");
    EXPECT_EQ(clientFrames(lower->written), c.afterConnected);
    EXPECT_TRUE(heard("connected"));

    // 300 is above 125 and so makes the client use the longer length form between two short
    // frames.
    for (uint32_t size : {5u, 300u, 1u}) {
      auto* buffer = new Utils::Buffer(size);
      gateway->sendBuffer(buffer);
    }
    lower->completeWrites();
    auto frames = clientFrames(lower->written);
    EXPECT_EQ(std::vector<std::string>(frames.end() - 3, frames.end()),
              (std::vector<std::string>{"B:5", "B:300", "B:1"}))
        << "one frame per buffer";
    fromGateway(2, "tunnelled");
    EXPECT_EQ(above->received, "tunnelled");
    lower->close();
  }
}

TEST_F(GatewayTransport, BytesBeforeConnectedWaitForTheProtocolAbove) {
  make(2);
  // The protocol must not ask for data by itself on connecting, or the early bytes would be gone
  // before the explicit request below.
  above->readOnConnect = false;
  accept();
  fromGateway(2, "early");
  EXPECT_EQ(gateway->pendingBytes(), 5u);
  fromGateway(1, "CONNECTED");
  uint8_t buffer[16];
  gateway->requestData(buffer, sizeof buffer);
  qrv_test::drain(loop);
  EXPECT_EQ(above->received, "early");
  lower->close();
}

TEST_F(GatewayTransport, AnyOtherAnswerThanConnectedFailsTheConnection) {
  // The answer is compared exactly: a trailing space or lower case is enough to fail it, and the
  // error quotes the answer as received.
  for (const char* answer : {"CONNECTED ", "ERROR no route", "connected"}) {
    SCOPED_TRACE(answer);
    events->clear();
    make(1);
    accept();
    fromGateway(1, answer);
    EXPECT_FALSE(heard("connected"));
    bool failed = false;
    for (const auto& e : *events)
      failed |= e.find(std::string("Receive bad command [") + answer + "] from WSGW server") != std::string::npos;
    EXPECT_TRUE(failed) << "events: " << ::testing::PrintToString(*events);
    // States are compared by their order; a value past StateFlushing is taken as closed.
    EXPECT_GT(lower->getState(), ASIO::IOStream::StateFlushing) << "closed";
  }
}

TEST_F(GatewayTransport, TheBandwidthKindIsConnectedAtTheUpgradeAndGetsEveryFrame) {
  // One object serves as the protocol above and as the frame sink; it is passed to the transport
  // once, as the protocol.
  struct Sink : RecordingProtocol, GWTransport::FrameSink {
    using RecordingProtocol::RecordingProtocol;
    void onGatewayFrame(uint32_t opcode, const uint8_t* data, uint32_t size) override {
      frames.push_back(std::to_string(opcode) + ":" + std::string(reinterpret_cast<const char*>(data), size));
    }
    std::vector<std::string> frames;
  };
  auto* sink = new Sink(events);
  gateway = new GWTransport(loop, sink, "", "/", "gw.example:80", 3);
  lower = std::make_shared<FakeStream>(loop, gateway);
  lower->connect();
  lower->completeWrites();
  EXPECT_EQ(lower->written.rfind("GET /bwm.gw HTTP/1.1\r\n", 0), 0u);
  accept();
  EXPECT_TRUE(heard("connected"));
  EXPECT_TRUE(clientFrames(lower->written).empty()) << "no CONNECT";
  fromGateway(1, "RESULT 5");
  fromGateway(2, "xyz");
  // Text frames are not read as commands for this kind: both opcodes reach the sink, with the
  // opcode beside the data.
  EXPECT_EQ(sink->frames, (std::vector<std::string>{"1:RESULT 5", "2:xyz"}));
  lower->close();
}

TEST_F(GatewayTransport, ARefusedUpgradeFailsAndAnIdleOpenSocketPings) {
  make(1);
  deliver("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(heard("connected"));
  EXPECT_GT(lower->getState(), ASIO::IOStream::StateFlushing);

  make(1);
  accept();
  // Both ticks return false. The second one, with two of four periods left, is where the ping is
  // due, and an empty ping is the last frame afterwards.
  EXPECT_FALSE(gateway->onIdleTick(4, 3));
  EXPECT_FALSE(gateway->onIdleTick(4, 2));
  lower->completeWrites();
  EXPECT_EQ(clientFrames(lower->written).back(), "P:") << "a ping once at most two periods are left";
  lower->close();
}

}  // namespace
