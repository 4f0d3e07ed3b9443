#include "voip/src/ResourcesManager.h"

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
  m_sounds = name.empty() ? m_base : folder(m_base + name);
}

void ResourcesManager::setNoiseModelFolder(const std::string& name) {
  m_noiseModel = name.empty() ? m_base : folder(m_base + name);
}

}  // namespace gn
