/*
 * Starts and releases the SDK through free functions over the process-wide SdkApp object. InitAPI
 * passes the caller's I/O service to that object and then calls init, which picks the event loop
 * from it. Release undoes this and sets g_released, which InitAPI checks from then on.
 * registerModule wraps a plain callback in a module object, so it is told of the release like the
 * others.
 */
#include "apigate/Api.h"

#include <memory>

#include "apigate/CPUInfo.h"
#include "apigate/SdkApp.h"
#include "apigate/SdkModule.h"
#include "common/Logger.h"
#include "common/SOM.h"

namespace tb {

namespace {

// Set by a successful Release and never cleared: the SDK starts once per
// process.
bool g_released = false;

class FunctionModule : public SdkModule {
 public:
  FunctionModule(std::string name, std::function<void()> onTerminate)
      : m_name(std::move(name)), m_onTerminate(std::move(onTerminate)) {}
  const char* name() const override { return m_name.c_str(); }
  void onSdkTerminate() override {
    if (m_onTerminate) m_onTerminate();
    SdkModule::onSdkTerminate();
  }
  void registerVersion(Utils::AppVersion&) override {}

 private:
  std::string m_name;
  std::function<void()> m_onTerminate;
};

}  // namespace

bool InitAPI(boost::asio::io_context* ioService) {
  LOG_EVT("[SDK][API] initializing...");
  // Tested before SdkApp::instance(), so a refused call does not make a new SDK object after a
  // release.
  if (g_released) {
    LOG_FLT("[SDK][API] Error: SDK API can be initialised once per process execution only");
    return false;
  }
  LOG_INF("[SDK] Launched on CPU Type: %s %s", CPUInfo::get().vendor.c_str(),
          CPUInfo::get().brand.c_str());
  SdkApp* app = SdkApp::instance();
  if (app->isInitialized()) return false;
  app->setIOService(ioService);
  bool ok = app->init();
  LOG_EVT("[SDK][API] initialization %s", ok ? "succeeded" : "failed");
  return ok;
}

bool Release() {
  LOG_EVT("[SDK][API] Releasing");
  SdkApp* app = SdkApp::instance();
  if (!app->isInitialized()) {
    LOG_WRN("[SDK] Error: was not initialised yet");
    return false;
  }
  // The order matters: modules are told to terminate while the library objects and the SDK's
  // worker still exist, and the worker stops only when the instance is destroyed.
  app->terminateModules();
  Utils::SOM::instance().destroyAll();
  SdkApp::destroyInstance();
  g_released = true;
  return true;
}

bool isInitialized() {
  // Asking must not make the SDK object (and its library objects) anew
  // after a release.
  SdkApp* app = SdkApp::existing();
  return app && app->isInitialized();
}

void registerModule(const std::string& name, std::function<void()> onTerminate) {
  auto module = std::make_shared<FunctionModule>(name, std::move(onTerminate));
  module->registerModule();
}

}  // namespace tb
