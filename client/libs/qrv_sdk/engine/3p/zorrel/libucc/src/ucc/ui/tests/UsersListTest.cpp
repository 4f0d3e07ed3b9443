// A persona's users: the names shown for them, their walls (hostile
// profile texts included), their moves between the roster and the
// temporary users with the lines and hooks each gives, profile
// subscriptions across a disconnection, roster groups, and the personas'
// main mark and dump. The persona lives on the chat loop of TwoLoops; its
// subscriptions reach the recording protocol client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockSteps.h"
#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/Group.h"

namespace users_list_test {

using namespace ucc_ui_test;
using UCC::UI::APersona;
using UCC::UI::AUser;
using UCC::UI::AUserInfo;
using UCC::UI::AUsersList;
using Lines = std::vector<std::string>;

// Uid of the persona under test; it comes back in the expected texts, as in "by 100" for requests
// and "added 100" or "changed 100" for hooks.
constexpr uint64_t kOwner = 100;

// Writes one line per hook into a shared Record, so a test can compare the whole sequence of hooks
// and not just their number. It holds the record by reference, so the record has to outlive the
// list.
class RecordingUsers : public AUsersList {
 public:
  RecordingUsers(UCC::UI::NetClient* client, Record& record) : AUsersList(client, 0), m_record(record) {}
  void onUserAdded(AUser* u) override { m_record.add("added " + std::to_string(u->uid())); }
  void onUserChanged(AUser* u) override { m_record.add("changed " + std::to_string(u->uid())); }
  void onTmpUserChanged(AUser* u) override { m_record.add("tmp " + std::to_string(u->uid())); }
  void onGroupChanged(UCC::UI::Group* g) override {
    m_record.add(std::string("group ") + std::to_string(g->groupId) + (g->failed ? " failed" : ""));
  }

 private:
  Record& m_record;
};

// Overriding createUsersList() is what puts the recording list into the persona; the rest of the
// behaviour is TestPersona's.
class UsersPersona : public TestPersona {
 public:
  UsersPersona(UCC::UI::NetClient* client, uint64_t uid, Record& record) : TestPersona(client, uid), m_record(record) {}
  AUsersList* createUsersList() override { return new RecordingUsers(client(), m_record); }

 private:
  Record& m_record;
};

// The returned Ptr owns the information. In calls such as
// syncUserInfo(userInfo(7).as<AUserInfo>()) that temporary lives until the end of the full
// expression, so the raw pointer holds for the duration of the call.
RefObj::Ptr userInfo(uint64_t uid, std::vector<uint64_t> groups = {}) {
  RefObj::Ptr info = RefObj::Ptr::adopt(new AUserInfo(uid));
  for (uint64_t g : groups)
    info.as<AUserInfo>()->addGroup(g);
  return info;
}


// Members are destroyed in reverse order: loops goes before hooks, so a persona that ends with the
// loops can still reach its record.
class Users : public ::testing::Test {
 protected:
  Users() {
    // Set before the persona is asked for below; a persona made earlier would not have the
    // recording list.
    loops.client->personaFactory = [this](UCC::UI::NetClient* net, uint64_t uid) -> APersona* {
      return new UsersPersona(net, uid, hooks);
    };
    onLoop([&] { persona = loops.client->findOrCreatePersona(kOwner); });
  }
  // The persona belongs to the chat loop, so the tests reach the list and its users through this
  // call.
  void onLoop(const std::function<void()>& fn) { loops.loop.call(fn); }
  AUsersList& list() { return *persona->usersList(); }
  // Lets the loops settle first, because a request made on the chat loop reaches the log later.
  // The count covers the whole test, which is why repeated subscriptions are expected as 1, 2 and
  // then 3.
  size_t sent(const std::string& line) {
    loops.settle();
    return loops.client->netLog.count(line);
  }

