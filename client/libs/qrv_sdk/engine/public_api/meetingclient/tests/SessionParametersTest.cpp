/*
 * Fixes the rules of the session parameters record: when it may start a session, how it prints and
 * how it copies. Most tests begin from a minimal record that is valid for start and change it, so
 * a failure points to the changed field.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "meetingclient/Types.h"

using tb::MeetingSessionParameters;

namespace session_parameters_test {

// A phone number and a gateway URL are enough to start; the table below shows that removing either
// makes the record invalid.
MeetingSessionParameters startable() {
  MeetingSessionParameters p;
  p.phoneNumber = "18005550100";
  p.wsURL = "wss://meet.example/ws";
  return p;
}

TEST(SessionParametersTest, ValidityForStart) {
  // The host pin is judged only for a moderator. It may be empty, all digits, or the word HOST in
  // any letter case. The match covers the whole pin, so "hosts" and "12a4" fail, while an
  // attendee's "x y" passes unchecked.
  struct Case {
    const char* name;
    void (*change)(MeetingSessionParameters&);
    bool valid;
  } cases[] = {
      {"complete", [](MeetingSessionParameters&) {}, true},
      {"no number", [](MeetingSessionParameters& p) { p.phoneNumber.clear(); }, false},
      {"no url", [](MeetingSessionParameters& p) { p.wsURL.clear(); }, false},
      {"moderator digits", [](MeetingSessionParameters& p) { p.isModerator = true; p.hostPin = "0123456789"; }, true},
      {"moderator HOST", [](MeetingSessionParameters& p) { p.isModerator = true; p.hostPin = "HOST"; }, true},
      {"moderator hOsT", [](MeetingSessionParameters& p) { p.isModerator = true; p.hostPin = "hOsT"; }, true},
      {"moderator hosts", [](MeetingSessionParameters& p) { p.isModerator = true; p.hostPin = "hosts"; }, false},
      {"moderator 12a4", [](MeetingSessionParameters& p) { p.isModerator = true; p.hostPin = "12a4"; }, false},
      {"moderator empty", [](MeetingSessionParameters& p) { p.isModerator = true; }, true},
      {"attendee any pin", [](MeetingSessionParameters& p) { p.hostPin = "x y"; }, true},
  };
  EXPECT_FALSE(MeetingSessionParameters().areValidForStart());
  for (const auto& c : cases) {
    MeetingSessionParameters p = startable();
    c.change(p);
    EXPECT_EQ(p.areValidForStart(), c.valid) << c.name;
  }
}

TEST(SessionParametersTest, TextFormOfADefaultRecord) {
  // An unset session key prints as empty although an unset session id prints as 0. The last field
  // has no newline after it.
  EXPECT_EQ(MeetingSessionParameters().toString(),
            "phoneNumber=\nmeetingId=\nhostPin=\nremoteAddress=\nwsURL=\nisModerator=0\ncallingName=\nemail=\n"
            "sessionId=0\nsessionKey=\nisPresenter=0\nenableWelcomePrompt=1\nlocale=\nuserPhoneNumber=\n"
            "enableRingingTone=0\nringingTimeoutSec=0\nenableBusyTone=0\nbusyTimeoutSec=0\n"
            "enableSpeechLevelsAnnounce=0\ntag=\nfromPreLobby=0");
}

// The secrets never reach the text form: PIN and key masked, token absent.
TEST(SessionParametersTest, TextFormMasksSecrets) {
  MeetingSessionParameters p = startable();
  p.hostPin = "7319";
  p.sessionKey = 4242;
  // Larger than 2147483647, so it would print as negative if the id were handled as a signed
  // 32-bit number.
  p.sessionId = 4000000000u;
  p.wsToken = "tok-secret";
  p.isModerator = true;
  p.ringingTimeoutSec = 30;
  p.tag = "t1";
  std::ostringstream out;
  out << p;
  std::string text = out.str();
  // The newlines on both sides make the search match a complete line, so nothing can follow the
  // mask.
  EXPECT_NE(text.find("\nhostPin=***\n"), std::string::npos);
  EXPECT_NE(text.find("\nsessionKey=***\n"), std::string::npos);
  EXPECT_NE(text.find("\nsessionId=4000000000\n"), std::string::npos);
  EXPECT_NE(text.find("\nringingTimeoutSec=30\n"), std::string::npos);
  EXPECT_NE(text.find("\nisModerator=1\n"), std::string::npos);
  // The tail is 6 characters for "tag=t1", 1 for the newline and 14 for "fromPreLobby=0", 21 in
  // all.
  EXPECT_EQ(text.substr(text.size() - 21), "tag=t1\nfromPreLobby=0");
  for (const char* secret : {"7319", "4242", "tok-secret", "wsToken"}) EXPECT_EQ(text.find(secret), std::string::npos);
  // There are 21 fields and no final newline, which makes 20 separators.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
}

TEST(SessionParametersTest, CopiesAreDeepAndAliasesShareTheField) {
  MeetingSessionParameters p = startable();
  p.wsToken = "tok";
  p.startMedia = 5;
  MeetingSessionParameters copy = p;
  EXPECT_EQ(copy, p);
  copy.phoneNumber += "9";
  copy.wsToken.clear();
  EXPECT_EQ(p.phoneNumber, "18005550100");
  EXPECT_EQ(p.wsToken, "tok");
  // Assigning through a reference to itself checks that the token survives self-assignment, which
  // would fail if the old value were freed before being copied.
  MeetingSessionParameters& self = p;
  p = self;
  EXPECT_EQ(p.wsToken, "tok");
  EXPECT_EQ(p.initialMedia(), 5u);
  // The accessor returns a reference to chatModeFlag, so writing through it changes the field
  // itself.
  p.callTypeFlag() = false;
  EXPECT_FALSE(p.chatModeFlag);
}

}  // namespace session_parameters_test
