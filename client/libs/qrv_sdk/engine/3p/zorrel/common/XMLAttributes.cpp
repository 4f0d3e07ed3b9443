#include "common/XMLAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/StrRef.h"
#include "common/XMLException.h"

namespace XML {

void AttributesStorage::fail(const std::string& message) const {
  throw XMLException(message, m_source, Position{m_line, -1, -1});
}

void AttributesStorage::set(const std::string& name, std::string value) {
  for (auto& entry : m_values) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  if (m_values.empty())
    m_values.reserve(16);
  m_values.emplace_back(name, std::move(value));
}

const std::string* AttributesStorage::find(std::string_view name) const {
  for (const auto& entry : m_values) {
    if (entry.first == name)
      return &entry.second;
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> AttributesStorage::values() const {
  auto sorted = m_values;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

const std::string& AttributesStorage::get(std::string_view name) const {
  const std::string* value = find(name);
  if (!value)
    fail("Not find attribute:" + std::string(name));
  return *value;
}

std::string AttributesStorage::get(std::string_view name, const std::string& def) const {
  const std::string* value = find(name);
  return value ? *value : def;
}

int32_t AttributesStorage::getInt(std::string_view name) const {
  const std::string& value = get(name);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX)
    fail("Bad number format:" + value + ", for attribute:" + std::string(name));
  return static_cast<int32_t>(v);
}

int32_t AttributesStorage::getInt(std::string_view name, int32_t def) const {
  return has(name) ? getInt(name) : def;
}

uint32_t AttributesStorage::getUnsigned(std::string_view name) const {
  const std::string& value = get(name);
  char* end = nullptr;
  errno = 0;
  // strtoull takes "-1" as a huge number; a sign is refused by the range.
  long long v = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str() || *end || errno || v < 0 || v > UINT32_MAX)
    fail("Bad unsigned number format:" + value + ", for attribute:" + std::string(name));
  return static_cast<uint32_t>(v);
}

uint32_t AttributesStorage::getUnsigned(std::string_view name, uint32_t def) const {
  return has(name) ? getUnsigned(name) : def;
}

uint64_t AttributesStorage::getUInt64(std::string_view name) const {
  return Utils::StrRef(get(name)).parseUInt64();
}

uint64_t AttributesStorage::getUInt64(std::string_view name, uint64_t def) const {
  return has(name) ? getUInt64(name) : def;
}

bool AttributesStorage::getBool(std::string_view name, const char* trueText,
                                const char* falseText) const {
  const std::string& value = get(name);
  if (value == trueText)
    return true;
  if (value == falseText)
    return false;
  fail("Bad value: `" + value + "', for attribute:`" + std::string(name) + "'. Must be `" + trueText +
       "' or `" + falseText + "'.");
}

bool AttributesStorage::getBool(std::string_view name, const char* trueText,
                                const char* falseText, bool def) const {
  return has(name) ? getBool(name, trueText, falseText) : def;
}

}  // namespace XML
