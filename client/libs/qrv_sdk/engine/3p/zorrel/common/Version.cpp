#include "common/Version.h"

#include <cstdlib>
#include <stdexcept>

namespace Utils {

const Version libCommonVersion(1, 50, 0);

Version::Version(uint32_t packed)
    : major(static_cast<int32_t>(packed >> 24)),
      minor(static_cast<int32_t>((packed >> 16) & 0xFF)),
      build(static_cast<int32_t>(packed & 0xFFFF)) {}

void Version::parse(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t dot = text.find('.', start);
    if (dot == start) throw std::runtime_error("Version string is malformed");
    if (dot == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  if (pieces.size() != 3) throw std::runtime_error("Wrong format of version string");
  major = std::atoi(pieces[0].c_str());
  minor = std::atoi(pieces[1].c_str());
  build = std::atoi(pieces[2].c_str());
}

void AppVersion::setLibraryVersion(const std::string& name, const Version& version) {
  for (const auto& library : m_libraries)
    if (library.first == name) return;
  m_libraries.emplace_back(name, version);
}

void registerLibCommonVersion(AppVersion& app) { app.setLibraryVersion("Lib common", libCommonVersion); }

}  // namespace Utils
