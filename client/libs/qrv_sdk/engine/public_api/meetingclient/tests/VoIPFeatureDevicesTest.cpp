// The audio feature's device lists come from the meeting client's
// configuration, also before a meeting session exists.
#include <gtest/gtest.h>

#include <memory>

#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/proxies/MeetingClientProxy.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

// The SDK's worker runs for the whole binary (see MeetingLobbyTest.cpp).

namespace vo_ip_feature_devices_test {

TEST(VoIPFeatureDevicesTest, ListsAnswerThroughTheConfigurationAndAnIndexAtTheCountIsAFault) {
  tb::meeting::MeetingClientProxy client;
  ASSERT_TRUE(client.init({}));
  ASSERT_TRUE(client.start());
  auto session = std::dynamic_pointer_cast<tb::meeting::MeetingSessionProxy>(client.session());
  ASSERT_TRUE(session);
  auto* voip = session->voipFeature();
  auto configuration = client.configuration();
  ASSERT_EQ(voip->configuration(), configuration.get());

  EXPECT_EQ(voip->getDefaultPlayoutDevice(), configuration->getDefaultPlayoutDevice());
  EXPECT_EQ(voip->getDefaultRecordDevice(), configuration->getDefaultRecordDevice());
  const int32_t playout = voip->getPlayoutDevicesCount();
  const int32_t record = voip->getRecordDevicesCount();
  EXPECT_EQ(playout, static_cast<int32_t>(configuration->getPlayoutDevicesCount()));
  EXPECT_EQ(record, static_cast<int32_t>(configuration->getRecordDevicesCount()));
  for (int32_t i = 0; i < playout; ++i)
    EXPECT_EQ(voip->getPlayoutDeviceAtIndex(static_cast<uint32_t>(i)), configuration->getPlayoutDeviceAtIndex(i));

  qrv_test::ScopedCapture log;
  LOG_INF("devices test marker");  // the logger folds repeated lines
  EXPECT_EQ(voip->getPlayoutDeviceAtIndex(static_cast<uint32_t>(playout)), gn::VoE::Device());
  EXPECT_EQ(voip->getRecordDeviceAtIndex(static_cast<uint32_t>(record)), gn::VoE::Device());
  int faults = 0;
  for (const auto& m : log->messages()) {
    EXPECT_EQ(m.rfind("[SDK][API][VoIP]", 0), std::string::npos) << m;  // this route writes no info line
    faults += m.rfind("MeetingConfigurationImpl::getPlayoutDeviceAtIndex(size_t idx) error=", 0) == 0;
    faults += m.rfind("MeetingConfigurationImpl::getRecordDeviceAtIndex(size_t idx) error=", 0) == 0;
  }
  EXPECT_EQ(faults, 2);
  EXPECT_TRUE(client.deinit());
}

}  // namespace vo_ip_feature_devices_test
