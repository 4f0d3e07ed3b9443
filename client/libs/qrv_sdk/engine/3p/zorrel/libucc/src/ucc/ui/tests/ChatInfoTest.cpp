// Chat informations between the network worker, where the resolver's
// masters change, and the chat client's loop, where copies and posted
// calls arrive; and the chat profile they carry.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ChatSnapshot.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/ChatProfile.h"
#include "ucc/ui/UCPChatInfo.h"

namespace chat_info_test {

using namespace ucc_ui_test;
using namespace UCC::UI;
using UCC::MRSInfo;
using UCC::UserChatID;
using Lines = std::vector<std::string>;

// 100 is 64 in hex and 200 is C8, which is why log lines name the private chat P:64:C8@100: both
// parts in hex, then the own id in decimal.
constexpr uint64_t kMe = 100;
const UserChatID kPrivate(kMe, 200, kMe);
const UserChatID kGroup(0x1000000000000001ull, 0x2, kMe);

// Wraps a freshly made object, so the test holds it by reference count and needs no delete.
// Callers pass the new expression straight in, so no second owner of the raw pointer exists.
template <class T>
RefObj::Ptr own(T* object) {
  return RefObj::Ptr::adopt(object);
}

MRSInfo mrs(uint64_t first, uint64_t second) { return MRSInfo{first, second}; }

// Read states are compared as text, so a failing check prints both halves. A mark is shown as its
// upper and lower 32 bits, so mrs(10, 5) gives "0.10/0.5".
std::string text(const MRSInfo& m) { return m.first.text() + "/" + m.second.text(); }

bool hasLinePrefix(qrv_test::ScopedCapture& log, const std::string& prefix) {
  // rfind with start position 0 can match at the very start and nowhere else, so this is a plain
  // prefix test. It suits messages whose tail is not fixed, such as a JSON parser's own error
  // text.
  for (const std::string& m : log->messages())
    if (m.rfind(prefix, 0) == 0)
      return true;
  return false;
}

// A resolver holding the users and chats a test gives it.
class InfoResolver : public DefaultResolver {
 public:
  explicit InfoResolver(NetClient* client) : DefaultResolver(client) {}
  // Creates the user on first request and keeps it in the map, so a later findUser finds the same
  // object. The result is a raw pointer that the map entry keeps alive.
  AUserInfo* getUser(uint64_t uid) override {
    // Recorded before the lookup, so repeated requests for a known user show up as well.
    requested.push_back(uid);
    RefObj::Ptr& user = users[uid];
    if (!user)
      user = own(new ANetUserInfo(uid));
    return user.as<AUserInfo>();
  }
  // Unlike getUser, this neither creates a user nor records the request; an unknown id gives null.
  AUserInfo* findUser(uint64_t uid) override {
    auto it = users.find(uid);
    return it == users.end() ? nullptr : it->second.as<AUserInfo>();
  }
  AChatInfo* findChat(const UserChatID& chat) override {
    auto it = chats.find(chat);
    return it == chats.end() ? nullptr : it->second.as<AChatInfo>();
  }

  std::map<uint64_t, RefObj::Ptr> users;
  // The map's references keep the masters alive. Replacing an entry can destroy the old object, so
  // references obtained from it earlier must not be used afterwards.
  std::map<UserChatID, RefObj::Ptr> chats;
  std::vector<uint64_t> requested;
};

// The two loops with the own user kMe and an InfoResolver for kMe's persona.
class Harness {
 public:
  // The own id is set on the client's loop first. The resolver is then created on the worker,
  // where the masters are changed in these tests.
  explicit Harness(uint32_t flags = 0) : loops(flags) {
    loops.loop.call([&] { loops.client->setOwnUID(kMe); });
    loops.onWorker([&] {
      loops.net()->setMyUID(kMe);
      m_resolver = own(new InfoResolver(loops.net()));
      r().initPersona(kMe, 0);
    });
  }
  // The reset goes through the worker so that the resolver, with its users and chats, is let go on
  // the thread that worked with it. Left to the member destructor, that would happen on the test's
  // thread.
  ~Harness() {
    loops.onWorker([&] { m_resolver.reset(); });
  }

