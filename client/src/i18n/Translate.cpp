#include "i18n/Translate.h"

#include <boost/locale/message.hpp>

namespace I18n {

std::string translate(const char* text, const std::locale& locale) {
  if (text == nullptr || *text == '\0') return std::string();
  if (!std::has_facet<boost::locale::message_format<char>>(locale)) return text;
  return boost::locale::translate(text).str(locale);
}

std::string translate(const std::string& text, const std::locale& locale) {
  return translate(text.c_str(), locale);
}

std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
  if (placeholder.empty()) return text;
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace I18n
