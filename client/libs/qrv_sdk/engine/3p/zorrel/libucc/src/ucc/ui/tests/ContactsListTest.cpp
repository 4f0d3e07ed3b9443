// A persona's contacts list through a test subclass: synchronisation
// answers against roster users (full syncs, duplicates of one user, a
// contact whose user changes, synchronisation off), the resync timer on the
// test clock, and the display order of the contacts array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockSteps.h"
#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/ContactsArray.h"
#include "ucc/ui/UIClock.h"

namespace contacts_list_test {

using namespace ucc_ui_test;
using UCC::UI::AContact;
using UCC::UI::ContactInfo;
using UCC::UI::UIClock;
using Lines = std::vector<std::string>;

constexpr uint64_t kMe = 900;

// Records its slots by contact id and display name.
class TestContacts : public UCC::UI::AContactsList {
 public:
  TestContacts(UCC::UI::NetClient* net, Record& r) : AContactsList(net, 0), m_r(r) {}
  void setMode(uint32_t mode) { m_mode = mode; }

 protected:
  void onContactAdded(AContact* c) override { m_r.add("added " + label(c)); }
  void onContactRemoved(AContact* c) override { m_r.add("removed " + label(c)); }
  void onSynced() override { m_r.add("synced"); }

 private:
  static std::string label(AContact* c) { return std::to_string(c->bookInfo.contactId) + " " + c->displayName; }
  Record& m_r;
};

class ContactsPersona : public TestPersona {
 public:
  ContactsPersona(UCC::UI::NetClient* net, uint64_t uid, Record& r) : TestPersona(net, uid), m_r(r) {}
  UCC::UI::AContactsList* createContactsList() override { return new TestContacts(client(), m_r); }

 private:
  Record& m_r;
};

RefObj::Ptr book(uint64_t contactId, uint64_t userId, const std::string& first, const std::string& last = "") {
  RefObj::Ptr info = RefObj::Ptr::adopt(new ContactInfo());
  auto* c = info.as<ContactInfo>();
  c->contactId = contactId;
  c->userId = userId;
  c->firstName = first;
  c->lastName = last;
  return info;
}

class ContactsList : public ::testing::Test {
 public:
  void SetUp() override {
    UIClock::setManual(true);
    // Option bit 8 allows contacts on the root's own token.
    loops = std::make_unique<TwoLoops>(8, false, nullptr, false, [this](UCC::UI::NetClient* net, uint64_t uid) {
      return new ContactsPersona(net, uid, record);
    });
    loops->logIn(kMe);
    loops->loop.call([&] { loops->client->setOwnUID(kMe); });
  }
  void TearDown() override {
    loops.reset();
    UIClock::setManual(false);
  }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  TestContacts& list() { return *static_cast<TestContacts*>(loops->client->mainPersona()->contactsList()); }
  UCC::UI::AUsersList& users() { return *loops->client->mainPersona()->usersList(); }
  // A user in roster group 1.
  void rosterUser(uint64_t uid, const std::string& first) {
    RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(uid));
    info.as<UCC::UI::AUserInfo>()->addGroup(1);
    info.as<UCC::UI::AUserInfo>()->firstName = first;
    users().syncUserInfo(info.as<UCC::UI::AUserInfo>());
  }
  // One sync answer: a full one when asked, the records, the version.
  void answer(const std::vector<RefObj::Ptr>& records, uint64_t version, bool full = false,
              const std::vector<uint64_t>& removed = {}) {
    if (full)
      list().startFullSync();
    for (uint64_t id : removed)
      list().removeContact(id);
    for (const auto& r : records)
      list().onContactInfo(r.as<ContactInfo>());
    list().finishSync(version);
  }
  // The display order: "contact id:user id name" per card, then the
  // primary card's index key of each user asked for.
  Lines cards() {
    Lines out;
    for (size_t i = 0; i < list().contacts().size(); ++i) {
      AContact* c = list().contacts().at(i);
      out.push_back(std::to_string(c->bookInfo.contactId) + ":" + std::to_string(c->userIdOf()) + " " +
                    AContact::namesOf(c->bookInfo) + ((c->flags & AContact::kDuplicate) ? " dup" : ""));
    }
    return out;
  }

  Record record;
  std::unique_ptr<TwoLoops> loops;
};

TEST_F(ContactsList, SyncAnswersAgainstTheRoster) {
  struct Case {
    const char* label;
    std::function<void(ContactsList&)> steps;
    Lines cards;  // after the steps, in display order
  };
  const std::vector<Case> cases = {
      {"a full sync removes the card it does not mention; a roster user's card stays as its own",
       [](ContactsList& t) {
         t.rosterUser(11, "Rita");
         t.answer({book(1, 0, "Zed"), book(2, 11, "Rita", "Book"), book(3, 0, "Amy")}, 5);
         t.answer({book(3, 0, "Amy")}, 6, true);
       },
       {"3:0 Amy", "0:11 "}},
      {"two contacts of one user: the smaller id is primary, the other its duplicate",
       [](ContactsList& t) { t.answer({book(8, 21, "Bob", "Work"), book(4, 21, "Bob", "Home")}, 7); },
       {"8:21 Bob Work dup", "4:21 Bob Home"}},
      {"a contact whose user changes leaves the old roster user a card of its own",
       [](ContactsList& t) {
         t.rosterUser(31, "Carl");
         t.answer({book(6, 31, "Carl", "C")}, 1);
         t.answer({book(6, 32, "Dora", "D")}, 2);
       },
       {"6:32 Dora D", "0:31 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    loops = std::make_unique<TwoLoops>(8, false, nullptr, false, [this](UCC::UI::NetClient* net, uint64_t uid) {
      return new ContactsPersona(net, uid, record);
    });
    loops->logIn(kMe);
    onLoop([&] {
      loops->client->setOwnUID(kMe);
      c.steps(*this);
      EXPECT_EQ(cards(), c.cards);
    });
  }
}

