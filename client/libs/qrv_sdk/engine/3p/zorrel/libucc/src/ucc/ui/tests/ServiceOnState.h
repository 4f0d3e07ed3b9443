// The local service for a test, on a state folder of its own that is
// removed when the service stops.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "localservice/LocalService.h"

namespace ucc_ui_test {

struct ServiceOnState {
  // Makes the folder from the template (ending in XXXXXX) and starts the
  // service on it; false when no folder could be made.
  bool start(std::string folderTemplate) {
    if (!mkdtemp(folderTemplate.data()))
      return false;
    state = folderTemplate;
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(state);
    service->start();
    return true;
  }
  void stop() {
    if (!service)
      return;
    service->stop();
    service.reset();
    std::filesystem::remove_all(state);
  }

  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
};

}  // namespace ucc_ui_test
