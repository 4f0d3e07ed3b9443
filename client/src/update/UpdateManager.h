// The update manager; owns the worker "UPDATE".
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "common/Processor.h"

namespace Update {

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  void init();
  void start();
  void stop();

 private:
  ASIO::Processor worker_{"UPDATE"};
};

}  // namespace Update
