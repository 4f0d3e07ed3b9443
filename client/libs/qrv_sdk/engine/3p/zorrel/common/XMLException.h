// Errors of the XML reader: the source's name and where in it.
#pragma once

#include <cstdint>
#include <string>

#include "common/Exception.h"

namespace XML {

// -1 means unknown; the reader's line starts at 1.
struct Position {
  int32_t line = 1;
  int32_t linePos = -1;
  int32_t absPos = -1;
};

// what(): "[" source "] " message, then " at" and " line:%u", " linePos:%u",
// " absPos:%u" for each known part of the position.
class XMLException : public Exception {
 public:
  XMLException(const std::string& message, const std::string& source, const Position& position);
  const char* name() const override { return "XML::XMLException"; }
  const std::string& message() const { return m_text; }
  const std::string& source() const { return m_source; }
  const Position& position() const { return m_position; }

 private:
  std::string m_text;
  std::string m_source;
  Position m_position;
};

// The frame writers' escaping: '"', '&', '\'', '<' and '>' as entities.
void escape(std::string& out, const std::string& text);
void escape(std::string& out, const char* text, size_t length);
void escape(std::string& out, const char* text);
// Character data: only '&', '<' and '>'.
void escapeText(std::string& out, const std::string& text);
// The five named entities back to characters; any other '&' stays as it is.
void unescape(std::string& out, const std::string& text);

}  // namespace XML
