// The process-wide meeting client. Until the meeting stack is built it keeps
// the state the application can observe (initialised, started, the delegate
// set, the configuration values) and nothing more.
#pragma once

#include <mutex>

#include "meetingclient/MeetingClient.h"

namespace tb::meeting {

class MeetingConfigurationImpl : public MeetingConfiguration {
 public:
  void setApplicationVersion(const std::string& version) override;
  void setApplicationName(const std::string& name) override;
  void setPlatformName(const std::string& name) override;
  void setProxy(const std::string& proxy) override;

  std::string applicationVersion() const;
  std::string applicationName() const;
  std::string platformName() const;
  std::string proxy() const;

 private:
  mutable std::mutex lock_;
  std::string version_, name_, platform_, proxy_;
};

// Thread: see MeetingClient; lock_ guards every field.
class MeetingClientProxy : public MeetingClient {
 public:
  bool init(const MeetingClientParameters& params) override;
  bool start() override;
  bool stop() override;
  bool deinit() override;
  bool isStarted() override;
  std::shared_ptr<MeetingConfiguration> configuration() override;
  std::shared_ptr<MeetingSession> session() override;
  IDelegatesGetter* delegates() override;

  // The record given to the last init.
  MeetingClientParameters parameters() const;

 private:
  mutable std::recursive_mutex lock_;
  bool initialized_ = false;
  bool started_ = false;
  MeetingClientParameters params_;
  std::shared_ptr<MeetingConfigurationImpl> configuration_;
  std::shared_ptr<MeetingSession> session_;
};

}  // namespace tb::meeting
