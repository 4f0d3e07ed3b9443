// The attributes of one element, with typed getters whose errors name the
// source and the element's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XML {

class AttributesStorage {
 public:
  AttributesStorage(int32_t line, std::string source)
      : m_line(line), m_source(std::move(source)) {}

  // A repeated name replaces the value.
  void set(const std::string& name, std::string value);
  bool has(std::string_view name) const { return find(name) != nullptr; }
  size_t size() const { return m_values.size(); }

  // Absent: XMLException "Not find attribute:" + name.
  const std::string& get(std::string_view name) const;
  std::string get(std::string_view name, const std::string& def) const;
  // Signed 32-bit decimal, leading blanks and a sign allowed; anything left
  // over or out of range: "Bad number format:".
  int32_t getInt(std::string_view name) const;
  int32_t getInt(std::string_view name, int32_t def) const;
  // The same unsigned: "Bad unsigned number format:".
  uint32_t getUnsigned(std::string_view name) const;
  uint32_t getUnsigned(std::string_view name, uint32_t def) const;
  // The plain digit reader: leading digits, no checks.
  uint64_t getUInt64(std::string_view name) const;
  uint64_t getUInt64(std::string_view name, uint64_t def) const;
  // True for the first text, false for the second, otherwise "Bad value".
  bool getBool(std::string_view name, const char* trueText, const char* falseText) const;
  bool getBool(std::string_view name, const char* trueText, const char* falseText,
               bool def) const;

  // Name and value pairs ordered by name (a copy).
  std::vector<std::pair<std::string, std::string>> values() const;

 private:
  [[noreturn]] void fail(const std::string& message) const;
  // The value of the name, or null.
  const std::string* find(std::string_view name) const;

  // In document order. An element has a handful of attributes: a vector
  // costs one allocation where a tree costs one per attribute, and a look-up
  // compares lengths before bytes.
  std::vector<std::pair<std::string, std::string>> m_values;
  int32_t m_line;
  std::string m_source;
};

}  // namespace XML