TEST_F(ContactsList, DuplicatesShareTheIndexKeyAndARemovedPrimaryHandsOver) {
  onLoop([&] {
    answer({book(8, 21, "Bob", "Work"), book(4, 21, "Bob", "Home")}, 7);
    AContact* primary = list().byUser(21);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->bookInfo.contactId, 4u);
    EXPECT_EQ(primary->duplicates, 1u);
    EXPECT_EQ(primary->indexKey, "BOB HOME\nBOB WORK");
    EXPECT_EQ(list().byContact(8)->indexKey, "BOB WORK");
    list().removeContact(4);
    AContact* left = list().byUser(21);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->bookInfo.contactId, 8u);
    EXPECT_FALSE(left->flags & AContact::kDuplicate);
    EXPECT_EQ(left->duplicates, 0u);
    EXPECT_EQ(left->indexKey, "BOB WORK");
    EXPECT_EQ(list().contacts().size(), 1u);
  });
}

TEST_F(ContactsList, SyncOffSendsNothingAndSubscribesNoOne) {
  struct Case {
    uint32_t mode;
    size_t syncs;
    size_t subscriptions;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 1}}) {
    SCOPED_TRACE(c.mode);
    loops->client->netLog.clear();
    qrv_test::ScopedCapture log;
    onLoop([&] {
      list().setMode(c.mode);
      list().sync();
      answer({book(40 + c.mode, 50 + c.mode, "Eve")}, 3);
    });
    loops->settle();
    EXPECT_EQ(countPrefix(log, "UCC::UI sync contacts for persona 900"), c.syncs);
    EXPECT_EQ(loops->client->netLog.count("requestObjectInfo " + std::to_string(50 + c.mode) + " 0 by 900"),
              c.subscriptions);
  }
}

TEST_F(ContactsList, AFailedSyncIsTriedAgainThirtySecondsLater) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    ASSERT_TRUE(loops->client->ready());
    loops->client->contacts = &list();  // what the root answers for its personas
    list().scheduleResync();
  });
  loops->settle();
  ASSERT_TRUE(advanceClock(*loops, UCC::UI::AContactsList::kResyncMs - 1));
  EXPECT_EQ(countPrefix(log, "UCC::UI sync contacts for persona"), 0u);
  ASSERT_TRUE(advanceClock(*loops, 1));
  EXPECT_EQ(countPrefix(log, "UCC::UI sync contacts for persona 900 with version 0000000000000000"), 1u);
  ASSERT_TRUE(advanceClock(*loops, UCC::UI::AContactsList::kResyncMs));
  EXPECT_EQ(countPrefix(log, "UCC::UI sync contacts for persona"), 1u) << "once per failure";
  loops->client->contacts = nullptr;
}

TEST_F(ContactsList, ThePersonasReadinessSyncsAndItsLostChannelStops) {
  struct Observer : UCC::UI::AContactsList::Listener {
    void onReady() override { seen.push_back("ready"); }
    void onStopped() override { seen.push_back("stopped"); }
    Lines seen;
  } observer;
  qrv_test::ScopedCapture log;
  onLoop([&] {
    list().addListener(&observer);
    answer({}, 4);
    EXPECT_TRUE(list().ready());
    loops->client->mainPersona()->onDisconnected();
    EXPECT_FALSE(list().ready());
    loops->client->mainPersona()->setReady();
    list().removeListener(&observer);
  });
  EXPECT_EQ(observer.seen, (Lines{"stopped", "ready"}));
  EXPECT_EQ(countPrefix(log, "UCC::UI sync contacts for persona 900 with version 0000000000000004"), 1u)
      << "from the version reached";
}

TEST(ContactsArray, OrderByRankThenSortKeyAndRemoval) {
  std::vector<RefObj::Ptr> held;
  auto card = [&](const std::string& key) {
    auto* c = new AContact(1);
    c->sortKey = key;
    held.push_back(RefObj::Ptr::adopt(c));
    return c;
  };
  UCC::UI::ContactsArray array;
  AContact* b = card("B");
  AContact* a = card("A");
  AContact* a2 = card("A");
  AContact* ab = card("AB");
  AContact* top = card("Z");
  for (AContact* c : {b, a, a2, ab})
    array.insert(c, 0);
  array.insert(top, 5);
  auto order = [&] {
    std::vector<AContact*> out;
    for (size_t i = 0; i < array.size(); ++i)
      out.push_back(array.at(i));
    return out;
  };
  EXPECT_EQ(order(), (std::vector<AContact*>{top, a, a2, ab, b})) << "an equal key goes after the existing ones";
  b->sortKey = "0";
  EXPECT_EQ(order().back(), b) << "a changed key moves only at the next sort";
  array.sort();
  EXPECT_EQ(order()[1], b);
  qrv_test::ScopedCapture log;
  array.remove(ab);
  array.remove(ab);
  EXPECT_EQ(array.size(), 4u);
  EXPECT_EQ(countPrefix(log, "UCC::UI AContact["), 1u);
}

}  // namespace contacts_list_test
