/*
 * Drives the I18n script object by name through the engine's binding, so a renamed or dropped
 * member shows up here as a failure. The fixture builds the object over callbacks that read its
 * own fields, which lets a test switch language or host role after construction. Lookups are
 * checked first for source texts coming back, then against German catalogue entries chosen through
 * an I18nController. That controller is never handed to the object, so its locale reaches the
 * lookups through state they share.
 */
#include "om/i18n/I18n.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "i18n/I18nController.h"
#include "ui/engine/Binding.h"

namespace i18n_test {

// The script object as the pages see it: through its passport.
class OMI18nTest : public ::testing::Test {
 protected:
  // The global C++ locale belongs to the whole process, so it is reset on both sides of a test to
  // keep one test's locale out of the next.
  void SetUp() override { std::locale::global(std::locale::classic()); }
  void TearDown() override { std::locale::global(std::locale::classic()); }

  // A result that is not a string is recorded as a failure but does not stop the test; its text is
  // still returned for the caller's comparison.
  std::string call(const char* name, std::vector<uie::Value> args) {
    const uie::Value v = uie::callMethod(object.get(), name, args);
    EXPECT_TRUE(v.isString()) << name << ": " << v.toUtf8();
    return v.toUtf8();
  }

  // The callbacks below read these two fields through the fixture, so they are declared before the
  // object: they are initialised earlier and destroyed later than it.
  bool host = false;
  std::string language = "en";
  uie::AssetHolder<OM::I18n> object{new OM::I18n({[this] { return language; },
                                                  [this] { return language == "he" || language == "ar"; },
                                                  [] { return std::string(); }, [this] { return host; }})};
};

TEST_F(OMI18nTest, PassportNamesTheClassAndItsMembers) {
  const uie::Passport* p = uie::assetPassport(object.get());
  EXPECT_EQ(p->name, uie::atom("I18n"));
  // The counts are exact, so adding or removing a script member means updating them here.
  EXPECT_EQ(p->methods.size(), 17u);
  EXPECT_EQ(p->properties.size(), 3u);
  EXPECT_EQ(uie::getProperty(object.get(), "lang").toUtf8(), "en");
  EXPECT_EQ(uie::getProperty(object.get(), "systemLang").toUtf8(), "en");  // unknown system language
  EXPECT_FALSE(uie::getProperty(object.get(), "rtl").boolValue());
  // Changing the field after construction shows that rtl asks the callback on each read instead of
  // keeping its first answer.
  language = "he";
  EXPECT_TRUE(uie::getProperty(object.get(), "rtl").boolValue());
  EXPECT_FALSE(uie::setProperty(object.get(), "lang", uie::Value("de")));
}

TEST_F(OMI18nTest, UntranslatedRows) {
  struct Row {
    const char* method;
    std::vector<uie::Value> args;
    const char* text;
  };
  // Just a count of 1 selects the singular; 0, 2 and -1 all take the plural. The rows named
  // Template choose the form by count but leave %1% in the text, so 4 gives "Create %1% rooms".
  const std::vector<Row> rows = {
      {"gettext", {"Cancel"}, "Cancel"},
      {"pgettext", {"button", "Open"}, "Open"},
      {"ngettext", {"one file", "%d files", 1}, "one file"},
      {"ngettext", {"one file", "%d files", 0}, "%d files"},
      {"ngettext", {"one file", "%d files", 2}, "%d files"},
      {"ngettext", {"one file", "%d files", -1}, "%d files"},
      {"ngettext", {"one file", "%d files", "not a number"}, "%d files"},  // count 0
      {"npgettext", {"ctx", "one", "many", 1}, "one"},
      {"getAttendeesCountAreInTheMeeting", {1}, "There is one attendee in the meeting"},
      {"getAttendeesCountAreInTheMeeting", {3}, "There are 3 attendees in the meeting"},
      {"getAttendeesCountAreInThisVideoMeeting", {1}, "There is 1 attendee in this video meeting."},
      {"getCurrentParticipantsCount", {0}, "Currently there are no attendees"},
      {"getCurrentParticipantsCount", {1}, "Currently there is 1 attendee"},
      {"getCurrentParticipantsCount", {5}, "Currently there are 5 attendees"},
      {"getAssignParticipantsPerRoomCount", {2}, "This will assign 2 attendees per room, excluding hosts."},
      {"getThisMeetingWillEndInNMinutes", {1}, "This meeting will end in 1 minute."},
      {"getCreateNRoomsTemplate", {4}, "Create %1% rooms"},
      {"getSetRoomTimerForNMinTemplate", {1}, "Set room timer for %1% minute"},
      {"getAddMoreTimeTemplate", {2}, "Add more time: %1% minutes"},
      {"getSetTimerForTemplate", {2}, "Set timer for %1% minutes."},
      {"getCountryName", {"Germany"}, "Germany"},
      {"getFreeTrialExpiresDays", {3}, "Free Trial Expires in <div .day_count> 3</div> Days"},
      {"getTrialEndsInDays", {1}, "Trial Ends in <div .day_count> 1</div> Day"},
      {"getPagesCountForDocument", {1}, "1 page"},
      {"getPagesCountForDocument", {12}, "12 pages"},
  };
  for (const Row& row : rows) EXPECT_EQ(call(row.method, row.args), row.text) << row.method;
}

TEST_F(OMI18nTest, HostGetsNoVideoMeetingCount) {
  host = true;
  EXPECT_EQ(call("getAttendeesCountAreInThisVideoMeeting", {4}), "");
  EXPECT_EQ(call("getAttendeesCountAreInTheMeeting", {4}), "There are 4 attendees in the meeting");
}

TEST_F(OMI18nTest, CatalogueTranslationsAndPluralRule) {
  I18n::setCatalogFolder(QRV_TEST_CATALOGS);
  I18n::I18nController controller;
  // The fixture's language field stays "en" here, so the German texts below follow the
  // controller's locale and not the callback.
  controller.setLocale("de", false);
  EXPECT_EQ(call("gettext", {"Cancel"}), "Abbrechen");
  // The literal is split because a hex escape takes in every hex digit that follows, and the two
  // f's would otherwise become part of \x96.
  EXPECT_EQ(call("pgettext", {"button", "Open"}), "\xC3\x96" "ffnen");
  // The context is part of the key: the same id under an unlisted context falls back to the id.
  EXPECT_EQ(call("pgettext", {"other", "Open"}), "Open");
  EXPECT_EQ(call("ngettext", {"%N% participant", "%N% participants", 1}), "%N% Teilnehmer");
  EXPECT_EQ(call("ngettext", {"%N% participant", "%N% participants", 7}), "%N% Teilnehmende");
  EXPECT_EQ(call("ngettext", {"one file", "%d files", 1}), "one file");  // no entry: the ids
  EXPECT_EQ(call("ngettext", {"one file", "%d files", 0}), "%d files");
}

}  // namespace i18n_test
