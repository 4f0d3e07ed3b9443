// What a conference learns of its meeting: another attendee and a bundled
// attendee with media, from the ids known at its entry, the SDK's bundles and
// the later notifications; it stops listening once it knows both.
#include <gtest/gtest.h>

#include <vector>

#include "MeetingFixture.h"
#include "meeting/ConferenceStat.h"

namespace qrv_test {
namespace {

using tb::types::SessionId;

class ConferenceStatTest : public MeetingFixture {
 protected:
  template <class F>
  void bundleSays(F call) {
    Application::App::instance().adaptors.bundledAttendee.deliver(call);
  }
};

TEST_F(ConferenceStatTest, TheIdsAndBundlesAtEntryThenTheNotificationsCompleteIt) {
  // One known id and no later join: never complete.
  {
    attendeeSdk->add(1, 0);
    Meeting::ConferenceStat stat({SessionId{1}});
    EXPECT_FALSE(stat.otherAttendeeSeen);
    EXPECT_FALSE(stat.bundledMediaSeen);
    EXPECT_TRUE(stat.listening());
    // A bundle whose media went to none changes nothing.
    bundleSays([](auto* d) { d->onAttendeeMediaChanged(SessionId{1}, 0u); });
    EXPECT_FALSE(stat.complete());
    bundleSays([](auto* d) { d->onAttendeeMediaChanged(SessionId{1}, 1u); });
    EXPECT_TRUE(stat.bundledMediaSeen);
    EXPECT_TRUE(stat.listening());
    bundleSays([](auto* d) { d->onAttendeeJoined(SessionId{2}); });
    EXPECT_TRUE(stat.complete());
    EXPECT_FALSE(stat.listening());
  }
  // Two known ids, the second a bundle with media: complete at once, never
  // listening; an id the SDK does not know is passed over.
  attendeeSdk->add(3, 4);
  {
    Meeting::ConferenceStat stat({SessionId{9}, SessionId{1}, SessionId{3}});
    EXPECT_TRUE(stat.complete());
    EXPECT_FALSE(stat.listening());
  }
  // Without an active session the bundles are not asked.
  attendeeSdk->active = false;
  Meeting::ConferenceStat stat({SessionId{1}, SessionId{3}});
  EXPECT_TRUE(stat.otherAttendeeSeen);
  EXPECT_FALSE(stat.bundledMediaSeen);
  EXPECT_TRUE(stat.listening());
}

}  // namespace
}  // namespace qrv_test
