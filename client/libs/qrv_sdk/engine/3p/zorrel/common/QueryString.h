// Builds a URL query or a form body with the library's percent-encoding.
#pragma once

#include <string>

#include "common/StrRef.h"

namespace Protocols::HTTP {

class QueryString {
 public:
  // separator goes before the first parameter: '?' for a URL, '\0' for none
  // (a form body). A URL that already holds '?' continues with '&'.
  explicit QueryString(const char* url = "", char separator = '?');

  // Appends name and, when value is given, '=' and the value, both encoded.
  void addParam(const char* name, const char* value);

  const std::string& text() const { return m_text; }
  std::string& text() { return m_text; }

  // Letters, digits and ! $ ( ) * , - . / _ are copied; every other byte
  // becomes '%' and two upper-case hexadecimal digits.
  static void appendEncoded(std::string& out, const char* text);
  static void appendEncoded(std::string& out, Utils::StrRef text);

 private:
  std::string m_text;
  bool m_hasParams;
  char m_separator;
};

}  // namespace Protocols::HTTP
