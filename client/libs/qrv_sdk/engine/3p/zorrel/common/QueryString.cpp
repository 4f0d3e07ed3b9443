#include "common/QueryString.h"

#include <cstring>

namespace Protocols::HTTP {

QueryString::QueryString(const char* url, char separator)
    : m_text(url ? url : ""), m_hasParams(m_text.find('?') != std::string::npos),
      m_separator(separator) {}

void QueryString::addParam(const char* name, const char* value) {
  if (m_hasParams) {
    m_text += '&';
  } else {
    m_hasParams = true;
    if (m_separator) m_text += m_separator;
  }
  appendEncoded(m_text, name);
  if (value) {
    m_text += '=';
    appendEncoded(m_text, value);
  }
}

void QueryString::appendEncoded(std::string& out, const char* text) {
  if (text) appendEncoded(out, Utils::StrRef(text, static_cast<uint32_t>(std::strlen(text))));
}

void QueryString::appendEncoded(std::string& out, Utils::StrRef text) {
  static const char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + text.length());
  for (uint32_t i = 0; i < text.length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || std::strchr("!$()*,-./_", c) != nullptr;
    if (plain && c != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace Protocols::HTTP