  Record hooks;
  TwoLoops loops;
  APersona* persona = nullptr;
};

TEST_F(Users, DisplayNamesFollowTheirRulesInOrder) {
  // Bit 56 lies above the digits: 15551234567 needs far fewer than 56 bits, so the low part of the
  // id is the number itself and is shown with a plus sign in front.
  const uint64_t phoneUser = (uint64_t{1} << 56) | 15551234567ull;
  struct Case {
    const char* label;
    uint64_t uid;
    const char* first;
    const char* last;
    const char* phone;
    const char* email;
    const char* profile;
    const char* shown;
  };
  // Several rows also fill fields of later rules to prove the order: "Ann Lee" has a phone and an
  // e-mail that must lose, and the phone-number user has a first name that must lose to its
  // number. The letters in the labels follow the order of the rules.
  const Case cases[] = {
      {"a: a phone-number user shows its number, made from its id", phoneUser, "Ann", "", "", "", "", "+15551234567"},
      {"b: first and last name", 7, "Ann", "Lee", "+1 555", "a@b.c", "", "Ann Lee"},
      {"b: first name only", 7, "Ann", "", "", "", "", "Ann"},
      {"c: last name only", 7, "", "Lee", "+1 555", "", "", "Lee"},
      {"d: the phone-number text", 7, "", "", "+1 555", "a@b.c", "", "+1 555"},
      {"e: the e-mail's local part", 7, "", "", "", "bob@x.org", "", "bob"},
      {"e: an e-mail starting with its @", 7, "", "", "", "@x.org", "", "@x.org"},
      {"f: the profile's first number, home country US", 7, "", "", "", "", 
       R"({"phone_numbers":[{"country":"US","e164":"+15550001","global":"+1 555-0001","local":"(555) 0001"},)"
       R"({"e164":"+4930"}]})",
       "(555) 0001"},
      {"f: no number in the profile", 7, "", "", "", "", "{}", "#7"},
      {"f: a profile number without any text", 7, "", "", "", "", R"({"phone_numbers":[{}]})", "#7"},
      {"f: a profile that is not JSON", 7, "", "", "", "", "{oops", "#7"},
      {"g: the owner itself", kOwner, "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefObj::Ptr info = userInfo(c.uid);
    auto* i = info.as<AUserInfo>();
    i->firstName = c.first;
    i->lastName = c.last;
    i->phone = c.phone;
    i->email = c.email;
    i->profile = c.profile;
    onLoop([&] {
      // The new user is adopted and so released at the end of the lambda, still on the loop. Each
      // row gets a fresh information and user, so no name carries over.
      RefObj::Ptr user = RefObj::Ptr::adopt(list().createUser(i, loops.net()));
      EXPECT_EQ(user.as<AUser>()->displayName(), c.shown);
    });
  }
  // A name the server gave stays, also through a new information.
  RefObj::Ptr info = userInfo(7);
  info.as<AUserInfo>()->displayName = "Given";
  info.as<AUserInfo>()->firstName = "Ann";
  onLoop([&] {
    RefObj::Ptr user = RefObj::Ptr::adopt(list().createUser(info.as<AUserInfo>(), loops.net()));
    EXPECT_EQ(user.as<AUser>()->displayName(), "Given");
  });
}

TEST_F(Users, HostileProfileTextsLeaveTheWallEmptyAndCrashNothing) {
  qrv_test::ScopedCapture log;
  const std::string big(1 << 20, 'w');
  // 0xff and 0xfe never occur in UTF-8, and 0xc3 starts a sequence that the closing quote cuts
  // off. The row using it expects the three bytes back unchanged.
  std::string badUtf8 = "{\"wall\":\"\xff\xfe\xc3\"}";
  struct Case {
    const char* label;
    std::string profile;
    std::string wall;
    // Whether the row must log a parse failure. An empty profile and a wall of the wrong type give
    // an empty wall without that line.
    bool parseLine;
  };
  const Case cases[] = {
      {"a wall", R"({"wall":"Hello","bio":"x"})", "Hello", false},
      {"empty", "", "", false},
      {"not JSON", "{oops", "", true},
      {"not an object", "[1,2,3]", "", true},
      {"a 1 MB wall", "{\"wall\":\"" + big + "\"}", big, false},
      {"1 MB of garbage", "{" + big, "", true},
      {"bad UTF-8", badUtf8, "\xff\xfe\xc3", false},
      {"a wall that is not a text", R"({"wall":{"a":1}})", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The capture runs through all rows, so each row looks at the difference from this count.
    const size_t before = countPrefix(log, "Fail parse contact profile [");
    RefObj::Ptr info = userInfo(9);
    info.as<AUserInfo>()->profile = c.profile;
    onLoop([&] {
      // Every row uses uid 9, so later rows update the user the first one made. An empty wall
      // expected after "Hello" or after the 1 MB text therefore also shows that the old wall does
      // not linger.
      list().syncUserInfo(info.as<AUserInfo>());
      AUser* user = list().findUser(9, AUsersList::kAny);
      // A failed ASSERT leaves just this lambda; the loop over the rows goes on.
      ASSERT_NE(user, nullptr);
      EXPECT_EQ(user->wall().size(), c.wall.size());
      // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of text; the size
      // check above gives the useful numbers.
      EXPECT_TRUE(user->wall() == c.wall);
      EXPECT_FALSE(user->displayName().empty());
    });
    EXPECT_EQ(countPrefix(log, "Fail parse contact profile [") - before, c.parseLine ? 1u : 0u);
  }
}

TEST_F(Users, UsersMoveBetweenTheRosterAndTheTemporaryOnes) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    // Unknown, in no group: a temporary user.
    list().syncUserInfo(userInfo(7).as<AUserInfo>());
    EXPECT_EQ(list().findUser(7, AUsersList::kRegular), nullptr);
    ASSERT_NE(list().findUser(7, AUsersList::kAny), nullptr);
    EXPECT_TRUE(list().findUser(7, AUsersList::kAny)->flags & AUser::kSynced);
    // Gains a group: a regular user.
    list().syncUserInfo(userInfo(7, {4}).as<AUserInfo>());
    ASSERT_NE(list().findUser(7, AUsersList::kRegular), nullptr);
    EXPECT_EQ(list().tmpCount(), 1u) << "only the own user stays temporary";
    // Updated while in a group.
    list().syncUserInfo(userInfo(7, {4, 5}).as<AUserInfo>());
    // Wanted, then out of every group: temporary again, subscribed.
    list().findUser(7, AUsersList::kRegular)->want(false);
    // The user was marked as wanted while still in the roster. Losing its last group is expected
    // to lead to a single profile request, checked at the end of the test.
    list().syncUserInfo(userInfo(7).as<AUserInfo>());
    EXPECT_EQ(list().findUser(7, AUsersList::kRegular), nullptr);
    // Unknown and in a group: straight into the roster.
    list().syncUserInfo(userInfo(8, {4}).as<AUserInfo>());
    // The own user, in no group, is regular too.
    list().syncUserInfo(userInfo(kOwner).as<AUserInfo>());
    EXPECT_NE(list().findUser(kOwner, AUsersList::kRegular), nullptr);
  });
  // One line for each of the six syncs: 7 appears as temporary, enters the roster, is updated, and
  // leaves its groups, which is reported as "changed" and not "tmp"; then 8 and the own user are
  // added.
  EXPECT_EQ(hooks.lines(), (Lines{"tmp 7", "added 7", "changed 7", "changed 7", "added 8", "added 100"}));
  // User 8 has no such line, as it was never temporary; 7 and the own user were, and each moves
  // once.
  EXPECT_EQ(countPrefix(log, "UCC::UI move user 7 from TMP to regular"), 1u);
  EXPECT_EQ(countPrefix(log, "UCC::UI move user 100 from TMP to regular"), 1u);
  EXPECT_EQ(countPrefix(log, "UCC::UI:: User["), 1u);
  EXPECT_TRUE(log->contains("UCC::UI:: subscribe to user profile 7"));
  EXPECT_EQ(sent("requestObjectInfo 7 0 by 100"), 1u);
}

