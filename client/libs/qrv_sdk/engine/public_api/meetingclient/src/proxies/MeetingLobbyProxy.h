// The meeting lobby's one implementation.
//
// Thread: called from the application's thread (the UI thread); every job that
// touches the VoIP service runs on the SDK's I/O service in posting order,
// except the audio codec mode and the version set at start, which the caller
// writes directly (the client posts its setters only after start returned).
// start and stop block their caller for at most the wait limit each.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "capture/DesktopCaptureThread.h"
#include "meetingclient/src/proxies/MeetingLobby.h"

namespace tb {

class MeetingLobbyProxy : public MeetingLobby {
 public:
  // What a lobby waits for and runs; the product keeps the defaults, tests
  // shorten the wait and replace the VoIP service's start and stop.
  struct Options {
    std::chrono::seconds waitTimeout{180};
    // Run on the I/O service in place of the VoIP service's start (stop).
    std::function<void()> startVoIP;
    std::function<void()> stopVoIP;
  };

  MeetingLobbyProxy();
  explicit MeetingLobbyProxy(Options options);
  ~MeetingLobbyProxy() override;

  boost::asio::io_context* getIOService() override;
  bool start(IDelegatesGetter* delegates) override;
  bool stop() override;
  bool isStarted() override { return m_started.load(); }
  bool isStopped() override { return !m_started.load(); }
  // Inline on the I/O service's own thread; elsewhere waits for the job at
  // most the wait limit (empty text when it did not come).
  std::string getProxy() override;
  void setApplicationVersion(const std::string& version) override;
  void setVersionInfo(const Utils::AppVersion& version) override;
  void setApplicationName(const std::string& name) override;
  void setPlatformName(const std::string& name) override;
  void setExtendedLogging(bool extended) override;
  bool extendedLogging() const { return m_extendedLogging.load(); }
  void setResourcesPath(const std::string& path) override { m_resourcesPath = path; }
  void setNoiseModelsFolder(const std::string& folder) override { m_noiseModelsFolder = folder; }
  void setSoundsFolder(const std::string& folder) override { m_soundsFolder = folder; }
  void setProxy(const std::string& proxy) override;
  void setAudioCodecMode(int32_t mode) override;
  int32_t getAudioCodecMode() override;
  std::weak_ptr<MeetingClientSession> getSession() override { return m_session; }

  // The excluded cameras handed to the VoIP service at each start.
  static const char* const kExcludedCamera;

 private:
  bool startVoIPService();
  bool stopVoIPService();
  bool createSession(IDelegatesGetter* delegates);
  void post(std::function<void()> job);

  Options m_options;
  std::atomic<bool> m_started{false};
  std::shared_ptr<MeetingClientSession> m_session;
  std::string m_resourcesPath;
  std::string m_noiseModelsFolder;
  std::string m_soundsFolder;
  std::atomic<bool> m_extendedLogging{false};
  // A counted reference: a thread made by another component stays alive
  // while the lobby uses it.
  GNDesktopCaptureThread::Ref m_captureThread;
  bool m_ownsCaptureThread = false;
};

}  // namespace tb
