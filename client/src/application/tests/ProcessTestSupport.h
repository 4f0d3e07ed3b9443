// Helpers of the tests that start the whole program as a process of its own:
// reading what it wrote, waiting for a condition, and starting it with its
// standard error in a file, tied to the test.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/TiedChild.h"

namespace qrv_process_test {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Starts args[0] with exactly env, its standard error written to errors; the
// process id, or -1 when it could not be started.
// Tied to the test: the program ends with it, however the test ends.
inline pid_t spawnWithErrors(std::vector<std::string> args, std::vector<std::string> env,
                             const std::filesystem::path& errors) {
  return qrv_test::spawnTied(args, env, errors.string());
}

}  // namespace qrv_process_test