TEST_F(Users, SubscriptionsEndWithTheConnectionAndComeBackForWatchedUsers) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    AUser* u = list().findUser(8, AUsersList::kCreate);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(list().findUser(8, AUsersList::kRegular), nullptr) << "made temporary";
    u->want(true);
    // want(true) has already subscribed, so this call must log that and send nothing; one request
    // is expected for both calls.
    u->subscribeProfile();
  });
  EXPECT_EQ(sent("requestObjectInfo 8 0 by 100"), 1u);
  EXPECT_TRUE(log->contains("UCC::UI:: already subscribed to user profile 8"));
  onLoop([&] {
    list().setOffline();
    AUser* u = list().findUser(8, AUsersList::kAny);
    // Going offline clears both flags. With kSubscribed left set, the next subscribeProfile()
    // would count as a repeat and send no request.
    EXPECT_EQ(u->flags & (AUser::kWanted | AUser::kSubscribed), 0u);
    u->subscribeProfile();
  });
  EXPECT_EQ(sent("requestObjectInfo 8 0 by 100"), 2u) << "the server forgot it with the connection";

  // A watched user is subscribed again when the persona goes online.
  onLoop([&] {
    list().setOffline();
    // Set after setOffline() has cleared the wanted flag, so the watch count alone has to bring
    // the subscription back; the third request can come from setOnline() only.
    list().findUser(8, AUsersList::kAny)->watchCount = 1;
    list().setOnline();
  });
  EXPECT_EQ(sent("requestObjectInfo 8 0 by 100"), 3u);

  // Roster members and the owner are never subscribed.
  onLoop([&] {
    list().syncUserInfo(userInfo(9, {4}).as<AUserInfo>());
    list().findUser(9, AUsersList::kRegular)->subscribeProfile();
    // The owner has not been synced here and is still temporary, yet it is refused with the same
    // line as a roster member.
    list().findUser(kOwner, AUsersList::kAny)->subscribeProfile();
  });
  EXPECT_TRUE(log->contains("UCC::UI:: ignore subscribed for roster member profile 9"));
  EXPECT_TRUE(log->contains("UCC::UI:: ignore subscribed for roster member profile 100"));
  EXPECT_EQ(sent("requestObjectInfo 9 0 by 100"), 0u);
}

