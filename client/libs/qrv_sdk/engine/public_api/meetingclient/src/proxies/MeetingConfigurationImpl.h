// The meeting client's configuration: the setters forward to the lobby, the
// device queries reach the voice engine through the lobby's session object.
// It keeps nothing of its own.
//
// Thread: the application's thread (the UI thread); no locks of its own.
// Ownership: the lobby belongs to the meeting client and is only watched
// here: once the client's deinit has destroyed it, the setters do nothing
// and the queries answer their neutral values.
#pragma once

#include <memory>

#include "meetingclient/MeetingClient.h"

namespace tb::meeting {

class MeetingConfigurationImpl : public MeetingConfiguration {
 public:
  explicit MeetingConfigurationImpl(std::weak_ptr<MeetingLobby> lobby);

  void setApplicationVersion(const std::string& version) override;
  void setVersionInfo(const Utils::AppVersion& version) override;
  void setApplicationName(const std::string& name) override;
  void setPlatformName(const std::string& name) override;
  void setReservedOption1(int32_t value) override;
  void setReservedOption2(int32_t value) override;
  void setProxy(const std::string& proxy) override;
  // -1 without a started client.
  int32_t getDefaultPlayoutDevice() override;
  size_t getPlayoutDevicesCount() override;
  gn::VoE::Device getPlayoutDeviceAtIndex(size_t idx) override;
  int32_t getDefaultRecordDevice() override;
  size_t getRecordDevicesCount() override;
  gn::VoE::Device getRecordDeviceAtIndex(size_t idx) override;

 private:
  const std::weak_ptr<MeetingLobby> m_lobby;
};

}  // namespace tb::meeting
