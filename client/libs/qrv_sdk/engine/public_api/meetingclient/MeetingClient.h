// The meeting client: the application's one entry into meetings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tb {
class IDelegatesConfiguration;
class IDelegatesGetter;
}  // namespace tb

namespace tb::meeting {

// What the application passes to init.
struct MeetingClientParameters {
  std::shared_ptr<IDelegatesConfiguration> delegates;
  // The VoIP engine's resources (sound files, noise-suppression models).
  std::string resourcesPath;
  std::string noiseModelsFolder;
  // Empty means resourcesPath itself.
  std::string soundsFolder;
  bool extendedLogging = false;
  int32_t audioCodecMode = 1;
};

// Client-wide settings of the VoIP service.
class MeetingConfiguration {
 public:
  virtual ~MeetingConfiguration() = default;
  virtual void setApplicationVersion(const std::string& version) = 0;
  virtual void setApplicationName(const std::string& name) = 0;
  virtual void setPlatformName(const std::string& name) = 0;
  virtual void setProxy(const std::string& proxy) = 0;
};

// The meeting session; its operations come with the meeting client SDK.
class MeetingSession {
 public:
  virtual ~MeetingSession() = default;
};

// Operations made before init are refused with the FLT line "[SDK]
// MeetingClient is not initialized properly, use 'init' method first" and
// answer a neutral value.
//
// Thread: init, start, stop and configuration on the UI thread; the
// references it hands out may be used on any thread.
class MeetingClient {
 public:
  // The process-wide client, made (and registered with the SDK) on first use.
  static std::shared_ptr<MeetingClient> instance();

  virtual ~MeetingClient() = default;
  virtual bool init(const MeetingClientParameters& params) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool deinit() = 0;
  virtual bool isStarted() = 0;
  virtual std::shared_ptr<MeetingConfiguration> configuration() = 0;
  virtual std::shared_ptr<MeetingSession> session() = 0;
  virtual IDelegatesGetter* delegates() = 0;
};

}  // namespace tb::meeting
