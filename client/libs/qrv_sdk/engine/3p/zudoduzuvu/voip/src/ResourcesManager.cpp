#include "voip/src/ResourcesManager.h"

#include <sys/stat.h>

#include "common/Logger.h"

namespace gn {

namespace {
std::string folder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}
}  // namespace

void ResourcesManager::setResourcesPath(const std::string& path) {
  if (!path.empty()) {
    m_base = folder(path);
    m_sounds = m_base + "sounds/";
    m_noiseModel = m_base + "krisp/";
  }
  LOG_EVT(" - Resources path: %s", m_base.c_str());
}

void ResourcesManager::setSoundsFolder(const std::string& name) {
  if (!name.empty() && name.front() == '/')
    m_sounds = folder(name);
  else
    m_sounds = name.empty() ? m_base : folder(m_base + name);
  LOG_EVT(" - Sounds folder: %s", m_sounds.c_str());
}

void ResourcesManager::setNoiseModelFolder(const std::string& name) {
  m_noiseModel = name.empty() ? m_base : folder(m_base + name);
}

std::string ResourcesManager::soundFile(const std::string& name) const {
  if (m_sounds.empty()) return m_base + name;
  std::string path = m_sounds + name;
  struct stat st;
  // Any kind of entry counts as found; anything that cannot be looked at
  // counts as missing.
  return ::stat(path.c_str(), &st) == 0 ? path : m_base + name;
}

MediaResources ResourcesManager::media() const {
  MediaResources r;
  r.defaultFolder = m_base;
  r.overrideFolder = m_sounds;
  r.modelFolder = m_noiseModel;
  return r;
}

}  // namespace gn