  InfoResolver& r() { return *m_resolver.as<InfoResolver>(); }
  // A chat the resolver holds, loaded, resolved and unlocked, as its unlock
  // task leaves it; its UI copy is current.
  AChatInfo& chat(const UserChatID& id, uint64_t version = 5) {
    // The slot is replaced even if the id is already held, so a second call for one id starts over
    // with a new object.
    RefObj::Ptr& held = r().chats[id];
    held = own(new UCPChatInfo(id));
    auto& info = *held.as<AChatInfo>();
    info.version = version;
    // kUISynced states that the client already has a current copy. With it set, small changes such
    // as touches and read states are posted on their own, and a test can see a change clear it.
    info.flags |= AObjectInfo::kLoaded | AObjectInfo::kResolved | AObjectInfo::kUnlocked | AObjectInfo::kUISynced;
    return info;
  }
  // Runs fn on the worker, then lets the loop catch up.
  void master(const std::function<void()>& fn) {
    loops.onWorker(fn);
    // Without this wait the log could be read before the calls posted by fn have reached the
    // client's loop.
    loops.settle();
  }
  Lines chatLog() { return loops.client->chatLog.lines(); }

  TwoLoops loops;

 private:
  RefObj::Ptr m_resolver;
};

// The type comes from the first part of the id, and a private chat derives its members from both
// parts. A zero part is no member: (0, 9) gives {9}. Group and conference chats start without
// members, so their 9 is not listed.
TEST(ChatInfo, TypeAndMembersFollowTheId) {
  struct Case {
    const char* label;
    UserChatID id;
    uint32_t type;
    std::set<uint64_t> members;
  };
  const Case cases[] = {
      {"private", UserChatID(5, 9, 5), 1, {5, 9}},
      {"private, one part zero", UserChatID(0, 9, 5), 1, {9}},
      {"null", UserChatID(0, 0, 5), 0, {}},
      {"group", UserChatID(0x1000000000000001ull, 9, 5), 2, {}},
      {"conference", UserChatID(0x3000000000000001ull, 9, 5), 4, {}},
  };
  for (const Case& c : cases) {
    auto keep = own(new UCPChatInfo(c.id));
    auto& info = *keep.as<AChatInfo>();
    EXPECT_EQ(info.type, c.type) << c.label;
    std::set<uint64_t> ids;
    info.getMemberIds(ids);
    EXPECT_EQ(ids, c.members) << c.label;
    EXPECT_EQ(info.kind, AObjectInfo::kChat);
    EXPECT_FALSE(info.resolved());
    EXPECT_TRUE(info.needsInfo());
  }
  // An explicit type wins over the derived one, which would be 2 for this group.
  auto typed = own(new UCPChatInfo(kGroup, 7));
  EXPECT_EQ(typed.as<AChatInfo>()->type, 7u);
}

TEST(ChatInfo, VersionRulesOfMembersAndTitle) {
  qrv_test::ScopedCapture log;
  auto keep = own(new UCPChatInfo(kGroup));
  auto& info = *keep.as<AChatInfo>();
  // Being unresolved is checked ahead of the versions: even the forced add with version 9 is
  // refused.
  EXPECT_FALSE(info.addMember(300, 9, true));
  EXPECT_FALSE(info.delMember(300, 9));
  EXPECT_FALSE(info.setTitle("T", "", 9));
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::addMember(300) ignored for unresolved object"));
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::setTitle() ignored for unresolved object"));

  info.flags |= AObjectInfo::kResolved;
  info.version = 5;
  struct Step {
    const char* label;
    std::function<bool()> op;
    bool result;
    uint64_t version;
  };
  // The steps build on each other, so their order matters. A refused step leaves the version
  // alone: the forced add of a present member with 9 keeps 5, and deleting stranger 999 with 7
  // keeps 6. That is why the next delete can still use 7.
  const Step steps[] = {
      {"add, same version", [&] { return info.addMember(200, 5, false); }, false, 5},
      {"add, same version, forced", [&] { return info.addMember(200, 5, true); }, true, 5},
      {"forced add of a member", [&] { return info.addMember(200, 9, true); }, false, 5},
      {"add, newer", [&] { return info.addMember(300, 6, false); }, true, 6},
      {"del, same version", [&] { return info.delMember(300, 6); }, false, 6},
      {"del, not a member", [&] { return info.delMember(999, 7); }, false, 6},
      {"del, newer", [&] { return info.delMember(300, 7); }, true, 7},
      {"title, same version", [&] { return info.setTitle("Old", "", 7); }, false, 7},
      {"title, newer", [&] { return info.setTitle("New", R"({"description":"D","x":1})", 8); }, true, 8},
  };
  for (const Step& s : steps) {
    // Set again before each step, so that a cleared flag can only come from the step itself.
    info.flags |= AObjectInfo::kUISynced;
    EXPECT_EQ(s.op(), s.result) << s.label;
    EXPECT_EQ(info.version, s.version) << s.label;
    EXPECT_EQ(info.uiSynced(), !s.result) << s.label << ": only a change needs a new copy";
  }
  std::set<uint64_t> ids;
  info.getMemberIds(ids);
  // User 300 came with version 6 and left with version 7, so just the forcibly added 200 remains.
  EXPECT_EQ(ids, (std::set<uint64_t>{200}));
  EXPECT_EQ(info.profile.title, "New");
  EXPECT_EQ(info.profile.description, "D");
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::addMember(200) ignored by versions 5 >= 5"));
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::addMember(200) user already found"));
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::delMember(999) user not found"));
  EXPECT_TRUE(log->contains("UCC::UI::AChatInfo::setTitle() ignored by versions 7 >= 7"));
}

TEST(ChatInfo, TouchTakesOnlyNewerActivity) {
  qrv_test::ScopedCapture log;
  Harness h;
  h.loops.client->unknownChats = {kGroup};
  h.master([&] {
    AChatInfo& info = h.chat(kPrivate);
    info.markRemoved();
    // The first touch with 10 is newer than the fresh chat's activity, so it is taken and posted.
    // The second one has an equal time and is ignored, as activity must strictly grow.
    EXPECT_TRUE(info.touch(10, true, h.loops.net()));
    EXPECT_FALSE(info.touch(10, true, h.loops.net()));
    EXPECT_FALSE(info.removed()) << "newer activity cancels the removal";
    EXPECT_TRUE(info.touch(11, false, h.loops.net())) << "not posted";
    // Without a client the new time is still taken and true is returned; just the post is left
    // out, with a log line.
    EXPECT_TRUE(info.touch(12, true, nullptr));
    AChatInfo& group = h.chat(kGroup);
    EXPECT_TRUE(group.touch(3, true, h.loops.net()));
  });
  // Times 11 and 12 were accepted but are missing here: one asked for no post, the other had no
  // client. The group's call is recorded although the client does not know that chat, which it
  // then logs.
  EXPECT_EQ(h.chatLog(), (Lines{"touch " + kPrivate.logText() + " 10", "touch " + kGroup.logText() + " 3"}));
  EXPECT_TRUE(log->contains("AChatInfo::touch - already resolved and need syncUI, but NC is NULL"));
  EXPECT_TRUE(log->contains("UCC::UI ignore LA to 10 for chat P:64:C8@100, have 10"));
  EXPECT_TRUE(log->contains("UCC::UI cancel removed flag for chat P:64:C8@100 by touch"));
  EXPECT_TRUE(log->contains("UCC::UI chat G:1000000000000001:2@100 not found"));
}

// The mark decides first; for equal marks the smaller timestamp wins. From (10, 5), the state (10,
// 6) is ignored and (10, 4) is taken, while (11, 9) wins by its mark despite the later time. An
// equal state changes nothing but is posted again.
TEST(ChatInfo, ReadStatesMoveForwardAndReachACurrentCopy) {
  qrv_test::ScopedCapture log;
  Harness h;
  struct Case {
    const char* label;
    MRSInfo incoming;
    MRSInfo after;
    bool posted;
  };
  // Each case starts from the state the one before it left, so reordering them changes the
  // expected values.
  const Case cases[] = {
      {"equal: accepted, still posted", mrs(10, 5), mrs(10, 5), true},
      {"same mark, later ts: ignored", mrs(10, 6), mrs(10, 5), false},
      {"same mark, earlier ts: taken", mrs(10, 4), mrs(10, 4), true},
      {"older mark: ignored", mrs(9, 1), mrs(10, 4), false},
      {"newer mark: taken", mrs(11, 9), mrs(11, 9), true},
  };
  // This needs no settling, as preparing the chat posts nothing to the loop.
  h.loops.onWorker([&] { h.chat(kPrivate).members[200] = mrs(10, 5); });
  for (const Case& c : cases) {
    // Cleared per case, so the expected lines hold just what this case posted.
    h.loops.client->chatLog.clear();
    h.master([&] {
      AChatInfo& info = *h.r().findChat(kPrivate);
      info.onMRS({200, c.incoming}, h.r());
      EXPECT_EQ(text(info.members[200]), text(c.after)) << c.label;
      EXPECT_EQ(text(info.mrs), text(mrs(0, 0))) << c.label << ": not the own state";
    });
    const Lines expected = c.posted ? Lines{"mrs " + kPrivate.logText() + " 200 " + text(c.incoming)} : Lines{};
    EXPECT_EQ(h.chatLog(), expected) << c.label;
  }
  EXPECT_TRUE(log->contains("UCC::UI ignore MRS for user 200 in chat P:64:C8@100, have 0.10 got 0.9"));

  // Without a current copy nothing is posted: the next copy carries it.
  h.loops.client->chatLog.clear();
  h.master([&] {
    AChatInfo& info = *h.r().findChat(kPrivate);
    // This takes the copy's current mark away. The state below is still stored in the master, but
    // a separate post would be pointless because a whole new copy is due.
    info.markChanged();
    info.onMRS({200, mrs(20, 0)}, h.r());
    EXPECT_EQ(text(info.members[200]), text(mrs(20, 0)));
  });
  EXPECT_TRUE(h.chatLog().empty());
}

// The own read state lives in the chat's mrs and needs no member entry, while a state for another
// user needs one. An equal own state is ignored, unlike an equal state of another member, which is
// posted again.
TEST(ChatInfo, SelfAndStrangerReadStates) {
  qrv_test::ScopedCapture log;
  Harness h;
  h.master([&] {
    AChatInfo& info = h.chat(kGroup);
    info.members[200] = mrs(1, 0);
    info.onMRS({300, mrs(5, 0)}, h.r());
    info.onMRS({kMe, mrs(7, 1)}, h.r());
    EXPECT_EQ(text(info.mrs), text(mrs(7, 1))) << "a self state of a non-member";
    info.onMRS({kMe, mrs(7, 1)}, h.r());
    // User id 0 is neither the own user nor a member, so the state has no effect and posts
    // nothing.
    info.onMRS({0, mrs(9, 0)}, h.r());
    EXPECT_EQ(text(info.mrs), text(mrs(7, 1)));
  });
  EXPECT_EQ(h.chatLog(), (Lines{"mrs " + kGroup.logText() + " 100 " + text(mrs(7, 1))}));
  EXPECT_TRUE(log->contains("UCC::UI member 300 not found in chat G:1000000000000001:2@100 for MRS notification"));
  EXPECT_TRUE(log->contains("UCC::UI ignore self MRS in chat G:1000000000000001:2@100, have 0.7 got 0.7"));
}

// Its fields differ from those of a chat fresh from Harness::chat, so a test can tell which of
// them an update took over.
ChatInfoData record(uint64_t version) {
  ChatInfoData info;
  info.id = kGroup;
  info.version = version;
  info.profile.title = "X";
  info.uuid = "u2";
  info.hubId = 9;
  info.globalFlags = 2;
  info.userFlags = 4;
  info.members = {{kMe, mrs(6, 0)}, {200, mrs(3, 0)}};
  info.lastUsedNumber = 555;
  info.lastUsedNumberOtt = true;
  return info;
}

TEST(ChatInfo, AnOldResolveRecordChangesOnlyNumberUserFlagsAndReadStates) {
  Harness h;
  h.master([&] {
    AChatInfo& info = h.chat(kGroup);
    info.profile.title = "T";
    info.uuid = "u1";
    info.members = {{kMe, mrs(1, 0)}, {200, mrs(1, 0)}};
    // Version 5 equals the chat's and 4 is below it; both count as old for a resolve record. The
    // second round also shows that repeating the record leaves the result the same.
    for (uint64_t repeated : {5u, 4u}) {
      ChatInfoData old = record(repeated);
      info.updateFromInfo(old, h.r(), 0);
      EXPECT_EQ(info.version, 5u);
      EXPECT_EQ(info.profile.title, "T");
      EXPECT_EQ(info.uuid, "u1");
      EXPECT_EQ(info.hubId, 0u);
      EXPECT_EQ(info.globalFlags, 0u);
      EXPECT_EQ(info.userFlags, 4u);
      EXPECT_EQ(info.lastUsedNumber, 555u);
      EXPECT_TRUE(info.lastUsedNumberOtt);
      EXPECT_EQ(text(info.members[200]), text(mrs(3, 0)));
      // The own state arrives as the member entry for kMe and is carried over into the chat's mrs.
      EXPECT_EQ(text(info.mrs), text(mrs(6, 0)));
    }
    // 6 is above 5, so the whole record is taken, including title, uuid, hub and global flags. The
    // own member entry is raised to 8 to tell it from the 6 taken before.
    ChatInfoData fresh = record(6);
    fresh.members[kMe] = mrs(8, 0);
    EXPECT_TRUE(info.updateFromInfo(fresh, h.r(), 40)) << "answers the touch";
    EXPECT_EQ(info.version, 6u);
    EXPECT_EQ(info.profile.title, "X");
    EXPECT_EQ(info.uuid, "u2");
    EXPECT_EQ(info.hubId, 9u);
    EXPECT_EQ(info.globalFlags, 2u);
    EXPECT_EQ(text(info.mrs), text(mrs(8, 0))) << "the own member's state";
    EXPECT_EQ(info.la, 40u);
    EXPECT_TRUE(info.loaded());
  });
}

// Builds a group chat with two members and one guest. The guest's second text ends up as the guest
// name.
UCC::ChatSnapshot groupSnapshot(uint64_t roomVersion) {
  UCC::ChatSnapshot s;
  s.chat = kGroup;
  s.group = true;
  s.lastActivity = 50;
  s.roomVersion = roomVersion;
  s.uuid = "room-uuid";
  s.subject = "New";
  s.appMeta = R"({"description":"D"})";
  s.members = {{kMe, mrs(1, 0)}, {200, mrs(2, 0)}};
  UCC::GuestInfo guest;
  guest.guestId = 8;
  guest.firstText = "5551234";
  guest.secondText = "Visitor";
  s.guests[8] = guest;
  return s;
}

TEST(ChatInfo, ProtocolChatWithEqualAndSmallerGroupVersions) {
  Harness h;
  h.master([&] {
    AChatInfo& info = h.chat(kGroup);
    info.profile.title = "T";
    auto stale = own(new AGuestInfo(kGroup, 7));
    info.addGuest(stale.as<AGuestInfo>());

    // An equal version is applied here, whereas updateFromInfo treats an equal version as old. The
    // chat is at 5 and still takes title, uuid and members from this snapshot.
    EXPECT_TRUE(info.syncWithSnapshot(groupSnapshot(5), h.r()));
    EXPECT_EQ(info.profile.title, "New");
    EXPECT_EQ(info.profile.description, "D");
    EXPECT_EQ(info.uuid, "room-uuid");
    EXPECT_EQ(info.members.size(), 2u);
    EXPECT_EQ(info.la, 50u);
    EXPECT_EQ(info.findGuest(7), nullptr) << "a guest the room no longer has leaves";
    ASSERT_NE(info.findGuest(8), nullptr);
    EXPECT_EQ(info.findGuest(8)->guestName, "Visitor");

    // Version 4 is below the chat's 5, so the other subject, the other uuid and the empty member
    // list must not get through. Activity and guests do not depend on the version and are taken.
    UCC::ChatSnapshot older = groupSnapshot(4);
    older.subject = "Other";
    older.uuid = "other";
    older.members.clear();
    older.lastActivity = 60;
    older.guests[8].secondText = "Renamed";
    info.flags |= AObjectInfo::kUISynced;
    // False does not mean that nothing changed: the new activity and the renamed guest still clear
    // the current-copy flag checked below.
    EXPECT_FALSE(info.syncWithSnapshot(older, h.r()));
    EXPECT_EQ(info.profile.title, "New");
    EXPECT_EQ(info.uuid, "room-uuid");
    EXPECT_EQ(info.members.size(), 2u);
    EXPECT_EQ(info.version, 5u);
    EXPECT_EQ(info.la, 60u) << "the activity changes";
    EXPECT_EQ(info.findGuest(8)->guestName, "Renamed") << "the guests change";
    EXPECT_FALSE(info.uiSynced());
  });
}

TEST(ChatInfo, PrivateProtocolChatBringsItsNumber) {
  Harness h;
  h.master([&] {
    AChatInfo& info = h.chat(kPrivate);
    UCC::ChatSnapshot s;
    s.chat = kPrivate;
    s.members = {{kMe, mrs(0, 0)}, {200, mrs(0, 0)}};
    s.lastUsedNumber = 15551234;
    s.lastUsedNumberOtt = true;
    EXPECT_TRUE(info.syncWithSnapshot(s, h.r()));
    EXPECT_EQ(info.lastUsedNumber, 15551234u);
    EXPECT_TRUE(info.lastUsedNumberOtt);
    info.flags |= AObjectInfo::kUISynced;
    // The same snapshot a second time has the same number and activity, so there is nothing to
    // report.
    EXPECT_FALSE(info.syncWithSnapshot(s, h.r())) << "nothing new";
  });
}

// Option bit value 1 of the network client: a chat waits for its members'
// user informations; without it a chat is resolved once loaded.
TEST(ChatInfo, ResolvingMembersIsAnOption) {
  for (uint32_t flags : {0u, NetClient::kResolveMembers}) {
    qrv_test::ScopedCapture log;
    Harness h(flags);
    const bool waits = flags != 0;
    h.master([&] {
      // Made directly and not through Harness::chat, because the chat has to start unloaded and
      // unresolved for this test.
      auto& info = *h.r().chats.emplace(kGroup, own(new UCPChatInfo(kGroup))).first->second.as<AChatInfo>();
      ChatInfoData data = record(1);
      info.updateFromInfo(data, h.r(), 0);
      EXPECT_EQ(info.resolved(), !waits) << flags;
      info.requestMembers(h.r());
      // The record has members 100 and 200, but the own user is not requested. Without the option
      // nobody is.
      EXPECT_EQ(h.r().requested, waits ? std::vector<uint64_t>{200} : std::vector<uint64_t>{}) << flags;
      if (waits) {
        // Marking the user resolved does not resolve the chat by itself; updateResolved has to
        // look at the members again.
        h.r().findUser(200)->flags |= AObjectInfo::kResolved;
        info.updateResolved(h.r());
        EXPECT_TRUE(info.resolved());
      }
      // A protocol chat applied to an unresolved chat.
      auto& other = *h.r().chats.emplace(kPrivate, own(new UCPChatInfo(UserChatID(kMe, 300, kMe))))
                         .first->second.as<AChatInfo>();
      UCC::ChatSnapshot s;
      s.members = {{kMe, mrs(0, 0)}, {300, mrs(0, 0)}};
      // User 300 is not resolved, so with the option this chat keeps waiting and the call returns
      // false, even though the snapshot was applied to it.
      EXPECT_EQ(other.syncWithSnapshot(s, h.r()), !waits) << flags;
    });
    EXPECT_EQ(log->contains("UCC::UI::Resolver user 200 not resolved for chat G:1000000000000001:2@100"), waits);
  }
}

// A copy is posted when the master is resolved, unlocked and has no current copy. Posting marks it
// current, so a second syncUI does nothing until the next change. Copies keep the master's serial,
// while their guests are separate objects.
TEST(ChatInfo, SyncUITwicePostsOneCloneThatKeepsTheSerial) {
  Harness h;
  uint32_t serial = 0;
  // Kept for comparing addresses after the worker is done; the guest is never reached through it.
  const AGuestInfo* masterGuest = nullptr;
  h.master([&] {
    AChatInfo& info = h.chat(kGroup);
    serial = info.serial;
    auto guest = own(new AGuestInfo(kGroup, 8));
    guest.as<AGuestInfo>()->guestName = "Visitor";
    info.addGuest(guest.as<AGuestInfo>());
    masterGuest = guest.as<AGuestInfo>();
    info.markChanged();
    info.syncUI(h.r());
    info.syncUI(h.r());
  });
  const std::string line = "chat " + kGroup.logText() + " serial " + std::to_string(serial);
  EXPECT_EQ(h.chatLog(), (Lines{line}));
  RefObj::Ptr copy = h.loops.client->lastCopy();
  auto& ui = *copy.as<AChatInfo>();
  EXPECT_EQ(ui.serial, serial);
  ASSERT_NE(ui.findGuest(8), nullptr);
  EXPECT_NE(ui.findGuest(8), masterGuest) << "guests are cloned, not shared";
  EXPECT_EQ(ui.findGuest(8)->guestName, "Visitor");

  h.master([&] {
    AChatInfo& info = *h.r().findChat(kGroup);
    // 0 and false are what a new chat already has, so this reports no change and no copy becomes
    // due. Setting 7 does make one due.
    EXPECT_FALSE(info.setLastUsedNumber(0, false)) << "no change";
    EXPECT_TRUE(info.setLastUsedNumber(7, false));
    info.syncUI(h.r());
    // An information that is not resolved, or still locked, is never shown.
    AChatInfo& locked = h.chat(kPrivate);
    // kUISynced is cleared too, so the missing unlock is the one thing that holds the copy back.
    // The next chat is the reverse case: unlocked but not resolved.
    locked.flags &= ~(AObjectInfo::kUnlocked | AObjectInfo::kUISynced);
    locked.syncUI(h.r());
    auto unresolved = own(new UCPChatInfo(UserChatID(kMe, 5, kMe)));
    unresolved.as<AChatInfo>()->unlock();
    unresolved.as<AChatInfo>()->syncUI(h.r());
  });
  // The second copy gives an identical line because the serial stays the same across copies of one
  // master.
  EXPECT_EQ(h.chatLog(), (Lines{line, line}));
}

// Both setters post a new copy themselves if the value changes and a resolver is given. Repeating
// a value posts nothing, so the five calls lead to two copies.
TEST(ChatInfo, FavouriteAndUserFlagsAreShownAtOnce) {
  Harness h;
  h.master([&] {
    AChatInfo& info = h.chat(kGroup);
    info.setFavorite(true, h.r());
    info.setFavorite(true, h.r());
    info.setUserFlags(3, &h.r());
    info.setUserFlags(3, &h.r());
    // With no resolver the flags are stored but nothing can be posted, so the chat is left without
    // a current copy.
    info.setUserFlags(4, nullptr);
    EXPECT_EQ(info.appFlags, AChatInfo::kFavorite);
    EXPECT_EQ(info.userFlags, 4u);
    EXPECT_FALSE(info.uiSynced()) << "the last change waits for the next sync";
    info.globalFlags = AChatInfo::kOnDemand;
    EXPECT_TRUE(info.clearOnDemand());
    EXPECT_FALSE(info.clearOnDemand());
    // Invalidating sets the version from 5 to 0, which makes the chat ask for its information
    // again. A second call finds nothing left to reset and returns false.
    EXPECT_TRUE(info.invalidate());
    EXPECT_FALSE(info.invalidate());
    EXPECT_EQ(info.version, 0u);
    EXPECT_TRUE(info.needsInfo());
  });
  EXPECT_EQ(h.chatLog().size(), 2u);
}

TEST(ChatInfo, RemovalIsDroppedOnlyWhenMarked) {
  qrv_test::ScopedCapture log;
  Harness h;
  h.loops.client->unknownChats = {kGroup};
  h.master([&] {
    // This chat was never marked as removed, so the confirmation is logged and no drop is posted.
    h.chat(kPrivate).onRemoveConfirmed(h.loops.net());
    AChatInfo& info = h.chat(kGroup);
    info.markRemoved();
    info.onRemoveConfirmed(h.loops.net());
    // The static call checks no removal mark: the private chat, refused above, is dropped here.
    AChatInfo::postDropChat(h.loops.net(), kPrivate);
  });
  EXPECT_EQ(h.chatLog(), (Lines{"drop " + kGroup.logText(), "drop " + kPrivate.logText()}));
  EXPECT_TRUE(log->contains("UCC::UI chat P:64:C8@100 remove confirmed, but chat remove flag is not set"));
  EXPECT_TRUE(log->contains("UCC::UI chat G:1000000000000001:2@100 not found"));
}

TEST(ChatInfo, CopiesForUnknownListsAndPersonasAreLogged) {
  qrv_test::ScopedCapture log;
  Harness h;
  h.loops.client->unknownChats = {kGroup};
  h.master([&] {
    h.chat(kGroup).markChanged();
    h.r().findChat(kGroup)->syncUI(h.r());
    // A user copy goes to its persona: the own user to the main persona.
    auto* me = h.r().getUser(kMe);
    // A new user has neither flag, and without them syncUI would hold the copy back.
    me->flags |= AObjectInfo::kResolved | AObjectInfo::kUnlocked;
    static_cast<ANetUserInfo*>(me)->displayName = "Me";
    me->syncUI(h.r());
  });
  EXPECT_TRUE(log->contains("UCC::UI chat list forG:1000000000000001:2@100 not found"));
  // The persona and its user list belong to the client, so they are read on its loop and not on
  // the worker.
  h.loops.loop.call([&] {
    // The own user is a regular user of the main persona's list (it becomes
    // "me" when the persona goes online).
    AUser* me = h.loops.client->mainPersona()->usersList()->findUser(kMe, AUsersList::kRegular);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->displayName(), "Me");
    EXPECT_TRUE(me->isMe());
  });
  // A persona the client root does not know.
  h.master([&] {
    // A second resolver for persona 555. It is released at the end of this block, still on the
    // worker, while the copy it posted is handled later on the loop.
    auto other = own(new InfoResolver(h.loops.net()));
    // On channel 0 the resolver announces no persona to the root.
    other.as<Resolver>()->initPersona(555, 0);
    auto* user = other.as<InfoResolver>()->getUser(9);
    user->flags |= AObjectInfo::kResolved | AObjectInfo::kUnlocked;
    user->syncUI(*other.as<Resolver>());
  });
  EXPECT_TRUE(log->contains("UCC::UI persona 555 not found"));
}

