#include "common/XMLException.h"

#include <cstring>

#include "common/Format.h"

namespace XML {

XMLException::XMLException(const std::string& message, const std::string& source,
                           const Position& position)
    : m_text(message), m_source(source), m_position(position) {
  m_message = "[" + source + "] " + message;
  if (position.line < 0 && position.linePos < 0 && position.absPos < 0)
    return;
  m_message += " at";
  if (position.line >= 0)
    Utils::format(m_message, " line:%u", static_cast<unsigned>(position.line));
  if (position.linePos >= 0)
    Utils::format(m_message, " linePos:%u", static_cast<unsigned>(position.linePos));
  if (position.absPos >= 0)
    Utils::format(m_message, " absPos:%u", static_cast<unsigned>(position.absPos));
}

namespace {

template <bool kAll>
void escapeInto(std::string& out, const char* p, size_t n) {
  for (const char* end = p + n; p != end; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (kAll) { out += "&quot;"; break; }
        out.push_back(*p);
        break;
      case '\'':
        if (kAll) { out += "&apos;"; break; }
        out.push_back(*p);
        break;
      default: out.push_back(*p);
    }
  }
}

}  // namespace

void escape(std::string& out, const std::string& text) {
  out.reserve(out.size() + text.size());
  escapeInto<true>(out, text.data(), text.size());
}

void escape(std::string& out, const char* text, size_t length) { escapeInto<true>(out, text, length); }

void escape(std::string& out, const char* text) { escapeInto<true>(out, text, std::strlen(text)); }

void escapeText(std::string& out, const std::string& text) {
  escapeInto<false>(out, text.data(), text.size());
}

void unescape(std::string& out, const std::string& text) {
  static const struct {
    const char* entity;
    size_t length;
    char c;
  } kEntities[] = {{"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
                   {"&lt;", 4, '<'},  {"&gt;", 4, '>'}};
  // Runs without an entity are copied whole.
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string::npos) {
      out.append(text, i, std::string::npos);
      return;
    }
    out.append(text, i, amp - i);
    i = amp;
    bool replaced = false;
    for (const auto& e : kEntities) {
      if (text.compare(i, e.length, e.entity) == 0) {
        out.push_back(e.c);
        i += e.length;
        replaced = true;
        break;
      }
    }
    if (!replaced)
      out.push_back(text[i++]);
  }
}

}  // namespace XML
