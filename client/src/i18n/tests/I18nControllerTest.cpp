/*
 * Drives the locale controller through start, switching and lookup, and checks the chosen locale,
 * the stored preference, the notifications and the log. The fixture plays the controller's
 * neighbours: preference and system language are plain strings, reached through callbacks. Lookups
 * without a locale argument read the process-wide locale that a switch replaces, so the fixture
 * resets it before and after each test.
 */
#include "i18n/I18nController.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "i18n/Translate.h"
#include "utils/FormModels.h"

namespace {

// Each test starts from the default locale (no catalogue) and the test
// catalogues: "de" and "fr" exist, every other language has no file.
class I18nControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::locale::global(std::locale::classic());
    I18n::setCatalogFolder(QRV_TEST_CATALOGS);
    I18n::I18nController::Neighbours sources;
    sources.preferredLanguage = [this] { return preference; };
    sources.storeLanguage = [this](const std::string& name) { preference = name; };
    sources.osLanguage = [this] { return system; };
    controller.setNeighbours(std::move(sources));
    controller.localeChanged.connect([this] { ++signals; });
  }
  void TearDown() override { std::locale::global(std::locale::classic()); }

  // Declared before the controller and so destroyed after it: the callbacks set up above refer to
  // these members for as long as the controller lives.
  std::string preference;
  std::string system = "en";
  int signals = 0;
  I18n::I18nController controller;
  qrv_test::ScopedCapture log;
};

TEST_F(I18nControllerTest, StartOrder) {
  struct Row {
    const char* preference;
    const char* system;
    const char* chosen;
    const char* line;  // the "[loc] trying" line, or none
  };
  // The preference wins when it is supported, then the system language, then "en". The last
  // fallback writes no "trying" line, so xx/yy expects none.
  const Row rows[] = {
      {"", "sv", "sv", "[loc] trying system locale: sv"},
      {"fr", "de", "fr", "[loc] trying preferences locale: fr"},
      {"xx", "yy", "en", nullptr},
      {"de_DE", "zz", "en", nullptr},  // names are whole and exact
      {"DE", "de", "de", "[loc] trying system locale: de"},
      {"", "", "en", nullptr},
  };
  for (const Row& row : rows) {
    I18n::I18nController c;
    std::string stored;
    qrv_test::ScopedCapture capture;
    c.setNeighbours({[&] { return std::string(row.preference); }, [&](const std::string& n) { stored = n; },
                  [&] { return std::string(row.system); }});
    int changed = 0;
    // Connected before start(), so that a notification sent during the start would be counted.
    c.localeChanged.connect([&] { ++changed; });
    c.start();
    EXPECT_EQ(c.locale(), row.chosen) << row.preference << "/" << row.system;
    EXPECT_EQ(stored, row.chosen);
    EXPECT_EQ(changed, 0);  // the start does not notify
    bool tried = false;
    for (const std::string& m : capture->messages())
      if (m.rfind("[loc] trying", 0) == 0) {
        tried = true;
        // In a row that expects no line, any "trying" line is compared with the empty string and
        // fails here with its text shown.
        EXPECT_EQ(m, row.line ? row.line : "");
      }
    EXPECT_EQ(tried, row.line != nullptr) << row.preference << "/" << row.system;
  }
}

TEST_F(I18nControllerTest, SwitchTable) {
  struct Row {
    const char* request;
    bool notify;
    const char* locale;  // current afterwards
    bool rtl;
    int signals;         // total so far
    const char* cancel;  // the translation of "Cancel" afterwards
  };
  // The rows build on each other, since one controller serves them all. The quiet switch to "fr"
  // changes the locale but leaves the total at 1, so "he" brings it to 2.
  const Row rows[] = {
      {"de", true, "de", false, 1, "Abbrechen"},
      {"de", true, "de", false, 1, "Abbrechen"},  // the current one: nothing
      {"xx", true, "de", false, 1, "Abbrechen"},  // unsupported: nothing
      {"fr", false, "fr", false, 1, "Annuler"},
      {"he", true, "he", true, 2, "Cancel"},      // no catalogue: English
      {"en", true, "en", false, 3, "Cancel"},
      {"ar", true, "ar", true, 4, "Cancel"},
  };
  for (const Row& row : rows) {
    controller.setLocale(row.request, row.notify);
    EXPECT_EQ(controller.locale(), row.locale) << row.request;
    EXPECT_EQ(controller.rtl(), row.rtl) << row.request;
    EXPECT_EQ(signals, row.signals) << row.request;
    // The preference follows quiet switches too, and a refused request leaves it at the current
    // locale.
    EXPECT_EQ(preference, row.locale) << row.request;
    EXPECT_EQ(I18n::translate("Cancel"), row.cancel) << row.request;
  }
  EXPECT_TRUE(log->contains("[loc] Request to set unsupported locale: xx"));
  EXPECT_TRUE(log->contains("[loc] Failed to load translation file: /he/LC_MESSAGES/native-client.mo"));
}

TEST_F(I18nControllerTest, TranslatedTextsFillPlaceholdersAsText) {
  EXPECT_EQ(I18n::translate(""), "");
  EXPECT_EQ(I18n::translate("Cancel"), "Cancel");  // before any switch

  Utils::ScheduleForm form{0, 0, "bad", "", "x"};
  controller.setLocale("de", false);
  EXPECT_EQ(I18n::translate("Not in the catalogue"), "Not in the catalogue");
  auto result = form.validate(1);
  // Stops the test before the index below could run past the end.
  ASSERT_EQ(result.fields.size(), 2u);
  EXPECT_EQ(result.fields[1].second, "Falsche E-Mail-Adresse:  bad");

  // The French test catalogue carries printf conversions: they stay text and
  // only the first "%s" is filled.
  controller.setLocale("fr", false);
  // The form is unchanged, but its messages are translated during validate(), so it has to run
  // again after the switch.
  result = form.validate(1);
  ASSERT_EQ(result.fields.size(), 2u);
  EXPECT_EQ(result.fields[1].second, "Adresse incorrecte %n%n bad%s :%s");
}

TEST_F(I18nControllerTest, LoaderOnlyOpensSupportedNames) {
  EXPECT_TRUE(I18n::loadCatalog("/de/LC_MESSAGES/native-client.mo", "UTF-8").has_value());
  // A refused name gives an empty optional, not an exception.
  EXPECT_FALSE(I18n::loadCatalog("/..", "UTF-8").has_value());
  EXPECT_FALSE(I18n::loadCatalog("", "UTF-8").has_value());
  // The test folder is flat: the language maps to a file directly in it, unlike the nested name
  // passed to the loader above.
  EXPECT_EQ(I18n::catalogPath("de"), std::string(QRV_TEST_CATALOGS) + "/de.mo");
}

}  // namespace