// The expected text is matched in full, down to the \r\n line ends. Marks are printed as upper and
// lower half, then as one decimal: 0x100000002 is 1.2 and 4294967298. User flags are in hex.
// Member 100 comes from the private id, not from this test.
TEST(ChatInfo, Dump) {
  auto keep = own(new UCPChatInfo(kPrivate));
  auto& info = *keep.as<AChatInfo>();
  info.version = 3;
  info.uuid = "u";
  info.profile.setTitle("T", R"({"description":"D"})");
  info.mrs = mrs(0x100000002ull, 5);
  info.userFlags = 0x1F;
  info.members[200] = mrs(0x300000004ull, 0);
  std::string out;
  info.dump(out);
  char head[128];
  // The dump contains the object's address, so the head is formatted at run time with the same %p.
  std::snprintf(head, sizeof head, "ChatInfo[%p] ", static_cast<const void*>(&info));
  EXPECT_EQ(out, std::string(head) +
                     "P:64:C8@100 type: 1, sub-type: 0, resolved: 0, removed: 0, version 3\r\n"
                     "UUID: [u], title: [T], description: [D], appmeta: [{\"description\":\"D\"}]\r\n"
                     "MRS value: 1.2 (4294967298), ts: 0.5 (5)\r\n"
                     "Global flags: 0, user flags: 1F, app flags: 0\r\n"
                     "  Member 100 mrs: 0.0\r\n"
                     "  Member 200 mrs: 3.4\r\n");
}

