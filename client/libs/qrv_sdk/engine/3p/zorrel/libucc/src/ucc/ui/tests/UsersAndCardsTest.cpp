// User informations (groups, status, roster re-syncs), guest informations,
// contact cards (display names, sort keys, flags) and roster groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/Group.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/Resolver.h"

namespace users_and_cards_test {

using namespace UCC::UI;
using Ids = std::vector<uint64_t>;

// Takes over the reference that comes with a fresh object from `new` or `clone()`, so callers do
// not release it themselves. The object goes away with its last Ptr, which the live counter test
// further down relies on.
template <class T>
RefObj::Ptr hold(T* object) {
  return RefObj::Ptr::adopt(object);
}

// Copies the groups in their stored order. Comparisons therefore check order as well as content,
// and a result taken earlier does not follow later changes.
Ids groupsOf(const AUserInfo& info) { return Ids(info.groupsBegin(), info.groupsEnd()); }

// The caller owns the returned reference, hence the `hold` around each call.
UCC::ContactStatus* status(uint32_t kind, const char* text) { return new UCC::ContactStatus(kind, text); }

// Four groups fit inside the object and the fifth moves them to the heap. The clone is taken after
// that move, so it must get a heap block of its own; a shared one would let the later edits of
// `user` show through in `copy`.
TEST(UserInfo, FiveGroupsLiveOnTheHeapAndACloneIsIndependent) {
  auto keep = hold(new AUserInfo(7));
  auto* user = keep.as<AUserInfo>();
  for (uint64_t g = 1; g <= 4; ++g)
    user->addGroup(g * 10);
  EXPECT_FALSE(user->groupsOnHeap());
  user->addGroup(50);
  EXPECT_TRUE(user->groupsOnHeap());
  user->displayName = "Ann";
  user->value129 = 2;

  auto copyKeep = hold(user->clone());
  auto* copy = copyKeep.as<AUserInfo>();
  EXPECT_EQ(copy->serial, user->serial);
  EXPECT_EQ(groupsOf(*copy), (Ids{10, 20, 30, 40, 50}));
  EXPECT_TRUE(copy->groupsOnHeap());
  EXPECT_EQ(copy->displayName, "Ann");
  EXPECT_EQ(copy->value129, 2u);
  EXPECT_EQ(&copy->status(), &user->status()) << "the status is shared, counted";

  // Removal does not keep the order: the last group fills the gap. 10, 20, 30, 40, 50 without 20
  // becomes 10, 50, 30, 40, and 60 is then appended.
  user->removeGroup(20);
  user->addGroup(60);
  EXPECT_EQ(groupsOf(*user), (Ids{10, 50, 30, 40, 60}));
  EXPECT_EQ(groupsOf(*copy), (Ids{10, 20, 30, 40, 50}));
  EXPECT_TRUE(copy->isInGroup(20));
  EXPECT_FALSE(user->isInGroup(20));
}

// Statuses are compared by kind and text, not by address. A real change answers true and clears
// kUISynced; an equal status answers false and leaves the flag alone.
TEST(UserInfo, AnEqualStatusChangesNothing) {
  auto keep = hold(new AUserInfo(7));
  auto* user = keep.as<AUserInfo>();
  auto away = hold(status(3, "lunch"));
  // Set by hand, because otherwise the check after `setStatus` could not tell a cleared flag from
  // one that was never set.
  user->flags |= AObjectInfo::kUISynced;
  EXPECT_TRUE(user->setStatus(away.as<UCC::ContactStatus>()));
  EXPECT_FALSE(user->uiSynced());
  user->flags |= AObjectInfo::kUISynced;
  auto same = hold(status(3, "lunch"));
  EXPECT_FALSE(user->setStatus(same.as<UCC::ContactStatus>()));
  EXPECT_TRUE(user->uiSynced());
  // The address shows that the first object is still in place and was not swapped for its equal
  // twin.
  EXPECT_EQ(&user->status(), away.as<UCC::ContactStatus>());
  auto other = hold(status(3, "gym"));
  EXPECT_TRUE(user->setStatus(other.as<UCC::ContactStatus>()));
}

// The blank goes in only between two non-empty names, so a single name has no stray blank at
// either end and two empty names give an empty display name.
TEST(UserInfo, SetNamesJoinsWhatIsThere) {
  struct Case {
    const char* first;
    const char* last;
    const char* display;
  };
  const Case cases[] = {{"Ann", "", "Ann"}, {"", "Lee", "Lee"}, {"Ann", "Lee", "Ann Lee"}, {"", "", ""}};
  for (const Case& c : cases) {
    auto keep = hold(new AUserInfo(1));
    ContactInfo contact;
    contact.firstName = c.first;
    contact.lastName = c.last;
    contact.bio = "b";
    keep.as<AUserInfo>()->setNames(contact);
    EXPECT_EQ(keep.as<AUserInfo>()->displayName, c.display);
    // The expected value comes from the same helper, so this checks that the profile is stored,
    // not what the JSON looks like.
    EXPECT_EQ(keep.as<AUserInfo>()->profile, profileToJSON(contact));
  }
}

// The network side's user information during roster re-syncs.
class NetUser : public ::testing::Test {
 protected:
  NetUser() : resolver(hold(new DefaultResolver(nullptr))), keep(hold(new ANetUserInfo(7))) {
    resolver.as<Resolver>()->initPersona(100, 0);
  }
  ANetUserInfo& user() { return *keep.as<ANetUserInfo>(); }
  // One roster entry of user 7 in the group.
  bool feed(uint64_t group, bool own, bool inRoster, const char* name = "Ann") {
    // The record lives for this one call. Both name fields get the same text, so a caller can tell
    // from `displayName` alone whether the names were taken.
    auto r = hold(new UCC::RosterContactInfo);
    auto* record = r.as<UCC::RosterContactInfo>();
    record->uid = 7;
    record->groupId = group;
    record->displayName = name;
    record->firstName = name;
    return user().onRosterEntry(*record, own, inRoster);
  }
  // Live entries in this order, then the UI copy marked current.
  void storeGroups(const Ids& groups) {
    for (uint64_t g : groups)
      feed(g, false, false);
    // The live entries above may have cleared the flag. Setting it last means that a cleared flag
    // later on can only come from the steps that follow.
    user().flags |= AObjectInfo::kUISynced;
  }
  // A whole re-sync with these groups; answers each entry's result.
  std::vector<bool> resync(const Ids& groups) {
    std::vector<bool> results;
    for (uint64_t g : groups)
      results.push_back(feed(g, false, true));
    // Ends the sync. Until this call the entries fed with `inRoster` report no change; the new
    // group list and the UI flag are settled here.
    user().endRosterSync(*resolver.as<Resolver>());
    return results;
  }

