// The network client and connector without a connection: the resume URL,
// which hosts count as this machine, and the default user-agent tag.
#include <gtest/gtest.h>

#include "PhoneTestSupport.h"
#include "common/Processor.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"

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

}  // namespace
