// The SDK's process-wide application object: the event loop, the module
// registry and the SDK's version record.
//
// Threads: instance() from any thread. The registry is guarded by
// m_modulesLock; the controller part is set up and torn down by the thread
// that starts and releases the SDK.
#pragma once

#include <memory>
#include <shared_mutex>
#include <vector>

#include "apigate/IOServiceController.h"
#include "apigate/Singleton.h"
#include "common/Version.h"

namespace tb {

class SdkModule;

// "TB_SDK" 0.8.4 with the libraries of the registered modules.
class ModuleVersion : public Utils::AppVersion {
 public:
  ModuleVersion() : Utils::AppVersion("TB_SDK", 0, 8, 4) {}
  explicit ModuleVersion(const Utils::AppVersion& other) : Utils::AppVersion(other) {}
};

class SdkApp : public Singleton<SdkApp>, public IOServiceController {
 public:
  SdkApp();
  ~SdkApp() override;

  void addModule(const std::shared_ptr<SdkModule>& module);
  // Last registered first; the list itself stays until destruction.
  void terminateModules();
  ModuleVersion getVersion() const;

 private:
  ModuleVersion m_version;                           // guarded by m_modulesLock
  std::vector<std::shared_ptr<SdkModule>> m_modules; // guarded by m_modulesLock
  mutable std::shared_mutex m_modulesLock;
};

}  // namespace tb