// --- Chat profile -------------------------------------------------------------

TEST(ChatProfile, DescriptionLivesInTheAppMeta) {
  qrv_test::ScopedCapture log;
  ChatProfile p;
  p.setTitle("T", R"({"description":"Old","color":"red"})");
  EXPECT_EQ(p.description, "Old");
  p.description = "New";
  p.writeDescription();
  // The text is compared exactly, so the order of the members counts: description came first in
  // the input and stands last after the rewrite.
  EXPECT_EQ(p.appMeta, R"({"color":"red","description":"New"})") << "other members stay";
  p.readDescription();
  EXPECT_EQ(p.description, "New");

  ChatProfile empty;
  empty.description = "Only";
  empty.buildAppMeta();
  EXPECT_EQ(empty.appMeta, R"({"description":"Only"})");
  // With no description and no metadata the text stays empty; no "{}" is made up.
  ChatProfile nothing;
  nothing.buildAppMeta();
  EXPECT_EQ(nothing.appMeta, "");

  // Metadata that is not JSON: no description, and it stays as it came.
  ChatProfile bad;
  bad.setTitle("T", "not json");
  EXPECT_EQ(bad.description, "");
  EXPECT_EQ(bad.appMeta, "not json");
  bad.description = "D";
  // Rebuilding must not replace text it cannot parse, so the description D stays in its field and
  // does not reach the metadata.
  bad.buildAppMeta();
  EXPECT_EQ(bad.appMeta, "not json");
  EXPECT_TRUE(hasLinePrefix(log, "UCC::UI:: failed parse chat profile appMeta [not json]: "));
}

