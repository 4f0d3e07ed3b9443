/*
 * Takes the major number, the dot and the minor number off the front of the release text in turn,
 * then compares them; whatever follows the minor is ignored.
 */
#include "KernelVersion.h"

#include <charconv>
#include <optional>

namespace Installer {

namespace {

// Reads the decimal number at the front of `text` and drops it from `text`.
std::optional<unsigned> takeNumber(std::string_view& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

}  // namespace

bool kernelReleaseAtLeast(std::string_view release, unsigned major, unsigned minor) {
  std::optional<unsigned> releaseMajor = takeNumber(release);
  if (!releaseMajor || release.empty() || release.front() != '.') return false;
  release.remove_prefix(1);
  std::optional<unsigned> releaseMinor = takeNumber(release);
  if (!releaseMinor) return false;
  // The minor counts only when the majors are equal: 4.0 against 3.17 is settled by 4 > 3.
  if (*releaseMajor != major) return *releaseMajor > major;
  return *releaseMinor >= minor;
}

}  // namespace Installer
