// The writers of JSON text: escaped strings and the object and array writers.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/JSONTree.h"

namespace JSON {

namespace {

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

void escape(std::string& out, const Utils::StrRef& text) {
  appendEscaped(out, std::string_view(text.data(), text.length()));
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  appendEscaped(out, text);
  out.push_back('"');
  return out;
}

void appendEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const char* run = p;
    while (p != end && static_cast<uint8_t>(*p) >= 0x20 && *p != '"' && *p != '\\')
      ++p;
    out.append(run, p);
    if (p == end)
      break;
    char c = *p++;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(kHexDigits[c & 15]);
    }
  }
}

ObjectWriter::ObjectWriter(Writer& parent) : Writer(parent.out()) {
  parent.separate();
  m_out.push_back('{');
}

ObjectWriter::ObjectWriter(std::string& out) : Writer(out) { m_out.push_back('{'); }

void ObjectWriter::add(std::string_view name, std::string_view value) {
  separate();
  m_out.push_back('"');
  appendEscaped(m_out, name);
  m_out += "\":\"";
  appendEscaped(m_out, value);
  m_out.push_back('"');
}

void ObjectWriter::close() {
  if (m_closed)
    return;
  m_closed = true;
  m_out.push_back('}');
}

ArrayWriter::ArrayWriter(Writer& parent) : Writer(parent.out()) {
  parent.separate();
  m_out.push_back('[');
}

void ArrayWriter::close() {
  if (m_closed)
    return;
  m_closed = true;
  m_out.push_back(']');
}

}  // namespace JSON
