// Version triples and the application's version record.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Utils {

class Version {
 public:
  Version() = default;
  Version(int32_t major, int32_t minor, int32_t build) : major(major), minor(minor), build(build) {}
  // major from bits 24-31, minor from bits 16-23, build from bits 0-15.
  explicit Version(uint32_t packed);
  // Throws std::runtime_error "Version string is malformed" or "Wrong format
  // of version string".
  explicit Version(const std::string& text) { parse(text); }
  virtual ~Version() = default;

  void parse(const std::string& text);
  bool operator!=(const Version& other) const {
    return major != other.major || minor != other.minor || build != other.build;
  }
  bool operator==(const Version& other) const { return !(*this != other); }

  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
};

class AppVersion : public Version {
 public:
  AppVersion(std::string name, int32_t major, int32_t minor, int32_t build)
      : Version(major, minor, build), m_name(std::move(name)) {}

  // The first registration of a library's name stays.
  void setLibraryVersion(const std::string& name, const Version& version);

  const std::string& name() const { return m_name; }
  const std::vector<std::pair<std::string, Version>>& libraries() const { return m_libraries; }

 private:
  std::string m_name;
  std::vector<std::pair<std::string, Version>> m_libraries;
};

// This library's own version, 1.50.0.
extern const Version libCommonVersion;
// Registers it as "Lib common".
void registerLibCommonVersion(AppVersion& app);

}  // namespace Utils
