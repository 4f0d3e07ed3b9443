// The VoIP library as a whole: configured by the SDK, started once before
// any call on the SDK's loop, which then carries every notification of the
// layer, and stopped at the end.
//
// Threads: start and stop run on the thread of the loop given to start and
// pump that loop until the SIP engine reports; the SIP engine's reports come
// from its own thread and are posted to the loop. instance does no locking:
// the service is made on the SDK thread before other VoIP activity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/TCPAcceptor.h"
#include "common/Version.h"
#include "voip/src/ResourcesManager.h"
#include "voip/voe/VoEEngine.h"

namespace ASIO {
class EventLoop;
}

namespace gn {

class VoIPService : public ASIO::IConnectionFactory {
 public:
  enum State : int32_t { kStopped = 0, kRunning = 1, kIdle = 2 };

  static VoIPService& instance();
  static void destroyInstance();
  static bool isRunning();

  ~VoIPService() override;

  // Throws VoIPException "Failed to start SIP engine" when the SIP engine
  // stops before it starts.
  void start(ASIO::EventLoop& loop, const char* resourcesPath);
  void stop();

  ASIO::EventLoop* loop() const { return m_loop; }
  int32_t state() const { return m_state; }

  void setName(const std::string& name) { m_name = name; }
  void setApplicationName(const std::string& name) { setName(name); }
  const std::string& name() const { return m_name; }
  void setVersionText(const std::string& version) { m_versionText = version; }
  const std::string& versionText() const { return m_versionText; }
  const std::string& platform() const { return m_platform; }
  void setPlatformName(const std::string& name) { m_platform = name; }
  void setProxy(const std::string& proxy) { m_proxy = proxy; }
  const std::string& proxy() const { return m_proxy; }
  const std::string& getProxy() const { return m_proxy; }
  void setProxyEnabled(bool enabled) { m_proxyEnabled = enabled; }
  bool isProxyEnabled() const { return m_proxyEnabled; }
  bool directConnectionsAllowed() const { return m_directConnectionsAllowed; }
  void setDirectConnectionsAllowed(bool allowed) { m_directConnectionsAllowed = allowed; }
  void setAudioCodecOption(int32_t option) { m_audioCodecOption = option; }
  void setAudioCodecMode(int32_t option) { setAudioCodecOption(option); }
  int32_t audioCodecOption() const { return m_audioCodecOption; }
  void setExcludedCaptureDevices(const std::vector<std::string>& names) { m_excluded = names; }
  void setExcludedCameras(const std::vector<std::string>& names) { setExcludedCaptureDevices(names); }
  ResourcesManager& resources() { return m_resources; }
  // The folders as the voice engine reads them.
  MediaResources mediaResources() const { return m_resources.media(); }
  Utils::Version version() const;

  // Pass-throughs to the voice engine; neutral values without one.
  std::vector<VoE::AudioCodec> audioCodecs() const;
  int32_t playoutDeviceIndex() const;
  int32_t recordDeviceIndex() const;
  void setVoiceEngineActivated(bool activated);

  // Debug console connections.
  std::shared_ptr<ASIO::Connection> createConnection(uint32_t kind) override;
  uint16_t debugPort() const { return m_debugPort; }

  // From the SIP engine's thread.
  void notifySIPEngineStarted();
  void notifySIPEngineStopped();

 private:
  VoIPService();
  void onSIPEngineStarted();
  void onSIPEngineStopped();
  // One handler of the loop; a handler's exception is logged.
  void runOne();
  void openDebugPort();

  std::string m_name = "VoIP";
  std::string m_versionText;
  std::string m_platform = "Linux";
  ASIO::EventLoop* m_loop = nullptr;
  std::string m_proxy;
  bool m_proxyEnabled = true;
  bool m_directConnectionsAllowed = true;
  ResourcesManager m_resources;
  std::shared_ptr<ASIO::TCPAcceptor> m_debugAcceptor;
  uint16_t m_debugPort = 0;
  std::vector<std::string> m_excluded;
  int32_t m_state = kIdle;  // written on the loop's thread only
  bool m_running = false;
  int32_t m_audioCodecOption = 1;
};

}  // namespace gn
