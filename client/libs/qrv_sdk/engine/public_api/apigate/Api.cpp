#include "apigate/Api.h"

#include <mutex>
#include <utility>
#include <vector>

#include "common/Logger.h"
#include "common/Processor.h"
#include "common/SOM.h"

namespace tb {

namespace {

struct SdkState {
  std::mutex lock;
  bool everInitialized = false;
  bool initialized = false;
  std::unique_ptr<ASIO::Processor> worker;
  std::shared_ptr<boost::asio::io_context> external;
  std::vector<std::pair<std::string, std::function<void()>>> modules;
};

SdkState& state() {
  static SdkState s;
  return s;
}

}  // namespace

bool InitAPI(std::shared_ptr<boost::asio::io_context> ioService) {
  SdkState& s = state();
  {
    std::lock_guard guard(s.lock);
    if (s.everInitialized) {
      LOG_WRN("[SDK] InitAPI: the SDK has been initialised already");
      return false;
    }
    s.everInitialized = true;
    s.initialized = true;
    s.external = std::move(ioService);
  }
  Utils::SOM::instance().createAll();
  if (!s.external) {
    s.worker = std::make_unique<ASIO::Processor>("SDKIO");
    s.worker->start();
  }
  LOG_EVT("[SDK] InitAPI: initialised");
  return true;
}

void Release() {
  SdkState& s = state();
  std::vector<std::pair<std::string, std::function<void()>>> modules;
  {
    std::lock_guard guard(s.lock);
    if (!s.initialized) return;
    s.initialized = false;
    modules = s.modules;
  }
  for (auto& [name, onTerminate] : modules)
    if (onTerminate) onTerminate();
  Utils::SOM::instance().destroyAll();
  if (s.worker) {
    s.worker->stop(true);
    s.worker.reset();
  }
  s.external.reset();
  LOG_EVT("[SDK] Release: released");
}

bool isInitialized() {
  SdkState& s = state();
  std::lock_guard guard(s.lock);
  return s.initialized;
}

void registerModule(const std::string& name, std::function<void()> onTerminate) {
  SdkState& s = state();
  {
    std::lock_guard guard(s.lock);
    s.modules.emplace_back(name, std::move(onTerminate));
  }
  LOG_EVT("added sdk module - %s", name.c_str());
}

}  // namespace tb
