#include "i18n/Translate.h"

#include <boost/format.hpp>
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

namespace {

bool hasCatalogue(const std::locale& locale) { return std::has_facet<boost::locale::message_format<char>>(locale); }

}  // namespace

std::string translateContext(const std::string& context, const std::string& text, const std::locale& locale) {
  if (text.empty()) return std::string();
  if (!hasCatalogue(locale)) return text;
  return boost::locale::translate(context, text).str(locale);
}

std::string translatePlural(const std::string& singular, const std::string& plural, int count,
                            const std::locale& locale) {
  if (!hasCatalogue(locale)) return count == 1 ? singular : plural;
  return boost::locale::translate(singular, plural, count).str(locale);
}

std::string translateContextPlural(const std::string& context, const std::string& singular,
                                   const std::string& plural, int count, const std::locale& locale) {
  if (!hasCatalogue(locale)) return count == 1 ? singular : plural;
  return boost::locale::translate(context, singular, plural, count).str(locale);
}

std::string formatPlural(const std::string& singular, const std::string& plural, int count) {
  const std::string form = translatePlural(singular, plural, count);
  try {
    boost::format format;
    format.exceptions(boost::io::no_error_bits);
    format.parse(form);
    format % count;
    return format.str();
  } catch (const std::exception&) {
    // Only allocation can still fail here; the form is shown as it stands.
    return form;
  }
}

std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
  if (placeholder.empty()) return text;
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace I18n
