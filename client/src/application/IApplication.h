// The application object's interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Version.h"

class SILConfig;
namespace tb::capture {
using SILConfig = ::SILConfig;
}

namespace Application {

class IApplication {
 public:
  virtual ~IApplication() = default;
  virtual bool isPrimaryInstance() = 0;
  virtual void init() = 0;
  virtual void finalize() = 0;
  // flag is false only for the tray menu's exit; it only reaches the end
  // request of a running meeting.
  virtual void close(bool flag, bool restart) = 0;
  virtual bool isClosing() const = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual void setProxy(const std::string& proxy) = 0;
  virtual void setCaptureMethod(const std::string& method) = 0;
  virtual tb::capture::SILConfig* getSharedItemsConfig(bool current, int monitor) = 0;
  virtual Utils::Version getVersion() const = 0;
  virtual std::vector<std::string> getCommandLine() const = 0;
  // Nothing calls it; it answers an empty pointer.
  virtual std::shared_ptr<void> reserved() const = 0;

  // The value of the last "--sbc" option parsed; the conference entry uses it
  // in place of asking the web service. UI thread.
  std::string sbc;
};

}  // namespace Application