TEST_F(Users, UnwatchEndsASubscriptionOnlyForAnUnwantedUser) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    AUser* wanted = list().findUser(8, AUsersList::kCreate);
    wanted->want(true);
    wanted->watchCount = 1;
    // The count falls from 1 to 0, but the wanted flag holds the subscription, so no release is
    // sent.
    wanted->unwatch();
    EXPECT_TRUE(wanted->flags & AUser::kSubscribed);

    AUser* watched = list().findUser(9, AUsersList::kCreate);
    watched->watchCount = 2;
    watched->subscribeProfile();
    // From 2 to 1 the subscription stays; the second call reaches 0 and releases it.
    watched->unwatch();
    watched->unwatch();
    EXPECT_FALSE(watched->flags & AUser::kSubscribed);
    // The count is raised by hand without a new subscription, so the next unwatch() finds nothing
    // to end. It must log this and not send a second release.
    watched->watchCount = 1;
    watched->unwatch();
  });
  size_t stillZero = 0;
  size_t stillOne = 0;
  for (const std::string& m : log->messages()) {
    // The number in brackets is the watch count left after the call: 0 for the wanted user 8, 1
    // for user 9 after its first unwatch().
    stillZero += m.find(" 8 still subscribed (0)") != std::string::npos;
    stillOne += m.find(" 9 still subscribed (1)") != std::string::npos;
  }
  EXPECT_EQ(stillZero, 1u) << "a wanted user keeps its subscription";
  EXPECT_EQ(stillOne, 1u);
  EXPECT_TRUE(log->contains("UCC::UI:: unsubscribe from user profile 9"));
  EXPECT_TRUE(log->contains("UCC::UI:: already not subscribed to user profile 9"));
  EXPECT_EQ(sent("releaseObjectInfo 9 by 100"), 1u);
  EXPECT_EQ(sent("releaseObjectInfo 8 by 100"), 0u);
}

