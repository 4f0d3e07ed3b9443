// Personal invites on the test clock: the client root's registry as the
// server announces and ends invites, the lifetime timers of announced and
// own invites, answering, and who invites whom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockSteps.h"
#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UIClock.h"

namespace personal_invites_test {

using namespace ucc_ui_test;
using UCC::UI::APersonalInvite;
using UCC::UI::UIClock;
using Lines = std::vector<std::string>;

constexpr uint64_t kMe = 500;
constexpr uint64_t kPeer = 77;

// Builds what the server sends, with the UUID in `inviteText`, the lifetime in seconds in
// `value47` and the status in `value49`. By default the peer invites the logged-in user. Status 1
// announces an invite, while 3 and 4 are used below as end statuses.
UCC::PersonalInviteInfo record(const std::string& uuid, uint32_t status, uint32_t lifetime = 0,
                               uint64_t invited = kMe, uint64_t inviting = kPeer) {
  UCC::PersonalInviteInfo info;
  info.firstId = invited;
  info.secondId = inviting;
  info.inviteText = uuid;
  info.secondText = "join " + uuid;
  info.value47 = lifetime;
  info.value49 = status;
  return info;
}

// Tests act as the server through `announce` and as the user through `invitePeer` or an answer.
// They then read two separate logs: `slots` for what the user interface was told and `sent` for
// what went out to the server.
class PersonalInvites : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is shared by the whole process, so it goes manual before the loops exist and any
    // timer can start on it.
    UIClock::setManual(true);
    loops = std::make_unique<TwoLoops>();
    loops->logIn(kMe);
    loops->loop.call([&] { loops->net()->setMyUID(kMe); });
  }
  void TearDown() override {
    // The loops go first, while the clock is still manual. Only then does the real clock return
    // for the tests that follow.
    loops.reset();
    UIClock::setManual(false);
  }

  TestClient& client() { return *loops->client; }
  void announce(const UCC::PersonalInviteInfo& info) {
    loops->listener([&](UCC::Client::Listener& l) { l.uccOnPersonalInvite(info); });
    // Waits for the announcement to pass through the loops, so callers can check the result
    // straight away.
    loops->settle();
  }
  // The hook lines about invites only.
  Lines slots() const {
    Lines out;
    for (const std::string& line : loops->client->hookLog.lines())
      if (line.rfind("invite added", 0) == 0 || line.rfind("invite removed", 0) == 0)
        out.push_back(line);
    return out;
  }
  // The commands sent to the server, each with the peer, the UUID in brackets and the status.
  Lines sent() const {
    Lines out;
    for (const std::string& line : loops->client->netLog.lines())
      if (line.rfind("personalInvite", 0) == 0)
        out.push_back(line);
    return out;
  }
  bool listed(const std::string& uuid) {
    bool found = false;
    // The registry is read on its own loop. `call` returns after the lambda has run, which is why
    // `found` can be captured by reference.
    loops->loop.call([&] { found = client().findPersonalInvite(uuid) != nullptr; });
    return found;
  }
  // Invites the peer through a user made directly, not through a users list.
  RefObj::Ptr invitePeer(uint32_t lifetime) {
    RefObj::Ptr invite;
    loops->loop.call([&] {
      auto* info = new UCC::UI::AUserInfo(kPeer);
      RefObj::Ptr user = RefObj::Ptr::adopt(new UCC::UI::AUser(info, loops->net(), kMe));
      // Gives up the creation reference, leaving the user object to keep the info. The user itself
      // goes at the end of the lambda, and the returned invite has to outlive it.
      info->release();
      invite = user.as<UCC::UI::AUser>()->invite("call me", lifetime);
    });
    loops->settle();
    return invite;
  }

  std::unique_ptr<TwoLoops> loops;
};

TEST_F(PersonalInvites, AnnouncedInviteExpiresAfterItsLifetimeAndSendsTheExpiry) {
  announce(record("u-30", 1, 30));
  EXPECT_EQ(slots(), (Lines{"invite added u-30"}));
  // A lifetime of 30 seconds is 30000 ms, so the invite is still listed at 29999 and the next
  // millisecond ends it. The slot then reports status 6, while the command to the server carries
  // 5.
  ASSERT_TRUE(advanceClock(*loops, 29999));
  EXPECT_TRUE(listed("u-30"));
  ASSERT_TRUE(advanceClock(*loops, 1));
  EXPECT_EQ(slots(), (Lines{"invite added u-30", "invite removed u-30 6"}));
  EXPECT_FALSE(listed("u-30"));
  EXPECT_EQ(sent(), (Lines{"personalInvite 77 [u-30] 5"})) << "the command names the peer, the inviting user";
  ASSERT_TRUE(advanceClock(*loops, 60000));
  EXPECT_EQ(slots().size(), 2u) << "the timer runs once";
}

TEST_F(PersonalInvites, OwnInviteIsHandedBackCountedAndExpiresTwoSecondsLater) {
  RefObj::Ptr invite = invitePeer(30);
  ASSERT_TRUE(invite);
  const std::string uuid = invite.as<APersonalInvite>()->uuid();
  EXPECT_FALSE(uuid.empty());
  EXPECT_TRUE(listed(uuid));
  EXPECT_TRUE(slots().empty()) << "an own invite calls no slot when it is added";
  EXPECT_EQ(sent(), (Lines{"personalInvite 77 [" + uuid + "] 1"}));
  // An own invite lasts two seconds longer than its lifetime: 30 + 2 seconds is 32000 ms, so it is
  // still listed at 31999.
  ASSERT_TRUE(advanceClock(*loops, 31999));
  EXPECT_TRUE(listed(uuid));
  ASSERT_TRUE(advanceClock(*loops, 1));
  EXPECT_EQ(slots(), (Lines{"invite removed " + uuid + " 6"}));
  EXPECT_EQ(sent().back(), "personalInvite 77 [" + uuid + "] 5");
  // Out of the registry, the caller's reference keeps the invite whole.
  EXPECT_EQ(invite.as<APersonalInvite>()->refCount(), 1);
  EXPECT_EQ(invite.as<APersonalInvite>()->text(), "call me");
  EXPECT_EQ(invite.as<APersonalInvite>()->peer(), kPeer);
}