TEST(ChatProfile, UpdateFromKeepsTheOwnMetaForAnEmptyOne) {
  ChatProfile mine;
  mine.setTitle("T", R"({"description":"D"})");
  ChatProfile other;
  other.title = "T2";
  other.description = "D2";
  // Title and description are copied even when empty metadata is not, so the field now says D2
  // while the kept metadata still says D.
  EXPECT_TRUE(mine.updateFrom(other));
  EXPECT_EQ(mine.title, "T2");
  EXPECT_EQ(mine.description, "D2");
  EXPECT_EQ(mine.appMeta, R"({"description":"D"})");
  // Empty metadata does not count as a difference either; otherwise this repeated update would
  // report a change each time.
  EXPECT_FALSE(mine.updateFrom(other));
  // "{}" is not an empty string, so it does replace the own metadata.
  other.appMeta = "{}";
  EXPECT_TRUE(mine.updateFrom(other));
  EXPECT_EQ(mine.appMeta, "{}");

  ChatProfile chat;
  EXPECT_TRUE(chat.syncFromChat("S", R"({"description":"x"})"));
  EXPECT_EQ(chat.description, "x");
  // The return value tells whether anything changed, so the same subject and metadata again give
  // false.
  EXPECT_FALSE(chat.syncFromChat("S", R"({"description":"x"})"));
  ChatProfile swapped;
  swapped.swap(chat);
  EXPECT_EQ(swapped.title, "S");
  // The swap goes both ways: chat receives the empty title of the new profile.
  EXPECT_EQ(chat.title, "");
}

}  // namespace chat_info_test
