// The SDK's network-inspector client and the controller that hands the
// engine's reports to the application's delegate, on the VoIP service's test
// loop with a recorder in place of the SIP engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "meetingclient/NetworkInspectorClient.h"
#include "meetingclient/src/NetworkInspectorController.h"
#include "voip/vie/VoIPException.h"

namespace {

// Flattens each report into one text line, so a single vector comparison checks count, order and
// arguments together. Flags pass through std::to_string and read as 0 or 1.
class RecordingDelegate : public tb::INetworkInspectorNotificationsDelegate {
 public:
  void onInspectorEvent(int32_t a, int32_t b) override { heard.push_back("event " + std::to_string(a) + " " + std::to_string(b)); }
  void onBandwidthTestResult(const std::string& url, bool finished, int32_t type, bool success,
                             uint32_t value) override {
    heard.push_back("bandwidth " + url + " " + std::to_string(finished) + " " + std::to_string(type) + " " +
                    std::to_string(success) + " " + std::to_string(value));
  }
  void onVoIPServicesTestResult(const std::string& url, bool finished, int32_t step, bool success,
                                const std::string& endpoint, bool viaGateway) override {
    heard.push_back("services " + url + " " + std::to_string(finished) + " " + std::to_string(step) + " " +
                    std::to_string(success) + " " + endpoint + " " + std::to_string(viaGateway));
  }
  std::vector<std::string> heard;
};

class NetworkInspectorClientTest : public gn::fakes::MediaTest {
 protected:
  // The client is reset and released before the pump, so work it may have left on the loop can run
  // while the base fixture still stands. The base TearDown therefore comes last.
  void TearDown() override {
    inspector->reset();
    inspector.reset();
    pump();
    MediaTest::TearDown();
  }
  gn::fakes::NoticeRecorder sip;
  std::shared_ptr<tb::NetworkInspectorClient> inspector = std::make_shared<tb::NetworkInspectorClient>();
};

TEST_F(NetworkInspectorClientTest, OneControllerServesEveryTestAndPassesReportsToTheCurrentDelegate) {
  // The delegates are stack objects handed over as raw pointers and die before TearDown runs, so
  // the test clears the delegate before it returns.
  RecordingDelegate first, second;
  inspector->setDelegate(&first);
  inspector->testVoIPServices("ws://127.0.0.1:9/");
  // Taken after the first test call and held, so the second call can be shown to reuse this
  // controller.
  auto controller = inspector->controller();
  ASSERT_TRUE(controller);
  inspector->testBandwidth("ws://127.0.0.1:9/", 0);
  EXPECT_EQ(inspector->controller(), controller);
  // Each test is a call of its own to the echo number.
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 2u);
  for (const auto& n : notices) {
    EXPECT_EQ(n.kind(), gn::Notice::StartCall);
    EXPECT_NE(n.get("info").find("\"ToNumber\":\"899\""), std::string::npos);
  }
  EXPECT_NE(notices[0].session(), notices[1].session());

  // From here the test calls the controller directly, in place of the engine. The delegate changes
  // between reports, so the one with value 40 belongs to the first recorder and the next three to
  // the second.
  controller->onBandwidthTestResult("u", false, 1, true, 40);
  inspector->setDelegate(&second);
  controller->onBandwidthTestResult("u", true, 2, false, 0);
  controller->onVoIPServicesTestResult("u", true, 3, true, "127.0.0.1:4000", false);
  controller->onInspectorEvent(5, 6);
  EXPECT_EQ(first.heard, std::vector<std::string>{"bandwidth u 0 1 1 40"});
  EXPECT_EQ(second.heard, (std::vector<std::string>{"bandwidth u 1 2 0 0", "services u 1 3 1 127.0.0.1:4000 0",
                                                    "event 5 6"}));
  // Without a delegate the reports go nowhere.
  inspector->setDelegate(nullptr);
  // The count stays at 3, so this fourth report did not reach the delegate that was set before.
  controller->onBandwidthTestResult("u", true, 4, true, 1);
  EXPECT_EQ(second.heard.size(), 3u);
}

TEST_F(NetworkInspectorClientTest, TheEnginesRefusalReachesTheCallerAndResetEndsTheClient) {
  RecordingDelegate delegate;
  inspector->setDelegate(&delegate);
  // With the service stopped, the request has to end in an exception. ADD_FAILURE marks the case
  // where it returns normally.
  gn::VoIPService::instance().stop();
  try {
    inspector->testBandwidth("ws://127.0.0.1:9/", 0);
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "VoIPService isn't running");
  }
  EXPECT_TRUE(delegate.heard.empty());
  // Reset drops both the delegate and the controller, and a later test request throws
  // std::logic_error. TearDown resets this same client again, so a repeated reset must be
  // harmless.
  inspector->reset();
  EXPECT_EQ(inspector->getDelegate(), nullptr);
  EXPECT_FALSE(inspector->controller());
  EXPECT_THROW(inspector->testVoIPServices("ws://127.0.0.1:9/"), std::logic_error);
}

}  // namespace