TEST_F(PersonalInvites, ZeroLifetimeHasNoTimerAndWaitsForTheEndStatus) {
  announce(record("u-0", 1, 0));
  loops->loop.call([&] { EXPECT_FALSE(client().findPersonalInvite("u-0")->timerRunning()); });
  ASSERT_TRUE(advanceClock(*loops, 1000000));
  EXPECT_TRUE(listed("u-0"));
  // The server's end status is handed to the slot as it came, here 4.
  announce(record("u-0", 4));
  EXPECT_EQ(slots(), (Lines{"invite added u-0", "invite removed u-0 4"}));
  EXPECT_FALSE(listed("u-0"));
  EXPECT_TRUE(sent().empty()) << "an end from the server is not answered";
}

TEST_F(PersonalInvites, AnnouncementsTheRegistryIgnores) {
  struct Case {
    const char* name;
    std::vector<UCC::PersonalInviteInfo> records;
    Lines slots;
    std::string logged;
  };
  // The cases share one registry and run in this order. "twice" and "zero" stay listed, and the
  // check after the loop relies on that. The clock never advances here, so the 30 second lifetime
  // does not run out.
  const std::vector<Case> cases = {
      {"empty UUID", {record("", 1, 30)}, {}, "UCC::UI ignore personal invite with empty UUID"},
      {"same UUID twice",
       {record("twice", 1, 30), record("twice", 1, 30)},
       {"invite added twice"},
       "UCC::UI ignore personal invite [twice] with status 1 (found)"},
      {"status 0 for a known UUID",
       {record("zero", 1), record("zero", 0)},
       {"invite added zero"},
       "UCC::UI ignore personal invite [zero] with status 0 (found)"},
      {"end status of an unknown UUID", {record("never", 3)}, {}, "UCC::UI ignore personal invite [never] with status 3 (not found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `slots` reads the whole hook log, so lines from the case before have to go first.
    client().hookLog.clear();
    qrv_test::ScopedCapture log;
    for (const auto& r : c.records)
      announce(r);
    EXPECT_EQ(slots(), c.slots);
    EXPECT_TRUE(log->contains(c.logged));
  }
  loops->loop.call([&] {
    // Inside a lambda a failed ASSERT leaves just the lambda, which is enough to keep the lines
    // below from following a null pointer.
    ASSERT_NE(client().firstPersonalInvite(), nullptr);
    EXPECT_EQ(client().firstPersonalInvite()->uuid(), "twice");
    EXPECT_EQ(client().firstPersonalInvite()->next->uuid(), "zero");
    EXPECT_EQ(client().firstPersonalInvite()->next->next, nullptr) << "each UUID listed once";
  });
}

TEST_F(PersonalInvites, AnswersLeaveTheRegistryQuietlyAndStopTheTimer) {
  struct Case {
    const char* uuid;
    void (APersonalInvite::*answer)();
    uint32_t status;
  };
  // Each answer sends its own status: 2 for accept, 3 for decline and 4 for cancel.
  const Case cases[] = {
      {"acc", &APersonalInvite::accept, 2}, {"dec", &APersonalInvite::decline, 3}, {"can", &APersonalInvite::cancel, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    client().hookLog.clear();
    client().netLog.clear();
    announce(record(c.uuid, 1, 30));
    loops->loop.call([&] { (client().findPersonalInvite(c.uuid)->*c.answer)(); });
    loops->settle();
    EXPECT_FALSE(listed(c.uuid));
    EXPECT_EQ(sent(), (Lines{"personalInvite 77 [" + std::string(c.uuid) + "] " + std::to_string(c.status)}));
    qrv_test::ScopedCapture log;
    // The server's end for an invite already answered finds nothing to remove. It is logged and
    // ignored, and no "invite removed" line follows.
    announce(record(c.uuid, 4));
    EXPECT_TRUE(log->contains("UCC::UI ignore personal invite [" + std::string(c.uuid) + "] with status 4 (not found)"));
    EXPECT_EQ(slots(), (Lines{"invite added " + std::string(c.uuid)}));
  }
  // 40 seconds is past the 30 second lifetime of all three invites. The net log was last cleared
  // for the third case, so the one command left is its cancel, and an expiry from any of the three
  // would add to it.
  ASSERT_TRUE(advanceClock(*loops, 40000));
  EXPECT_EQ(sent().size(), 1u) << "no expiry is sent for an answered invite";
}

TEST_F(PersonalInvites, FromAndToBothWays) {
  announce(record("in", 1, 0, kMe, kPeer));
  // Invites in both directions are in the registry at once, so each must work out its sides from
  // its own record.
  RefObj::Ptr out = invitePeer(0);
  loops->loop.call([&] {
    APersonalInvite* incoming = client().findPersonalInvite("in");
    ASSERT_NE(incoming, nullptr);
    EXPECT_FALSE(incoming->outgoing());
    EXPECT_EQ(incoming->from(), kPeer);
    EXPECT_EQ(incoming->to(), kMe);
    auto* outgoing = out.as<APersonalInvite>();
    EXPECT_TRUE(outgoing->outgoing());
    EXPECT_TRUE(outgoing->local());
    EXPECT_EQ(outgoing->from(), kMe);
    EXPECT_EQ(outgoing->to(), kPeer);
  });
}

}  // namespace personal_invites_test
