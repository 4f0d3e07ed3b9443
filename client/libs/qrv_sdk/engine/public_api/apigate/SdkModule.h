// A module of the SDK (meeting client, screen capture, web-service proxy,
// video processing): registered once on first use, told when the SDK is
// released. Always owned through a shared pointer.
#pragma once

#include <memory>

namespace Utils {
class AppVersion;
}

namespace tb {

class SdkModule : public std::enable_shared_from_this<SdkModule> {
 public:
  virtual ~SdkModule() = default;

  virtual const char* name() const = 0;
  // Runs on the thread that releases the SDK, with the registry locked: a
  // module must not register another one from here.
  virtual void onSdkTerminate();
  // Adds the module's library entries to the SDK's version record.
  virtual void registerVersion(Utils::AppVersion& version) = 0;

  // Registers the module with the SDK; throws std::bad_weak_ptr when no
  // shared pointer owns it yet.
  void registerModule();
};

}  // namespace tb
