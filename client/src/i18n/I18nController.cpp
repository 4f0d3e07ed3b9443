#include "i18n/I18nController.h"

#include <algorithm>
#include <boost/locale/generator.hpp>
#include <boost/locale/gnu_gettext.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "common/Logger.h"
#include "i18n/CatalogCheck.h"

namespace I18n {
namespace {

constexpr const char* kDomain = "native-client";

std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::filesystem::path>& folderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

std::filesystem::path programFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program.parent_path();
}

}  // namespace

const std::vector<std::string>& supportedLocales() {
  static const std::vector<std::string> names{"en", "zh", "fr", "it", "ja", "pl", "pt", "ru", "es",
                                              "sv", "tr", "de", "da", "no", "fi", "ar", "he", "id"};
  return names;
}

bool isSupportedLocale(const std::string& name) {
  const auto& names = supportedLocales();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void setCatalogFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(folderMutex());
  folderOverride() = folder;
}

std::filesystem::path catalogFolder() {
  {
    std::lock_guard<std::mutex> lock(folderMutex());
    if (folderOverride()) return *folderOverride();
  }
  return programFolder() / "locale";
}

std::filesystem::path catalogPath(const std::string& name) { return catalogFolder() / (name + ".mo"); }

std::optional<std::vector<char>> loadCatalog(const std::string& requested, const std::string& encoding) {
  (void)encoding;
  const std::string name = requested.size() >= 3 ? requested.substr(1, 2) : std::string();
  // Only a supported name ever reaches a path, so a request cannot walk the
  // file system.
  std::ifstream file;
  if (isSupportedLocale(name)) file.open(catalogPath(name), std::ios::binary);
  if (!file.is_open() || !file) {
    LOG_WRN("[loc] Failed to load translation file: %s", requested.c_str());
    return std::nullopt;
  }
  return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::locale withCatalog(const std::locale& base, const std::string& name, const CatalogLoader& loader) {
  boost::locale::gnu_gettext::messages_info info;
  info.language = name;
  info.encoding = "UTF-8";
  info.locale_category = "LC_MESSAGES";
  info.paths.push_back("");
  info.domains.push_back(boost::locale::gnu_gettext::messages_info::domain(kDomain));
  // The reader trusts the bytes it is given: a catalogue that fails the
  // check is treated as missing.
  info.callback = [name, loader](const std::string& requested, const std::string& encoding) {
    std::vector<char> bytes = loader(requested, encoding);
    std::string reason;
    if (!bytes.empty() && !checkCatalog(std::string_view(bytes.data(), bytes.size()), reason)) {
      LOG_WRN("[loc] Failed to read translation file for %s: %s", name.c_str(), reason.c_str());
      bytes.clear();
    }
    return bytes;
  };
  try {
    return std::locale(base, boost::locale::gnu_gettext::create_messages_facet<char>(info));
  } catch (const std::exception& e) {
    LOG_WRN("[loc] Failed to read translation file for %s: %s", name.c_str(), e.what());
    return base;
  }
}

void I18nController::start() {
  std::string chosen;
  const std::string preferred = sources_.preferredLanguage ? sources_.preferredLanguage() : std::string();
  if (!preferred.empty() && isSupportedLocale(preferred)) {
    chosen = preferred;
    LOG_EVT("[loc] trying preferences locale: %s", chosen.c_str());
  } else {
    const std::string system = sources_.osLanguage ? sources_.osLanguage() : std::string();
    if (!system.empty() && isSupportedLocale(system)) {
      chosen = system;
      LOG_EVT("[loc] trying system locale: %s", chosen.c_str());
    }
  }
  if (chosen.empty()) chosen = "en";
  setLocale(chosen, false);
}

void I18nController::setLocale(const std::string& name, bool notify) {
  if (name == locale_) return;
  if (!isSupportedLocale(name)) {
    LOG_WRN("[loc] Request to set unsupported locale: %s", name.c_str());
    return;
  }

  // Only the catalogue's messages and the locale's description are read
  // through it: the formatting, collation and conversion facets would load
  // the ICU locale data (megabytes) at every start for nothing.
  boost::locale::generator generator;
  generator.categories(boost::locale::information_facet | boost::locale::message_facet);
  const std::locale next = withCatalog(generator(name + ".UTF-8"), name, [](const std::string& file,
                                                                           const std::string& encoding) {
    auto bytes = loadCatalog(file, encoding);
    return bytes ? std::move(*bytes) : std::vector<char>();
  });
  std::locale::global(next);
  std::cout.imbue(next);

  locale_ = name;
  rtl_ = name == "he" || name == "ar";
  if (sources_.storeLanguage) sources_.storeLanguage(name);
  if (notify) localeChanged();
}

}  // namespace I18n
