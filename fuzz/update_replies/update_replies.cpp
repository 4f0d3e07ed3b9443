// The updater service's reply and the release notes, through their readers.
//
// Input: byte 0 even: the rest is an updater reply (UTF-16LE); its text,
// encoded again as a request, must read back the same. Byte 0 odd: byte 1
// is the length of a version, then the version, then the release notes; the
// sections cut out must be pieces of the notes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/QuietLog.h"
#include "update/Changelog.h"
#include "update/PlatformInstallerLinux.h"

namespace fuzz_update_replies {

void check(bool condition) {
  if (!condition) std::abort();
}

void reply(const std::string& bytes) {
  using Update::Platform::UpdaterService;
  const std::string text = UpdaterService::readReply(bytes);
  check(text.find('\0') == std::string::npos);
  Update::Platform::Installer::LaunchParameters parameters;
  parameters.fileName = text;
  const std::string message = UpdaterService::buildMessage(parameters);
  check(message.size() % 2 == 0 && message.size() >= 4);
  check(UpdaterService::readReply(message) == parameters.fileName.string() + "|");
}

void notes(const std::string& version, const std::string& text) {
  Update::Changelog changelog(nullptr);
  changelog.changelogText = text;
  const std::string section = changelog.versionSection(version);
  const std::string after = changelog.sectionsAfter(version);
  check(text.find(section) != std::string::npos);
  check(after.empty() || text.find(after) != std::string::npos);
  if (!version.empty() && !section.empty()) check(section[0] == '\n');
  if (!version.empty() && !after.empty() && after != text) check(after.rfind("#### Version", 0) == 0);
}

}  // namespace fuzz_update_replies

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    fuzz_update_replies::reply(input);
    return 0;
  }
  const size_t length = input.empty() ? 0 : static_cast<uint8_t>(input[0]);
  const std::string rest = input.empty() ? std::string() : input.substr(1);
  const std::string version = rest.substr(0, length);
  fuzz_update_replies::notes(version, rest.size() > length ? rest.substr(length) : std::string());
  return 0;
}
