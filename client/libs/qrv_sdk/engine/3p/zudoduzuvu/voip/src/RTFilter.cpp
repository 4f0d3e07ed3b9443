#include "voip/src/RTFilter.h"

#include "voip/src/Notice.h"

namespace gn {

void RTFilter::addPlugin(int32_t mediaType, IPlugin* plugin) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_plugins[mediaType] = plugin;
}

void RTFilter::removePlugin(int32_t mediaType) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_plugins.erase(mediaType);
}

RTFilter::IPlugin* RTFilter::plugin(int32_t mediaType) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_plugins.find(mediaType);
  return it == m_plugins.end() ? nullptr : it->second;
}

std::string RTFilter::filter(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::string kept;
  for (const auto& line : RTParser::splitLines(text)) {
    auto tokens = RTParser::splitTokens(line);
    bool consumed = false;
    for (auto& [media, plugin] : m_plugins)
      if (plugin->onLine(tokens)) {
        consumed = true;
        break;
      }
    if (!consumed) kept += line + "\r\n";
  }
  return kept;
}

}  // namespace gn
