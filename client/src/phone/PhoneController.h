// Softphone control; owns the worker "PHONE".
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "common/Processor.h"

namespace Controllers {
class UIHost;
}
namespace Phone {
class PhoneClient;
}

namespace Phone {

class PhoneController : public std::enable_shared_from_this<PhoneController> {
 public:
  PhoneController();
  void start(const std::shared_ptr<::Controllers::UIHost>& uiHost);
  void stop();
  void resetPhoneClient(bool create);
  std::shared_ptr<PhoneClient> phoneClient() const;

  boost::signals2::signal<void(bool)> phoneEnabledChanged;
  boost::signals2::signal<void(bool)> phoneReadyChanged;

 private:
  ASIO::Processor worker_{"PHONE"};
  std::shared_ptr<PhoneClient> phoneClient_;
};

}  // namespace Phone
