#include "common/XMLAttributes.h"

#include <cerrno>
#include <cstdlib>

#include "common/StrRef.h"
#include "common/XMLException.h"

namespace XML {

void AttributesStorage::fail(const std::string& message) const {
  throw XMLException(message, m_source, Position{m_line, -1, -1});
}

const std::string& AttributesStorage::get(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end())
    fail("Not find attribute:" + name);
  return it->second;
}

std::string AttributesStorage::get(const std::string& name, const std::string& def) const {
  auto it = m_values.find(name);
  return it == m_values.end() ? def : it->second;
}

int32_t AttributesStorage::getInt(const std::string& name) const {
  const std::string& value = get(name);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX)
    fail("Bad number format:" + value + ", for attribute:" + name);
  return static_cast<int32_t>(v);
}

int32_t AttributesStorage::getInt(const std::string& name, int32_t def) const {
  return has(name) ? getInt(name) : def;
}

uint32_t AttributesStorage::getUnsigned(const std::string& name) const {
  const std::string& value = get(name);
  char* end = nullptr;
  errno = 0;
  // strtoull takes "-1" as a huge number; a sign is refused by the range.
  long long v = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str() || *end || errno || v < 0 || v > UINT32_MAX)
    fail("Bad unsigned number format:" + value + ", for attribute:" + name);
  return static_cast<uint32_t>(v);
}

uint32_t AttributesStorage::getUnsigned(const std::string& name, uint32_t def) const {
  return has(name) ? getUnsigned(name) : def;
}

uint64_t AttributesStorage::getUInt64(const std::string& name) const {
  return Utils::StrRef(get(name)).parseUInt64();
}

uint64_t AttributesStorage::getUInt64(const std::string& name, uint64_t def) const {
  return has(name) ? getUInt64(name) : def;
}

bool AttributesStorage::getBool(const std::string& name, const char* trueText,
                                const char* falseText) const {
  const std::string& value = get(name);
  if (value == trueText)
    return true;
  if (value == falseText)
    return false;
  fail("Bad value: `" + value + "', for attribute:`" + name + "'. Must be `" + trueText +
       "' or `" + falseText + "'.");
}

bool AttributesStorage::getBool(const std::string& name, const char* trueText,
                                const char* falseText, bool def) const {
  return has(name) ? getBool(name, trueText, falseText) : def;
}

}  // namespace XML
