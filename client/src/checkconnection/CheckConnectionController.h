// The connection check.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace CheckConnection {

class CheckConnectionController : public std::enable_shared_from_this<CheckConnectionController> {
 public:
  CheckConnectionController();
  virtual ~CheckConnectionController();

  const std::string uiEventName = "check-connection-state-change";
};

}  // namespace CheckConnection
