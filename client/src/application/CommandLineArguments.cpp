/*
 * Splits the kernel's zero-separated record of the command line into strings under a lock and
 * hands out a reference to one shared list.
 */
#include "application/CommandLineArguments.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace Application {

const std::vector<std::string>& commandLineArguments() {
  static std::vector<std::string> arguments;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!arguments.empty()) return arguments;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return arguments;
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each argument ends with a zero byte.
  std::vector<std::string> split;
  size_t begin = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    // For "app\0-x\0" begin moves 0, 4, 7 and yields "app" and "-x"; two zeros in a row yield an
    // empty argument.
    split.emplace_back(all, begin, i - begin);
    begin = i + 1;
  }
  arguments = std::move(split);
  return arguments;
}

}  // namespace Application
