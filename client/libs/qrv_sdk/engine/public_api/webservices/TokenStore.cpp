#include "webservices/TokenStore.h"

#include <mutex>

namespace tb::web {

std::string TokenStore::get(const std::string& key) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  auto it = m_values.find(key);
  return it == m_values.end() ? std::string() : it->second;
}

void TokenStore::clear() {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_values.clear();
}

void TokenStore::update(const Values& values) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  for (const auto& [key, value] : values) {
    auto it = m_values.find(key);
    if (it == m_values.end())
      m_values.emplace(key, value);
    else if (it->second != value)
      it->second = value;
  }
  m_updated = true;
}

bool TokenStore::updateIf(const std::string& key, const std::string& expected, const Values& values) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  auto current = m_values.find(key);
  if ((current == m_values.end() ? std::string() : current->second) != expected) return false;
  for (const auto& [k, value] : values) m_values[k] = value;
  m_updated = true;
  return true;
}

bool TokenStore::updated() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_updated;
}

}  // namespace tb::web