TEST_F(Users, RosterGroupsAreKeptAndTheOwnUserHearsOfItsGroups) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr card = RefObj::Ptr::adopt(new UCC::UI::ContactInfo());
  card.as<UCC::UI::ContactInfo>()->firstName = "Team";
  onLoop([&] {
    list().syncUserInfo(userInfo(kOwner, {4}).as<AUserInfo>());
    list().setOnline();
    // Drops the lines of the setup above, so the comparison below starts at the first group
    // information.
    hooks.clear();
    list().onGroupInfo(4, 55, card.as<UCC::UI::ContactInfo>());
    list().onGroupInfo(4, 0, card.as<UCC::UI::ContactInfo>());
    list().onGroupInfoFailed(4);
    // Group 99 is in no user's groups; it must give a log line but no hook and no new group, hence
    // the count of 1 below.
    list().onGroupInfoFailed(99);
    UCC::UI::Group* g = list().findGroup(4);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->owner, 55u) << "a zero second id keeps the stored one";
    // Still resolved although a failure came last: failing marks the group but does not take back
    // what was known.
    EXPECT_TRUE(g->resolved);
    EXPECT_EQ(g->contact().rosterInfo.firstName, "Team");
    EXPECT_EQ(list().groupCount(), 1u);
  });
  // Each group information is followed by "changed 100", because the own user is in group 4. The
  // failure reports the group alone.
  EXPECT_EQ(hooks.lines(), (Lines{"group 4", "changed 100", "group 4", "changed 100", "group 4 failed"}));
  // The logger folds the repeated line.
  EXPECT_EQ(countPrefix(log, "UCC:: notify ME changed because group 4 changed, chat: P:0:0"), 1u);
  EXPECT_TRUE(log->contains("UCC::UI::AUsersList group 99 not found"));
}

TEST_F(Users, PersonasAreMainForTheAccountAndDumpTheirUsers) {
  onLoop([&] {
    // The account becomes 99, so that persona 100 is not the account's own. Of the cases below, 0
    // and 99 count as main and 105 does not.
    loops.client->setOwnUID(kOwner - 1);
    loops.net()->setMyUID(kOwner - 1);
  });
  struct Case {
    uint64_t uid;
    bool main;
  };
  for (const Case& c : {Case{0, true}, Case{kOwner - 1, true}, Case{kOwner + 5, false}}) {
    SCOPED_TRACE(c.uid);
    RefObj::Ptr p = RefObj::Ptr::adopt(new TestPersona(loops.net(), c.uid));
    EXPECT_EQ(p.as<APersona>()->isMain(), c.main);
  }
  std::string dump;
  onLoop([&] {
    list().syncUserInfo(userInfo(7, {4, 5}).as<AUserInfo>());
    list().findUser(7, AUsersList::kRegular)->info().displayName = "Ann";
    persona->dumpState(dump);
  });
  // User 7 is the one roster member; the one temporary user is the owner, which was never synced
  // in this test.
  EXPECT_NE(dump.find("Persona 100 chats: 0, roster size: 1, tmp users: 1, contacts: 0\r\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("Owner "), std::string::npos);
  EXPECT_NE(dump.find(" : 100 name []\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(": 7 [Ann], groups: [4, 5]\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Tmp user "), std::string::npos) << dump;
}

}  // namespace users_list_test
