// The folders the VoIP library loads its files from.
#pragma once

#include <string>

namespace gn {

class ResourcesManager {
 public:
  // An empty path keeps the folders; both cases log the base folder.
  void setResourcesPath(const std::string& path);
  // An empty name makes the folder the base folder.
  void setSoundsFolder(const std::string& name);
  void setNoiseModelFolder(const std::string& name);
  const std::string& basePath() const { return m_base; }
  const std::string& soundsFolder() const { return m_sounds; }
  const std::string& noiseModelFolder() const { return m_noiseModel; }

 private:
  std::string m_base;
  std::string m_sounds;
  std::string m_noiseModel;
};

}  // namespace gn
