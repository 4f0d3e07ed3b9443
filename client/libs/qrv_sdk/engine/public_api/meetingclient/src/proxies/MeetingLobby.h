// The lobby between the public meeting client and the engines: it starts and
// stops the VoIP service and the desktop capture thread, and holds the one
// meeting session object through which every session operation runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apigate/IOServiceController.h"

namespace Utils {
class AppVersion;
}

namespace tb {

class IDelegatesGetter;
class MeetingClientSession;

class MeetingLobby : public IOServiceProvider {
 public:
  ~MeetingLobby() override = default;
  virtual bool start(IDelegatesGetter* delegates) = 0;
  virtual bool stop() = 0;
  virtual bool isStarted() = 0;
  virtual bool isStopped() = 0;
  virtual std::string getProxy() = 0;
  virtual void setApplicationVersion(const std::string& version) = 0;
  virtual void setVersionInfo(const Utils::AppVersion& version) = 0;
  virtual void setApplicationName(const std::string& name) = 0;
  virtual void setPlatformName(const std::string& name) = 0;
  virtual void setExtendedLogging(bool extended) = 0;
  virtual void setResourcesPath(const std::string& path) = 0;
  virtual void setNoiseModelsFolder(const std::string& folder) = 0;
  virtual void setSoundsFolder(const std::string& folder) = 0;
  // Accepted and ignored (the configuration forwards two settings the VoIP
  // service no longer has).
  virtual void setUnused1(int32_t) {}
  virtual void setUnused2(int32_t) {}
  virtual void setProxy(const std::string& proxy) = 0;
  virtual void setAudioCodecMode(int32_t mode) = 0;
  virtual int32_t getAudioCodecMode() = 0;
  // Empty before the first successful start and after stop.
  virtual std::weak_ptr<MeetingClientSession> getSession() = 0;
};

}  // namespace tb
