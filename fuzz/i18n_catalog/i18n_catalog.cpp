// A message catalogue (.mo bytes) is outside input: it is read when the
// language is switched and then consulted by every translated text.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "i18n/I18nController.h"
#include "i18n/Translate.h"

namespace fuzz_i18n_catalog {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  const std::locale locale = I18n::withCatalog(std::locale::classic(), "de",
                                               [&bytes](const std::string&, const std::string&) { return bytes; });
  volatile size_t sink = 0;
  sink = sink + I18n::translate("Cancel", locale).size();
  sink = sink + I18n::translate("Incorrect email: %s", locale).size();
  sink = sink + I18n::translateContext("button", "Open", locale).size();
  for (int n : {0, 1, 2, 5, 11, 21, 101, -1, 2147483647, -2147483647 - 1})
    sink = sink + I18n::translatePlural("%N% participant", "%N% participants", n, locale).size();
  sink = sink + I18n::translateContextPlural("x", "one", "many", 3, locale).size();
  return 0;
}

}  // namespace fuzz_i18n_catalog
