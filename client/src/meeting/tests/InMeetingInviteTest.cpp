// The invitation dialog's side on a fake web API: the invitation text kept
// for 30 s and fetched once at a time, a copy before an e-mail, the notice
// of a failed fetch, the mail link, the team-chat invitation's data, and
// the dial-out page opened from a link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/MeetingController.h"
#include "notifications/NotificationCenter.h"
#include "notifications/NotificationController.h"
#include "webapi/webdata/MeetingRecords.h"

namespace qrv_test {
namespace {

using Meeting::InMeetingInvite;

class Notices : public Notifications::NotificationCenter {
 public:
  void showNotification(const std::shared_ptr<Notifications::Notification>& n) override { texts.push_back(n->text); }
  std::vector<std::string> texts;
};

class InMeetingInviteTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    InMeetingInvite::setDesktop({[this](const std::string& t) { desktop.push_back("copy " + t); },
                                 [this](const std::string& u) { desktop.push_back("open " + u); }});
    auto n = Application::App::getNotificationController();
    n->setNeighbours({[] { return true; }, [this] { return &notices; }});
    n->start();
    auto peer = web->subscriptions["number:+15550100/123456"];
    peer->meeting_url = "meet.quorvane.test/o\\\"neil";
    peer->audio_attrs.conference_dialout_policy = "all";
    peer->caller_country_code = "us";
  }
  void TearDown() override {
    InMeetingInvite::setDesktop({});
    Application::App::getNotificationController()->stop();
    MeetingFixture::TearDown();
  }

  std::shared_ptr<InMeetingInvite> enter() {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42)->setSelf(true);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto conference = meeting->conference();
    return conference ? conference->inMeetingInvite() : nullptr;
  }
  // Answers the oldest fetch: a text, or a failure when empty.
  void answer(const std::string& text) {
    ASSERT_FALSE(web->invitations.empty());
    auto reply = std::move(web->invitations.front());
    web->invitations.erase(web->invitations.begin());
    if (text.empty()) {
      reply({WebAPI::Denied, nullptr});
    } else {
      auto invite = std::make_shared<web::ConferenceInvite>();
      invite->email_template = text;
      reply({WebAPI::Ok, invite});
    }
    runFor(200);
  }
  int fetches() const {
    int n = 0;
    for (const auto& c : web->calls) n += c.rfind("getInvitation ", 0) == 0;
    return n;
  }

  std::vector<std::string> desktop;
  Notices notices;
};

TEST_F(InMeetingInviteTest, TheTextIsFetchedOnceKeptThirtySecondsAndCopiedBeforeTheMail) {
  auto invite = enter();
  ASSERT_TRUE(invite);
  // A copy and an e-mail while the text is being fetched: one fetch, then
  // the copy first.
  invite->copyToClipboard();
  invite->inviteByEmail();
  runFor(200);
  EXPECT_EQ(fetches(), 1);
  EXPECT_TRUE(desktop.empty());
  answer("Join me: https://x.test/a b&c");
  EXPECT_EQ(desktop, (std::vector<std::string>{
                         "copy Join me: https://x.test/a b&c",
                         "open mailto:?subject=Quorvane - New Meeting&body=Join%20me%3A%20https%3A%2F%2Fx.test%2Fa%20b%26c"}));
  EXPECT_FALSE(invite->pendingCopy());
  EXPECT_FALSE(invite->pendingEmail());

  // Within 30 s: no second fetch.
  desktop.clear();
  runFor(29000);
  invite->copyToClipboard();
  EXPECT_EQ(desktop, (std::vector<std::string>{"copy Join me: https://x.test/a b&c"}));
  EXPECT_EQ(fetches(), 1);
  // Stale: fetched again.
  runFor(1200);
  invite->copyToClipboard();
  runFor(200);
  EXPECT_EQ(fetches(), 2);
  EXPECT_TRUE(invite->pendingCopy());

  // A failed fetch empties the cache and tells the user; the copy stays
  // pending and runs after the next fetch that succeeds.
  answer("");
  runFor(6000);
  EXPECT_EQ(notices.texts, (std::vector<std::string>{"Error obtaining invitation. Try again later."}));
  EXPECT_TRUE(invite->pendingCopy());
  desktop.clear();
  invite->inviteByEmail();
  runFor(200);
  answer("Second text");
  EXPECT_EQ(desktop, (std::vector<std::string>{"copy Second text",
                                               "open mailto:?subject=Quorvane - New Meeting&body=Second%20text"}));
}

TEST_F(InMeetingInviteTest, TeamMembersGetTheMeetingUrlAsJsonAndALinkOpensTheDialoutPage) {
  EXPECT_EQ(Meeting::invitationData("a\"b\\c"), "{\"meeting_url\": \"a\\\"b\\\\c\"}");
  auto invite = enter();
  ASSERT_TRUE(invite);
  // Without a team-chat connection the dial-out manager only says so.
  invite->inviteToMeeting({});
  EXPECT_EQ(logged("[dialout] No team client intance available"), 0);
  invite->inviteToMeeting({"12", "x"});
  EXPECT_EQ(logged("[dialout] No team client intance available"), 1);

  // Dial-out offered: the dialog opens with the number without "+1".
  EXPECT_TRUE(invite->showDialout("+1 (212) 555-0166"));
  EXPECT_TRUE(screen->isModalShown(Screen::ModalBoxType::in_meeting_invite));
  events.clear();
  runFor(200);
  EXPECT_EQ(std::count(events.begin(), events.end(), "phone-dialer-change"), 1);
  invite->show(false);
  EXPECT_FALSE(screen->isModalShown(Screen::ModalBoxType::in_meeting_invite));
  meeting->conference()->subscription()->audio_attrs.conference_dialout_policy = "host";
  EXPECT_FALSE(invite->showDialout("2125550166"));
  EXPECT_FALSE(screen->isModalShown(Screen::ModalBoxType::in_meeting_invite));
  EXPECT_FALSE(invite->getState().dialoutAvailable);
}

}  // namespace
}  // namespace qrv_test
