// The language of the user interface: chooses it at start, switches it on
// request, and makes its message catalogue the process's global locale, which
// every translation (I18n::translate, the pages' gettext calls) reads.
//
// Catalogues are gettext ".mo" files of the domain "native-client", one per
// language, named "<lang>.mo" in the "locale" folder beside the program.
//
// Thread: UI thread only. The global locale is process-wide; lookups already
// under way keep the locale they started with.
#pragma once

#include <boost/signals2/signal.hpp>
#include <filesystem>
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace I18n {

// The 18 two-letter names, in order; only these are ever made current.
const std::vector<std::string>& supportedLocales();
bool isSupportedLocale(const std::string& name);

// The folder the catalogues are read from; by default "locale" beside the
// running program (not the current folder, so a start from elsewhere still
// finds them).
void setCatalogFolder(const std::filesystem::path& folder);
std::filesystem::path catalogFolder();
std::filesystem::path catalogPath(const std::string& name);
// The loader given to the catalogue reader: the requested file name begins
// with "/" and the language; every request of a language maps to its one
// file. Nothing, with a WRN line, when the file cannot be read.
std::optional<std::vector<char>> loadCatalog(const std::string& requested, const std::string& encoding);

// The base locale with the messages facet of the language's catalogue, whose
// bytes come from the loader (empty: no catalogue). A catalogue that fails
// checkCatalog or that the reader rejects gives the base locale without
// translations and a WRN line; nothing throws.
using CatalogLoader = std::function<std::vector<char>(const std::string& requested, const std::string& encoding)>;
std::locale withCatalog(const std::locale& base, const std::string& name, const CatalogLoader& loader);

class I18nController {
 public:
  // What the controller reads and writes outside itself. Unset entries read
  // as empty and write nothing.
  struct Neighbours {
    std::function<std::string()> preferredLanguage;  // the preference "lang"
    std::function<void(const std::string&)> storeLanguage;
    std::function<std::string()> osLanguage;  // two letters, "en" on failure
  };
  void setNeighbours(Neighbours neighbours) { sources_ = std::move(neighbours); }

  // Chooses the first language: the preference, else the system's, else "en".
  void start();
  // Switches to a supported language; with notify, emits localeChanged.
  void setLocale(const std::string& name, bool notify);

  const std::string& locale() const { return locale_; }
  bool rtl() const { return rtl_; }

  boost::signals2::signal<void()> localeChanged;

 private:
  Neighbours sources_;
  std::string locale_;
  bool rtl_ = false;
};

}  // namespace I18n
