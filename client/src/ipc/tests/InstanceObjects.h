// Test support: the shared memory a program instance leaves behind when a
// test ends it with SIGKILL. Shared-memory names are global to the machine
// and every test's program has a runtime folder of its own, so what a killed
// program does not remove would otherwise stay in /dev/shm until the machine
// restarts.
#pragma once

#include <sys/mman.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ipc/UniqueInstance.h"

namespace qrv_ipc_test {

// Removes every shared-memory object whose name carries the suffix of the
// instance whose runtime folder is `runtimeFolder` (its message queue, the
// video-effects channel's segments).
inline void removeInstanceObjects(const std::filesystem::path& runtimeFolder) {
  const std::string suffix = IPC::instanceSuffix(runtimeFolder);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(suffix) != std::string::npos) ::shm_unlink(("/" + name).c_str());
  }
}

}  // namespace qrv_ipc_test
