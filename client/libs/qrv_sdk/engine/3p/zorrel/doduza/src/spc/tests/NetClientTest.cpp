// The network client and connector without a connection: the resume URL,
// which hosts count as this machine, the default user-agent tag, and how
// hand-overs reach the UI thread.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PhoneTestSupport.h"
#include "qrv_test/SocketlessStream.h"
#include "common/Processor.h"
#include "libws2sip/protocols/WebSocket.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"
#include "spc/Protocol.h"

namespace {

TEST(PhoneConnector, ResumeURLCarriesTheSessionPercentEncoded) {
  struct Case {
    const char* url;
    const char* sid;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:9/spm/", "1f2e", "k-_.~9", "ws://127.0.0.1:9/spm/?sid=1f2e&key=k-_.~9"},
      {"ws://127.0.0.1:9/spm/?v=2", "1f2e", "k", "ws://127.0.0.1:9/spm/?v=2&sid=1f2e&key=k"},
      {"ws://127.0.0.1:9/spm/", "a b&c", "k=/+%", "ws://127.0.0.1:9/spm/?sid=a%20b%26c&key=k%3D%2F%2B%25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Never started: this thread stands in for the processor's.
    ASIO::Processor processor("PHONE");
    {
      spc_test::RecordingClient client(processor);
      SPC::NetClient* nc = client.netClient();
      SPC::AClient::ConnectSettings settings;
      settings.url = c.url;
      nc->io_connect(settings);
      SPP::WelcomeCmd welcome;
      welcome.sid = c.sid;
      welcome.key = c.key;
      nc->connector().onWelcome(welcome);
      EXPECT_EQ(nc->connector().resumeURL(), c.expected);
    }
    // Closes and releases the client posted on its way out.
    for (int i = 0; i < 8 && processor.poll(true); ++i) {
    }
  }
}

TEST(PhoneConnector, LoopbackHostsAndTheUserAgentTag) {
  for (const char* host : {"127.0.0.1", "127.10.0.3", "localhost", "LocalHost", "::1", "[::1]"})
    EXPECT_TRUE(SPC::isLoopbackHost(host)) << host;
  for (const char* host : {"128.0.0.1", "127.0.0.1.example", "phone.quorvane.test", "", "10.0.0.1", "127.0.0.256"})
    EXPECT_FALSE(SPC::isLoopbackHost(host)) << host;
  EXPECT_EQ(SPC::defaultUserAgent(), "DodUZA 0.17.1 on LINUX");
}

// What the network side hands over while holding (one received frame) goes
// to the UI thread as one task, in order, once the outer hold ends; one that
// throws is logged and the others still run.
TEST(PhoneNetClient, HeldHandOversGoAsOneTaskInOrder) {
  qrv_test::ScopedCapture log;
  ASIO::Processor processor("PHONE");
  spc_test::RecordingClient client(processor);
  SPC::NetClient* nc = client.netClient();
  std::vector<std::string> ran;
  nc->holdHandOvers();
  nc->holdHandOvers();
  nc->postToClient([&](SPC::AClient&) { ran.push_back("a"); });
  nc->postToClient([](SPC::AClient&) { throw std::runtime_error("broken"); });
  nc->releaseHandOvers();
  nc->postToClient([&](SPC::AClient&) { ran.push_back("b"); });
  EXPECT_EQ(client.queued(), 0u);
  nc->releaseHandOvers();
  EXPECT_EQ(client.queued(), 1u);
  nc->postToClient([&](SPC::AClient&) { ran.push_back("c"); });
  EXPECT_EQ(client.queued(), 2u);
  // A hold with nothing handed over posts nothing.
  nc->holdHandOvers();
  nc->releaseHandOvers();
  EXPECT_EQ(client.queued(), 2u);
  ASSERT_TRUE(client.pumpUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  bool logged = false;
  for (const std::string& line : log->messages()) logged |= line.find("hand-over failed: broken") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A stream whose reads the test serves and whose writes it drops.
class FedStream : public qrv_test::SocketlessStream {
 public:
  FedStream(ASIO::EventLoop& loop, Protocols::IProtocol* p) : SocketlessStream(loop, "Fed", p) {}
  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_size = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override { buffer->release(); }
  void feed(const std::string& text) {
    ASSERT_TRUE(m_request && text.size() <= m_size);
    std::memcpy(m_request, text.data(), text.size());
    uint8_t* data = m_request;
    uint32_t size = static_cast<uint32_t>(text.size());
    m_request = nullptr;
    if (onData(data, size)) requestData(data, size);
  }

 private:
  uint8_t* m_request = nullptr;
  uint32_t m_size = 0;
};

class KeyedProtocol : public SPC::Protocol {
 public:
  using SPC::Protocol::Protocol;
  using SPC::Protocol::requestKey;
};

TEST(PhoneProtocol, AHandshakeThatCompletesAfterTheConnectionWasLetGoOnlyCloses) {
  ASIO::Processor processor("PHONE");
  {
    spc_test::RecordingClient client(processor);
    SPC::NetClient* nc = client.netClient();
    SPC::AClient::ConnectSettings settings;
    settings.url = "ws://127.0.0.1:9/spm/";
    nc->io_connect(settings);
    // The connection io_connect started is let go; this stream stands in.
    nc->connector().disconnect();
    auto* protocol = new KeyedProtocol(nc, "/spm/", "127.0.0.1:9");
    auto stream = std::make_shared<FedStream>(processor, protocol);
    stream->onConnected();
    protocol->forget();
    stream->feed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + Protocols::webSocketAccept(protocol->requestKey()) + "\r\n\r\n");
    for (int i = 0; i < 8 && processor.poll(true); ++i) {
    }
    EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
    EXPECT_FALSE(nc->connector().session().isConnected());
    ASSERT_TRUE(client.pumpUntil([] { return true; }));
    // Connecting and the upgrade sent; nothing after the handshake.
    EXPECT_EQ(client.states, (std::vector<SPC::AClient::State>{SPC::AClient::Connecting, SPC::AClient::Connected}));
  }
  for (int i = 0; i < 8 && processor.poll(true); ++i) {
  }
}

}  // namespace
