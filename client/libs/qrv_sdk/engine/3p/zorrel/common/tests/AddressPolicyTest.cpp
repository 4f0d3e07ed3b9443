// The address policy of loads whose URL came from outside: which addresses
// count as internal, and a loader that refuses them before it connects (the
// test's listener sees no connection), on the first request, after a
// redirect and behind a proxy, while the client's own endpoints stay
// reachable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoaderTestSupport.h"
#include "ScriptedServer.h"
#include "TinyProxy.h"
#include "common/AddressPolicy.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"

namespace address_policy_test {

using ASIO::AddressPolicy;
using qrv_test::Peer;
using qrv_test::ScriptedServer;
using qrv_test::TestLoader;

TEST(AddressPolicy, InternalAddressesAndTheirMappedForms) {
  struct Case {
    const char* address;
    bool internal;
  };
  const Case cases[] = {
      {"127.0.0.1", true},      {"127.255.1.2", true},       {"10.1.2.3", true},
      {"172.16.0.1", true},     {"172.31.255.255", true},    {"172.32.0.1", false},
      {"192.168.1.1", true},    {"169.254.169.254", true},   {"100.64.0.1", true},
      {"100.127.255.255", true}, {"100.128.0.1", false},     {"0.0.0.0", true},
      {"224.0.0.1", true},      {"255.255.255.255", true},   {"8.8.8.8", false},
      {"93.184.216.34", false}, {"::1", true},               {"::", true},
      {"fe80::1", true},        {"fc00::1", true},           {"fd12:3456::1", true},
      {"ff02::1", true},        {"::ffff:127.0.0.1", true},  {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false}, {"2001:db8::1", false},     {"[::1]", true},
      {"not an address", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddressPolicy::isInternal(c.address), c.internal) << c.address;
}

TEST(AddressPolicy, ConfiguredEndpointsStayReachableOnTheirPortOnly) {
  AddressPolicy policy;
  policy.allowEndpoint("http://127.0.0.1:8080/api");
  policy.allowEndpoint("https://localhost:8443");
  policy.allowEndpoint("not a url");
  EXPECT_TRUE(policy.permits("127.0.0.1", 8080));
  EXPECT_TRUE(policy.permits("::ffff:127.0.0.1", 8080)) << "the mapped form of an allowed endpoint";
  EXPECT_FALSE(policy.permits("127.0.0.1", 8081));
  EXPECT_TRUE(policy.permits("::1", 8443));
  EXPECT_TRUE(policy.permits("127.0.0.1", 8443));
  EXPECT_FALSE(policy.permits("10.0.0.1", 8080));
  EXPECT_TRUE(policy.permits("8.8.8.8", 80));
}

class PolicyLoad : public ::testing::Test {
 protected:
  std::shared_ptr<AddressPolicy> policy = std::make_shared<AddressPolicy>();
  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::EVT};
  ASIO::EventLoop loop;

  TestLoader* load(const std::string& url) {
    auto* l = new TestLoader(loop);
    holders.push_back(RefObj::Ptr::adopt(l));
    l->setAddressPolicy(policy);
    qrv_test::load(loop, l, url);
    return l;
  }
  bool refusedLine(const std::string& host) {
    for (const std::string& m : log->messages())
      if (m.find("refuse address") != std::string::npos && m.find("of host [" + host + "]") != std::string::npos)
        return true;
    return false;
  }
  std::vector<RefObj::Ptr> holders;
};

qrv_test::ScriptedServer::Script policyOkReply() {
  return [](Peer& peer) {
    peer.readRequest();
    peer.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    peer.waitClosed();
  };
}

TEST_F(PolicyLoad, LoopbackSpellingsAreRefusedBeforeAnyConnection) {
  ScriptedServer listener({policyOkReply()});
  const std::string port = std::to_string(listener.port());
  for (const char* host : {"127.0.0.1", "127.1", "0x7f000001", "[::1]", "[::ffff:127.0.0.1]", "localhost"}) {
    SCOPED_TRACE(host);
    TestLoader* l = load(std::string("http://") + host + ":" + port + "/page");
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_TRUE(refusedLine(host));
  }
  EXPECT_EQ(listener.connections(), 0);
}

TEST_F(PolicyLoad, APrivateAddressIsRefusedWithoutAConnectAttempt) {
  ASSERT_FALSE(policy->permits("10.1.2.3", 80));
  TestLoader* l = load("http://10.1.2.3/page");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_TRUE(refusedLine("10.1.2.3"));
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find("tryConnect"), std::string::npos) << m;
}

TEST_F(PolicyLoad, AConfiguredEndpointLoadsAndItsRedirectToAnotherLoopbackPortIsRefused) {
  ScriptedServer other({policyOkReply()});
  ScriptedServer configured({[&](Peer& peer) {
                               peer.readRequest();
                               peer.send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                                         std::to_string(other.port()) + "/x\r\nContent-Length: 0\r\n\r\n");
                               peer.waitClosed();
                             },
                             policyOkReply()});
  policy->allowEndpoint(configured.base());
  TestLoader* l = load(configured.base() + "/redirects");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_TRUE(refusedLine("127.0.0.1"));
  EXPECT_EQ(other.connections(), 0);
  TestLoader* direct = load(configured.base() + "/ok");
  EXPECT_EQ(direct->getState(), 102u) << direct->failText;
  EXPECT_EQ(direct->body(), "ok");
}

TEST_F(PolicyLoad, BehindAProxyTheTargetIsCheckedBeforeTheRequest) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  ScriptedServer origin({policyOkReply()});
  auto* l = new TestLoader(loop);
  holders.push_back(RefObj::Ptr::adopt(l));
  l->setAddressPolicy(policy);
  l->setProxy("127.0.0.1:" + std::to_string(proxy.port()));
  qrv_test::load(loop, l, origin.base() + "/via/proxy");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_TRUE(refusedLine("127.0.0.1"));
  EXPECT_EQ(origin.connections(), 0);

  policy->allowEndpoint(origin.base());
  auto* allowed = new TestLoader(loop);
  holders.push_back(RefObj::Ptr::adopt(allowed));
  allowed->setAddressPolicy(policy);
  allowed->setProxy("127.0.0.1:" + std::to_string(proxy.port()));
  qrv_test::load(loop, allowed, origin.base() + "/via/proxy");
  EXPECT_EQ(allowed->getState(), 102u) << allowed->failText;
  EXPECT_EQ(allowed->body(), "ok");
}

}  // namespace address_policy_test
