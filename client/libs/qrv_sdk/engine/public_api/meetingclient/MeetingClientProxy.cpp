#include "meetingclient/MeetingClientProxy.h"

#include "apigate/Api.h"
#include "common/Logger.h"
#include "meetingclient/DelegatesProvider.h"

namespace tb {

std::shared_ptr<DelegatesProvider> makeDelegatesProvider() {
  return std::make_shared<DelegatesProvider>();
}

std::shared_ptr<IDelegatesConfiguration> DelegatesProvider::create() { return std::make_shared<DelegatesProvider>(); }

}  // namespace tb

namespace tb::meeting {

namespace {

void notInitialized() {
  LOG_FLT("[SDK] MeetingClient is not initialized properly, use 'init' method first");
}

}  // namespace

std::shared_ptr<MeetingClient> MeetingClient::instance() {
  static const std::shared_ptr<MeetingClientProxy> client = [] {
    auto made = std::make_shared<MeetingClientProxy>();
    std::weak_ptr<MeetingClientProxy> weak = made;
    tb::registerModule("meeting_client", [weak] {
      if (auto c = weak.lock()) c->deinit();
    });
    return made;
  }();
  return client;
}

void MeetingConfigurationImpl::setApplicationVersion(const std::string& version) {
  std::lock_guard guard(lock_);
  version_ = version;
}
void MeetingConfigurationImpl::setApplicationName(const std::string& name) {
  std::lock_guard guard(lock_);
  name_ = name;
}
void MeetingConfigurationImpl::setPlatformName(const std::string& name) {
  std::lock_guard guard(lock_);
  platform_ = name;
}
void MeetingConfigurationImpl::setProxy(const std::string& proxy) {
  std::lock_guard guard(lock_);
  proxy_ = proxy;
}
std::string MeetingConfigurationImpl::applicationVersion() const {
  std::lock_guard guard(lock_);
  return version_;
}
std::string MeetingConfigurationImpl::applicationName() const {
  std::lock_guard guard(lock_);
  return name_;
}
std::string MeetingConfigurationImpl::platformName() const {
  std::lock_guard guard(lock_);
  return platform_;
}
std::string MeetingConfigurationImpl::proxy() const {
  std::lock_guard guard(lock_);
  return proxy_;
}

bool MeetingClientProxy::init(const MeetingClientParameters& params) {
  std::lock_guard guard(lock_);
  params_ = params;
  initialized_ = true;
  return true;
}

bool MeetingClientProxy::start() {
  std::lock_guard guard(lock_);
  if (!initialized_) {
    notInitialized();
    return false;
  }
  started_ = true;
  return true;
}

bool MeetingClientProxy::stop() {
  std::lock_guard guard(lock_);
  if (!initialized_) {
    notInitialized();
    return false;
  }
  session_.reset();
  started_ = false;
  return true;
}

bool MeetingClientProxy::deinit() {
  std::lock_guard guard(lock_);
  if (initialized_) stop();
  configuration_.reset();
  initialized_ = false;
  return true;
}

bool MeetingClientProxy::isStarted() {
  std::lock_guard guard(lock_);
  return initialized_ && started_;
}

std::shared_ptr<MeetingConfiguration> MeetingClientProxy::configuration() {
  std::lock_guard guard(lock_);
  if (!initialized_) {
    notInitialized();
    return {};
  }
  if (!configuration_) configuration_ = std::make_shared<MeetingConfigurationImpl>();
  return configuration_;
}

std::shared_ptr<MeetingSession> MeetingClientProxy::session() {
  std::lock_guard guard(lock_);
  if (!initialized_) {
    notInitialized();
    return {};
  }
  if (!session_) session_ = std::make_shared<MeetingSession>();
  return session_;
}

IDelegatesGetter* MeetingClientProxy::delegates() {
  std::lock_guard guard(lock_);
  return params_.delegates.get();
}

MeetingClientParameters MeetingClientProxy::parameters() const {
  std::lock_guard guard(lock_);
  return params_;
}

}  // namespace tb::meeting
