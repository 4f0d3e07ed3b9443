// The sentences of the short notices: names of a few attendees, a count
// beyond five, and formats whose placeholders do not fit never throwing.
#include <gtest/gtest.h>

#include "MeetingFixture.h"
#include "i18n/Translate.h"
#include "meeting/SummarySubject.h"

// A name as a sentence of the program holds it: in an isolate of its own.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

namespace summary_subject_test {

using qrv_test::MeetingFixture;

class SummarySubjectTest : public MeetingFixture {
 protected:
  Meeting::SummarySubject subject(std::initializer_list<uint32_t> ids) {
    Meeting::SummarySubject s;
    for (uint32_t id : ids) s.ids.insert(tb::types::SessionId{id});
    return s;
  }
  void named(uint32_t id, const std::string& name, int32_t kind = 0) {
    auto a = attendeeSdk->add(id);
    a->setName(name);
    a->setConnectionKind(kind);
  }
};

TEST_F(SummarySubjectTest, OneFewOrManyAttendees) {
  named(7, "Ann");
  named(3, "Bob");
  named(5, "Hidden", 1);
  named(9, "\xD7\xA9\xD7\xA8\xD7\x94");  // right to left
  named(11, "Eve\xE2\x81\xA9\xE2\x80\xAE" "X");  // an isolate's end and an override
  const char* one = "%s is waiting in the Meeting lobby.";
  const char* few = "%s are waiting in the Meeting lobby.";
  const char* many = "%d attendees are waiting in the Meeting lobby.";
  struct Row {
    std::initializer_list<uint32_t> ids;
    const char* text;
  };
  const Row rows[] = {
      {{7}, NAMED("Ann") " is waiting in the Meeting lobby."},
      {{7, 3}, NAMED("Bob") ", " NAMED("Ann") " are waiting in the Meeting lobby."},  // ascending ids
      // A hidden attendee gives no name but still counts.
      {{7, 3, 5}, NAMED("Bob") ", " NAMED("Ann") " are waiting in the Meeting lobby."},
      // Each name in an isolate of its own: none turns the sentence or its
      // neighbour, nor ends its isolate early.
      {{9}, NAMED("\xD7\xA9\xD7\xA8\xD7\x94") " is waiting in the Meeting lobby."},
      {{9, 7}, NAMED("Ann") ", " NAMED("\xD7\xA9\xD7\xA8\xD7\x94") " are waiting in the Meeting lobby."},
      {{11}, NAMED("EveX") " is waiting in the Meeting lobby."},
      {{99}, " is waiting in the Meeting lobby."},  // unknown: an empty name, no isolate
      {{1, 2, 3, 4, 5, 6}, "6 attendees are waiting in the Meeting lobby."},
      {{}, " are waiting in the Meeting lobby."},
  };
  for (const Row& r : rows) {
    auto s = subject(r.ids);
    s.collectNames();
    EXPECT_EQ(s.format(one, few, many), r.text) << r.ids.size();
  }
  // Beyond five no name is looked up.
  auto six = subject({1, 2, 3, 4, 5, 6});
  named(1, "Cy");
  six.collectNames();
  EXPECT_TRUE(six.names.empty());
  // Without a session nothing is collected.
  attendeeSdk->active = false;
  auto off = subject({7});
  off.collectNames();
  EXPECT_TRUE(off.names.empty());
}

TEST(SummaryFormats, SurplusOrMissingArgumentsNeverThrow) {
  EXPECT_EQ(Meeting::formatOne("1 attendee is waiting in the Meeting lobby", 1),
            "1 attendee is waiting in the Meeting lobby");
  EXPECT_EQ(Meeting::formatOne("%s and %s", std::string("Ann")), "Ann and ");
  EXPECT_EQ(I18n::formatPlural("1 attendee is waiting in the Meeting lobby",
                               "%d attendees are waiting in the Meeting lobby", 1),
            "1 attendee is waiting in the Meeting lobby");
  EXPECT_EQ(I18n::formatPlural("You have %d pending question", "You have %d pending questions", 1),
            "You have 1 pending question");
  EXPECT_EQ(I18n::formatPlural("You have %d pending question", "You have %d pending questions", 2),
            "You have 2 pending questions");
}

}  // namespace summary_subject_test
