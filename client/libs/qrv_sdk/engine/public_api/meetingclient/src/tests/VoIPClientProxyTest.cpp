#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"

namespace vo_ip_client_proxy_test {

class RecordingDelegate : public tb::VoIPClientDelegate {
 public:
  void onTransportCallStarted(int32_t c) override { calls.push_back("started(" + std::to_string(c) + ")"); }
  void onTransportCallStateChanged(int32_t s) override { calls.push_back("state(" + std::to_string(s) + ")"); }
  void onTransportRetainedCallStateChanged(int32_t id, int32_t s) override {
    calls.push_back("retained(" + std::to_string(id) + "," + std::to_string(s) + ")");
  }
  void onTransportMediaStateChanged(int32_t m, int32_t s) override {
    calls.push_back("media(" + std::to_string(m) + "," + std::to_string(s) + ")");
  }
  void onTransportMediaBroadcastChanged(uint32_t m, uint32_t e, uint32_t p) override {
    calls.push_back("broadcast(" + std::to_string(m) + "," + std::to_string(e) + "," + std::to_string(p) + ")");
  }
  void onRTNotification(const gn::RTMessage* m) override { calls.push_back("rt(" + m->text + ")"); }
  std::vector<std::string> calls;
};

class ProxyTest : public qrv_test::MeetingFixture {};

TEST_F(ProxyTest, ForwardsBothSidesUnchangedAndNothingOnceDetached) {
  RecordingDelegate target;
  auto proxy = std::make_shared<tb::VoIPClientProxy>(&target);
  gn::VoIPClient& asClient = *proxy;
  tb::VoIPClientDelegate& asDelegate = *proxy;
  gn::RTMessage message{"NOTIFY-A 1", {}};
  asClient.onTransportCallStarted(1);
  asClient.onTransportCallStateChanged(4);
  asClient.onTransportRetainedCallStateChanged(3, 7);
  asClient.onTransportMediaStateChanged(2, 4);
  asClient.onRTNotification(&message);
  asClient.onTransportMediaBroadcastChanged(2, 1, 0);
  asDelegate.onTransportMediaBroadcastChanged(2, 0, 1);
  asClient.onTransportChatSent(1);  // not forwarded
  EXPECT_EQ(target.calls, (std::vector<std::string>{"started(1)", "state(4)", "retained(3,7)", "media(2,4)",
                                                    "rt(NOTIFY-A 1)", "broadcast(2,1,0)", "broadcast(2,0,1)"}));
  proxy->detach();
  asClient.onTransportCallStateChanged(7);
  EXPECT_EQ(target.calls.size(), 7u);

  qrv_test::ScopedCapture log;
  void* address = static_cast<tb::VoIPClientDelegate*>(proxy.get());
  proxy.reset();
  char proxyLine[96], delegateLine[96];
  snprintf(proxyLine, sizeof proxyLine, "VoIPClientProxy::~VoIPClientProxy - %p", address);
  snprintf(delegateLine, sizeof delegateLine, "VoIPClientDelegate::~VoIPClientDelegate - %p", address);
  auto messages = log->messages();
  auto p = std::find(messages.begin(), messages.end(), proxyLine);
  auto d = std::find(messages.begin(), messages.end(), delegateLine);
  ASSERT_NE(p, messages.end());
  ASSERT_NE(d, messages.end());
  EXPECT_LT(p, d);
}

}  // namespace vo_ip_client_proxy_test
