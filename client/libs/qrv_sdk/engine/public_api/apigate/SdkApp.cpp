/*
 * Keeps the module list and version record of the SdkApp object, and holds SdkModule's default
 * behaviour. registerModule gives the app a shared reference to the module, terminateModules
 * notifies the modules, and the destructor drops the references.
 */
#include "apigate/SdkApp.h"

#include <mutex>

#include "apigate/SdkModule.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "libws2sip/xfl/LibVersion.h"

namespace tb {

namespace {
const Utils::Version kLibApigateVersion(0, 0, 1);
}

SdkApp::SdkApp() {
  Utils::SOM::instance().createAll();
  m_version.setLibraryVersion("Lib Apigate", kLibApigateVersion);
  // The base library and the framing library under the VoIP and phone
  // channels.
  registerLibWs2sipVersion(m_version);
}

SdkApp::~SdkApp() {
  std::vector<std::shared_ptr<SdkModule>> modules;
  {
    std::unique_lock<std::shared_mutex> guard(m_modulesLock);
    // Swapped out under the lock but released after it, so a module's destructor may take
    // m_modulesLock without a deadlock.
    modules.swap(m_modules);
  }
  // Released front to back, before the worker stops (in the controller's
  // destructor).
  for (auto& module : modules) module.reset();
}

void SdkApp::addModule(const std::shared_ptr<SdkModule>& module) {
  std::unique_lock<std::shared_mutex> guard(m_modulesLock);
  m_modules.push_back(module);
  LOG_EVT("added sdk module - %s", module->name());
  // Writes m_version, so it stays under the exclusive lock; a registerVersion that called
  // getVersion or addModule would block on that lock.
  module->registerVersion(m_version);
}

void SdkApp::terminateModules() {
  std::shared_lock<std::shared_mutex> guard(m_modulesLock);
  for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
    std::shared_ptr<SdkModule> module = *it;
    LOG_INF("terminate sdk module - %s", module->name());
    module->onSdkTerminate();
  }
}

ModuleVersion SdkApp::getVersion() const {
  std::shared_lock<std::shared_mutex> guard(m_modulesLock);
  return m_version;
}

void SdkModule::onSdkTerminate() { LOG_INF("SdkModule::onSdkTerminate %p", static_cast<void*>(this)); }

void SdkModule::registerModule() { SdkApp::instance()->addModule(shared_from_this()); }

}  // namespace tb
