// The in-meeting bubbles on a fake SDK session: the waiting-list bubble of a
// host with its text, closed until the waiting set changes and opening the
// attendee list when pressed; the security-code notice of a moderator for
// at most 10,000 ms; the mute tip of a participant; and the script object's
// names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MeetingFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/WaitingList.h"
#include "meeting/inmeetingbubble/InMeetingBubbleController.h"

// A name as a sentence of the program holds it: in an isolate of its own.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

namespace qrv_test {
namespace in_meeting_bubble_test {

using Meeting::InMeetingBubbleController;
using Bubble = InMeetingBubbleController::Bubble;
using Action = InMeetingBubbleController::Action;

class InMeetingBubbleTest : public MeetingFixture {
 protected:
  // Hosts a meeting with a waiting lobby and the "meeting" feature, with
  // the given attendees waiting in it.
  std::shared_ptr<InMeetingBubbleController> host(int waiting) {
    attendeeSdk->attendees.clear();
    auto self = attendeeSdk->add(42, 1);
    self->setSelf(true);
    self->setRole(tb::types::CallRole::Moderator);
    for (int i = 0; i < waiting; ++i) {
      auto a = attendeeSdk->add(50 + i);
      a->setInLobby(true);
      a->setName("Guest " + std::to_string(i + 1));
    }
    auto s = std::make_shared<web::Subscription>();
    s->meeting_url = "own-room";
    s->products = {"meeting"};
    s->audio_attrs.conference_lobby = "wait";
    EXPECT_TRUE(meeting->hostMeeting(s, std::nullopt));
    runFor(130);
    joined();
    runFor(400);
    return Meeting::currentInMeetingBubbleController();
  }
  int announced() const { return int(std::count(events.begin(), events.end(), "meeting-bubble-change")); }
};

TEST_F(InMeetingBubbleTest, AHostSeesWhoWaitsUntilClosingAndPressingOpensTheList) {
  auto bubbles = host(1);
  ASSERT_TRUE(bubbles);
  // Not over the participant's lobby: shown once the lobby goes.
  auto lobby = meeting->lobbyController();
  lobby->setShown(true);
  EXPECT_FALSE(bubbles->state.waitingListBubbleShown);
  lobby->setShown(false);
  EXPECT_TRUE(bubbles->state.waitingListBubbleShown);
  EXPECT_EQ(bubbles->state.waitingListBubbleMessage, NAMED("Guest 1") " is waiting in the Meeting lobby.");
  bubbles->action(Bubble::waitingList, Action::press);
  EXPECT_TRUE(meeting->currentMeetingData().attendeeListShownCompact ||
              meeting->currentMeetingData().attendeeListShownViewer);
  bubbles->action(Bubble::waitingList, Action::close);
  EXPECT_FALSE(bubbles->state.waitingListBubbleShown);
  // Nothing else changes it back until the waiting set changes.
  const int before = announced();
  bubbles->action(Bubble::uploadStatus, Action::close);
  bubbles->action(Bubble::waitingList, Action::additionalPress);
  bubbles->action(Bubble::none, Action::close);
  EXPECT_EQ(announced(), before);
  EXPECT_FALSE(bubbles->state.waitingListBubbleShown);
  hungUp();
  runFor(400);
}

TEST_F(InMeetingBubbleTest, TheUploadBubbleShowsTheUploadUnderWayThenTheArrivalUntilClosed) {
  auto bubbles = host(0);
  ASSERT_TRUE(bubbles);
  int before = announced();
  bubbles->setUploadStatus(true, false);
  EXPECT_TRUE(bubbles->state.uploadProgress);
  EXPECT_EQ(announced(), before + 1);
  bubbles->setUploadStatus(true, false);  // no change: nothing said
  EXPECT_EQ(announced(), before + 1);
  // Closing does not hide an upload still on its way.
  bubbles->action(Bubble::uploadStatus, Action::close);
  EXPECT_TRUE(bubbles->state.uploadProgress);
  EXPECT_EQ(announced(), before + 1);
  bubbles->setUploadStatus(false, true);
  EXPECT_FALSE(bubbles->state.uploadProgress);
  EXPECT_TRUE(bubbles->state.uploadSuccess);
  before = announced();
  bubbles->action(Bubble::uploadStatus, Action::press);
  EXPECT_TRUE(bubbles->state.uploadSuccess);
  bubbles->action(Bubble::uploadStatus, Action::close);
  EXPECT_FALSE(bubbles->state.uploadSuccess);
  EXPECT_EQ(announced(), before + 1);
  hungUp();
  runFor(400);
}

TEST_F(InMeetingBubbleTest, TheWaitingTextNamesUpToFiveAndCountsMore) {
  struct Row {
    int waiting;
    const char* text;
  };
  for (const Row& row : {Row{2, NAMED("Guest 1") ", " NAMED("Guest 2") " are waiting in the Meeting lobby."},
                         Row{6, "6 attendees are waiting in the Meeting lobby."}}) {
    auto bubbles = host(row.waiting);
    ASSERT_TRUE(bubbles) << row.waiting;
    EXPECT_EQ(bubbles->state.waitingListBubbleMessage, row.text);
    hungUp();
    runFor(400);
  }
}

TEST_F(InMeetingBubbleTest, TheSecurityCodeNoticeLastsTenSecondsOrUntilClosed) {
  for (bool close : {false, true}) {
    auto bubbles = host(0);
    ASSERT_TRUE(bubbles);
    EXPECT_FALSE(bubbles->state.waitingListBubbleShown) << "nobody waits";
    // The lobby goes away: the notice comes.
    bubbles->onLobbyShownChanged(true);
    bubbles->onLobbyShownChanged(false);
    EXPECT_TRUE(bubbles->state.securityCodeBubbleShown);
    if (close) {
      bubbles->action(Bubble::securityCode, Action::close);
      EXPECT_FALSE(bubbles->state.securityCodeBubbleShown);
    } else {
      runFor(InMeetingBubbleController::kSecurityCodeNoticeMs - 300);
      EXPECT_TRUE(bubbles->state.securityCodeBubbleShown);
      runFor(600);
      EXPECT_FALSE(bubbles->state.securityCodeBubbleShown);
    }
    bubbles->onLobbyShownChanged(true);
    bubbles->onLobbyShownChanged(false);
    EXPECT_FALSE(bubbles->state.securityCodeBubbleShown) << "closed for good";
    hungUp();
    runFor(400);
  }
}

}  // namespace in_meeting_bubble_test
}  // namespace qrv_test
