// The session proxy over a live session object on the SDK worker.
#include <gtest/gtest.h>

#include <algorithm>

#include "qrv_test/LogCapture.h"
#include "SessionFixture.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace session_proxy_live_test {

class SessionProxyLiveTest : public qrv_test::SessionFixture {};

TEST_F(SessionProxyLiveTest, ASecondCallClosesTheFirstAndHangsUpThroughTheAdvancedCallFeature) {
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  ASSERT_NE(proxy.advancedCallFeature(), nullptr);  // its close hook hangs the calls up
  EXPECT_TRUE(proxy.start(qrv_test::validParameters()));

  qrv_test::ScopedCapture capture;
  auto second = proxy.startCall(qrv_test::validParameters());
  EXPECT_GE(second.value, 0);
  auto lines = capture->messages();
  auto close = std::find(lines.begin(), lines.end(), "[SDK][API][Session] close ");
  ASSERT_NE(close, lines.end());
  // The previous session is closed inside the new startCall, after its line.
  auto start = std::find_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("[SDK][API][Session] startCall ", 0) == 0; });
  EXPECT_LT(start, close);
  EXPECT_TRUE(proxy.close());
}

}  // namespace session_proxy_live_test