  // Declared before `keep`, so it is built first and destroyed last.
  RefObj::Ptr resolver;
  RefObj::Ptr keep;
};

// The list is sorted at the end of a sync and then compared with the stored one, order included.
// Stored 1, 2, 3 and entries 3, 1, 2 give 1, 2, 3 again, so the UI flag stays. Stored 2, 1, 3
// holds the same groups but in another order, which counts as a change.
TEST_F(NetUser, AReSyncEndsInAscendingOrderAndShowsOnlyAChange) {
  struct Case {
    const char* label;
    Ids stored;
    Ids resynced;
    Ids after;
    bool changed;
  };
  const Case cases[] = {
      {"same order", {1, 2, 3}, {3, 1, 2}, {1, 2, 3}, false},
      {"order differed", {2, 1, 3}, {1, 2, 3}, {1, 2, 3}, true},
      {"fewer groups refill", {1, 2, 3}, {3}, {3}, true},
      {"more groups", {5}, {9, 5, 1, 7, 3}, {1, 3, 5, 7, 9}, true},
  };
  for (const Case& c : cases) {
    // A new object for each case, since groups and flags left by the previous one would distort
    // the result.
    keep = hold(new ANetUserInfo(7));
    storeGroups(c.stored);
    const std::vector<bool> results = resync(c.resynced);
    EXPECT_EQ(results, std::vector<bool>(c.resynced.size(), false)) << c.label << ": nothing shown mid-sync";
    EXPECT_EQ(groupsOf(user()), c.after) << c.label;
    EXPECT_EQ(!user().uiSynced(), c.changed) << c.label;
    EXPECT_FALSE(user().inRosterSync()) << c.label;
  }
}

TEST_F(NetUser, GroupsDroppedDuringAReSyncAreNotCollected) {
  storeGroups({1, 2});
  feed(1, false, true);
  feed(4, false, true);
  EXPECT_FALSE(user().onRosterGroupDropped(1));
  user().endRosterSync(*resolver.as<Resolver>());
  // Group 2 is gone because the re-sync did not report it, and group 1 because it was dropped
  // after it had been reported. That leaves 4.
  EXPECT_EQ(groupsOf(user()), (Ids{4}));
  // Outside a sync a drop changes the groups at once.
  user().flags |= AObjectInfo::kUISynced;
  EXPECT_TRUE(user().onRosterGroupDropped(4));
  EXPECT_TRUE(groupsOf(user()).empty());
}

// For the own user, a roster entry from a group other than 0 still adds the group, which is why
// the call answers true, but its names are ignored and the fact is logged.
TEST_F(NetUser, TheOwnUserInANonPrivateGroupKeepsItsNames) {
  // The capture has to exist before the call whose message is checked.
  qrv_test::ScopedCapture log;
  storeGroups({0});
  EXPECT_TRUE(feed(9, true, false, "Other")) << "the new group is shown";
  EXPECT_EQ(user().displayName, "Ann");
  EXPECT_EQ(groupsOf(user()), (Ids{0, 9}));
  EXPECT_TRUE(log->contains("UCC::UI sync self contact 7 profile only from private roster group, profile from "
                            "group 9 ignored"));
  // From the private roster group (0) the names are taken.
  feed(0, true, false, "Own");
  EXPECT_EQ(user().displayName, "Own");
}

// Each location holds its own status and the user shows the one with the highest priority. Calls
// answer whether the shown status changed, not whether something was stored.
TEST_F(NetUser, StatusesByLocation) {
  qrv_test::ScopedCapture log;
  user().flags |= AObjectInfo::kUISynced;
  EXPECT_FALSE(user().removeStatus(3)) << "an unknown location";
  EXPECT_TRUE(user().uiSynced());
  EXPECT_TRUE(log->contains("UCC:: ContactStatusManager::delLocation(3) - location not found"));

  auto chat = hold(status(2, ""));  // priority 70
  auto dnd = hold(status(5, ""));   // priority 90
  EXPECT_TRUE(user().setStatus(1, chat.as<UCC::ContactStatus>()));
  EXPECT_TRUE(user().setStatus(2, dnd.as<UCC::ContactStatus>()));
  EXPECT_EQ(user().status().kind, 5u);
  user().flags |= AObjectInfo::kUISynced;
  auto chat2 = hold(status(2, ""));
  // Location 3 gets priority 70 while location 2 still holds 90, so kind 5 stays on show.
  EXPECT_FALSE(user().setStatus(3, chat2.as<UCC::ContactStatus>())) << "the best status stays";
  EXPECT_TRUE(user().removeStatus(2));
  // With location 2 gone, locations 1 and 3 both hold kind 2, which takes over. Clearing them all
  // leaves a status of kind 0, not a missing one.
  EXPECT_EQ(user().status().kind, 2u);
  user().clearStatuses();
  EXPECT_EQ(user().status().kind, 0u);
}

// Building the information from a roster record resolves it at once, without a later update.
TEST(NetUserFromRoster, ARosterRecordResolvesTheUser) {
  auto record = hold(new UCC::RosterContactInfo);
  auto& r = *record.as<UCC::RosterContactInfo>();
  r.displayName = "D";
  r.firstName = "F";
  r.lastName = "L";
  r.email = "e@x";
  r.profile = "{}";
  r.value117 = 3;
  auto keep = hold(new ANetUserInfo(7, &r));
  auto& u = *keep.as<ANetUserInfo>();
  EXPECT_TRUE(u.resolved());
  EXPECT_EQ(u.value129, 1u);
  // Every field has a different text, so one that is left out or swapped with another changes the
  // joined string.
  EXPECT_EQ(u.displayName + u.firstName + u.lastName + u.email + u.profile, "DFLe@x{}");
  EXPECT_EQ(u.value117, 3u);
}

TEST(GuestInfo, SameTextsOnlyResolve) {
  auto keep = hold(new AGuestInfo(UCC::UserChatID(0x1000000000000001ull, 2, 9), 5));
  auto& guest = *keep.as<AGuestInfo>();
  UCC::GuestInfo block;
  block.firstText = "5551234";
  block.secondText = "Guest";
  EXPECT_TRUE(guest.update(block));
  EXPECT_TRUE(guest.resolved());
  // A raw pointer this time: the clone is made for its effect on `guest`, and its reference is
  // given back by hand below.
  AObjectInfo* copy = guest.clone();
  EXPECT_TRUE(guest.uiSynced()) << "a clone marks the master in sync";
  copy->release();
  // The same texts again change nothing, so the flag set by the clone survives. A single differing
  // text is enough for true.
  EXPECT_FALSE(guest.update(block));
  EXPECT_TRUE(guest.uiSynced());
  block.secondText = "Renamed";
  EXPECT_TRUE(guest.update(block));
  EXPECT_EQ(guest.guestName, "Renamed");
}

// The answer is the inverse of kUISynced, and `unlock` does not set the flag itself: a second call
// still answers true.
TEST(ObjectInfo, UnlockAnswersWhetherTheUILacksTheState) {
  auto keep = hold(new AUserInfo(1));
  auto& info = *keep.as<AUserInfo>();
  EXPECT_TRUE(info.unlock());
  EXPECT_TRUE(info.unlock()) << "twice";
  info.flags |= AObjectInfo::kUISynced;
  EXPECT_FALSE(info.unlock());
  EXPECT_TRUE(info.uiSynced());
}

TEST(ObjectInfo, LiveCounterFollowsObjects) {
  // Counted relative to this value, because the counter covers the whole process and other objects
  // may be alive.
  const int32_t before = AObjectInfo::liveCount();
  {
    // The inner scope releases both objects before the last check. A clone counts as an object of
    // its own.
    auto a = hold(new AUserInfo(1));
    auto b = hold(a.as<AUserInfo>()->clone());
    EXPECT_EQ(AObjectInfo::liveCount(), before + 2);
  }
  EXPECT_EQ(AObjectInfo::liveCount(), before);
}

// --- Contact cards ------------------------------------------------------------

RefObj::Ptr card(uint64_t owner = 100) { return hold(new AContact(owner)); }

// Names win over phone numbers. Without names the first number decides: local then global text for
// country "US", global then local for others, then the plain number, then e164. The country must
// match exactly, so "USA" with global "+1 555" and local "555" shows "+1 555".
TEST(ContactCard, DisplayNames) {
  auto number = [](const char* country, const char* global, const char* local, const char* num, const char* e164) {
    PhoneNumberInfo n;
    n.country = country;
    n.global = global;
    n.local = local;
    n.number = num;
    n.e164 = e164;
    return n;
  };
  struct Case {
    const char* label;
    const char* first;
    const char* last;
    std::vector<PhoneNumberInfo> numbers;
    const char* display;
  };
  const Case cases[] = {
      {"first name alone, no trailing blank", "Ann", "", {}, "Ann"},
      {"last name alone", "", "Lee", {}, "Lee"},
      {"both", "Ann", "Lee", {number("US", "+1", "555", "", "")}, "Ann Lee"},
      {"US: local first", "", "", {number("US", "+1 555", "555-1234", "n", "e")}, "555-1234"},
      {"US without local: global", "", "", {number("US", "+1 555", "", "n", "e")}, "+1 555"},
      {"other country: global first", "", "", {number("GB", "+44 20", "020", "n", "e")}, "+44 20"},
      {"no country: global first", "", "", {number("", "", "020", "n", "e")}, "020"},
      {"'USA' is not US", "", "", {number("USA", "+1 555", "555", "n", "e")}, "+1 555"},
      {"only the number", "", "", {number("", "", "", "5551234", "e")}, "5551234"},
      {"only e164", "", "", {number("US", "", "", "", "+15551234")}, "+15551234"},
      {"the first number counts", "", "", {number("", "g1", "", "", ""), number("", "g2", "", "", "")}, "g1"},
  };
  for (const Case& c : cases) {
    auto keep = card();
    ContactInfo book;
    book.firstName = c.first;
    book.lastName = c.last;
    book.phoneNumbers = c.numbers;
    EXPECT_TRUE(keep.as<AContact>()->setBookInfo(book)) << c.label;
    EXPECT_EQ(keep.as<AContact>()->displayName, c.display) << c.label;
    // The answer says whether the display name changed, so storing the same information again
    // gives false.
    EXPECT_FALSE(keep.as<AContact>()->setBookInfo(book)) << c.label << ": unchanged name";
  }
}

// The roster side takes precedence over the address book only once its `userId` is not 0. Until
// then its names are stored without being shown.
TEST(ContactCard, TheRosterSideNamesTheCardWhenItHasAUser) {
  auto keep = card();
  auto& c = *keep.as<AContact>();
  ContactInfo book;
  book.firstName = "Book";
  c.setBookInfo(book);
  ContactInfo roster;
  roster.firstName = "Roster";
  c.setRosterInfo(roster);
  EXPECT_EQ(c.displayName, "Book") << "a roster side without a user id does not count";
  roster.userId = 5;
  EXPECT_TRUE(c.setRosterInfo(roster));
  EXPECT_EQ(c.displayName, "Roster");
}

// The key is the display name in upper case. A blank is put in front unless the name starts with a
// letter that has case; as a blank sorts below the letters, digits, signs and caseless scripts
// come first.
TEST(ContactCard, SortKeys) {
  struct Case {
    const char* name;
    const char* key;
  };
  // In "éclair" the letter c is written as \x63 and its capital as \x43, because a hex escape
  // swallows following hex digits: \xA9c would be read as one escape. In the last row 0x28 cannot
  // continue the sequence begun by 0xC3, so both bytes are copied and the x after them is still
  // raised.
  const Case cases[] = {
      {"ann lee", "ANN LEE"},
      {"9 lives", " 9 LIVES"},
      {"+1 555", " +1 555"},
      {"\xC3\xA9\x63lair", "\xC3\x89\x43LAIR"},  // éclair → ÉCLAIR, no blank
      {"\xC3\x89mile", "\xC3\x89MILE"},          // an upper-case start
      {"\xCF\x89mega", "\xCE\xA9MEGA"},          // ω → Ω
      {"\xE6\x9D\x8E", " \xE6\x9D\x8E"},          // a letter without case sorts with signs
      {"\xC3\x28x", " \xC3\x28X"},               // invalid UTF-8: copied, not a letter
  };
  for (const Case& c : cases) {
    auto keep = card();
    ContactInfo book;
    book.firstName = c.name;
    keep.as<AContact>()->setBookInfo(book);
    EXPECT_EQ(keep.as<AContact>()->sortKey, c.key) << c.name;
  }
}

TEST(ContactCard, Flags) {
  auto keep = card(100);
  auto& c = *keep.as<AContact>();
  ContactInfo roster;
  roster.userId = 7;
  roster.flags = 0x2;
  c.setRosterInfo(roster);
  // Compared as a whole, so an unexpected extra flag fails too.
  EXPECT_EQ(c.flags, AContact::kRosterOnly | AContact::kRosterMarked);

  ContactInfo book;
  book.contactId = 3;
  book.flags = 0x1;
  c.setBookInfo(book);
  EXPECT_EQ(c.flags, AContact::kRosterMarked | AContact::kBookMarked) << "an address-book side clears flag 1";

  // A user object clears flag 1 and brings its value129 and groups.
  auto infoKeep = hold(new AUserInfo(7));
  auto* info = infoKeep.as<AUserInfo>();
  info->firstName = "Ann";
  info->value129 = 2;
  info->addGroup(4);
  auto userKeep = hold(new AUser(info, nullptr, 100));
  // A new card is needed because the address-book side already cleared kRosterOnly on `c`; here
  // the flag is still set when `setUser` has to clear it.
  auto fresh = card(100);
  auto& f = *fresh.as<AContact>();
  f.setRosterInfo(roster);
  EXPECT_TRUE(f.flags & AContact::kRosterOnly);
  EXPECT_TRUE(f.setUser(userKeep.as<AUser>()));
  // Masked to the two flags in question, since kRosterMarked may also be set by the roster side.
  EXPECT_EQ(f.flags & (AContact::kRosterOnly | AContact::kUserMarked), AContact::kUserMarked);
  EXPECT_EQ(f.rosterInfo.value116, 2u) << "a user in a group is listed";
  EXPECT_EQ(f.displayName, "Ann");
  EXPECT_EQ(f.userIdOf(), 7u);

  // Flag 8 keeps flag 1 clear.
  auto held = card(100);
  // Must be set before the roster side arrives, as that is the step that would otherwise raise
  // kRosterOnly.
  held.as<AContact>()->flags = AContact::kNoRosterOnly;
  held.as<AContact>()->setRosterInfo(roster);
  EXPECT_FALSE(held.as<AContact>()->flags & AContact::kRosterOnly);

  // Dropping the user clears the roster side but its chat and value117.
  f.rosterInfo.value117 = 9;
  // value117 is set just before, so that its survival can be told apart from a default. The user
  // id goes back to 0, and with it the roster side stops naming the card.
  f.setUser(nullptr);
  EXPECT_EQ(f.rosterInfo.userId, 0u);
  EXPECT_EQ(f.rosterInfo.value117, 9u);
}

TEST(ContactCard, UserInfoIsRefusedWhileAUserIsAssigned) {
  qrv_test::ScopedCapture log;
  auto infoKeep = hold(new AUserInfo(7));
  auto userKeep = hold(new AUser(infoKeep.as<AUserInfo>(), nullptr, 100));
  auto keep = card();
  auto& c = *keep.as<AContact>();
  c.setUser(userKeep.as<AUser>());
  auto other = hold(new AUserInfo(8));
  other.as<AUserInfo>()->firstName = "Other";
  // An assigned user object is the authority for the roster side. Information for user 8 is
  // refused with false and a log line, and the card stays with user 7.
  EXPECT_FALSE(c.setUserInfo(*other.as<AUserInfo>()));
  EXPECT_EQ(c.rosterInfo.userId, 7u);
  bool logged = false;
  for (const std::string& m : log->messages())
    logged |= m.rfind("UCC::UI ignore user info for contact 0 : 7 have assigned user object ", 0) == 0;
  EXPECT_TRUE(logged);
}

// Each queued action is told of new book information in queue order. Running the first one does
// not take it out of the queue, which is why "a" is run and later cancelled as well.
TEST(ContactCard, QueuedActionsSeeBookInfoAndAreCancelledInOrder) {
  struct Action : ContactAction {
    Action(std::string n, std::vector<std::string>& log) : ContactAction(std::move(n)), log(log) {}
    void onInfo(const ContactInfo& info) override { log.push_back(name + " info " + info.firstName); }
    void run() override { log.push_back(name + " run"); }
    void cancel() override { log.push_back(name + " cancel"); }
    std::vector<std::string>& log;
  };
  // Declared before the card so that it outlives the card and the actions, which write to it
  // through a reference.
  std::vector<std::string> log;
  auto keep = card();
  auto& c = *keep.as<AContact>();
  c.queueAction(new Action("a", log));
  c.queueAction(new Action("b", log));
  ContactInfo book;
  book.firstName = "Ann";
  c.setBookInfo(book);
  c.runFirstAction();
  c.cancelActions();
  EXPECT_FALSE(c.hasActions());
  EXPECT_EQ(log, (std::vector<std::string>{"a info Ann", "b info Ann", "a run", "a cancel", "b cancel"}));
}

// Gives the group an owner without a chats list.
class GroupPersona : public APersona {
 public:
  using APersona::APersona;
  BaseChatsList* createChatsList() override { return nullptr; }
};

// The group's id ends up in value76 of its card's roster side, and the card's owner is the
// persona's uid, 100. Creating the group does not resolve it.
TEST(RosterGroup, ItsCardCarriesTheGroupId) {
  auto persona = hold(new GroupPersona(nullptr, 100));
  auto keep = hold(new Group(77, nullptr, *persona.as<APersona>()));
  const AContact& c = keep.as<Group>()->contact();
  EXPECT_EQ(c.rosterInfo.value76, 77u);
  EXPECT_EQ(c.ownerUid, 100u);
  EXPECT_FALSE(keep.as<Group>()->resolved);
}

}  // namespace users_and_cards_test
