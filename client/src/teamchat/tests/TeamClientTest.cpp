// The team-chat client: posting to the UI loop through the dispatcher, the
// forwarding of events to the observers, the attachment chain, the message
// rules, the client's end; the chats list's orderings and search, the users
// search, and the ids and names of chats.
#include "teamchat/TeamClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "TeamClientFixture.h"

#include <string>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "qrv_test/LogCapture.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "spc/PhoneNumber.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"

namespace team_client_test {

// A name as the program sets it into a title of several names.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

// The running conference as the chat names see it: its meeting id only.
struct RunningConference : Meeting::IConference {
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return {}; }
  // May be empty while a conference runs, which the name cases tell apart from no conference at
  // all.
  std::string meetingSubscriptionId() const override { return meetingId; }
  std::string meetingId;
};
// Kept outside the tests because the plain function below has to reach it. Null means that no
// conference runs.
std::shared_ptr<RunningConference> runningConference;
std::shared_ptr<Meeting::IConference> theRunningConference() { return runningConference; }


// Records what reaches it, tagged with its name.
struct Observer : Team::TeamClientListener {
  // The log is held by reference, so several observers write into one sequence and the tests can
  // compare the order between them.
  Observer(const char* n, Lines& l) : name(n), log(l) {}
  void onClientDestroyed(Team::TeamClient*) override {
    // Reads the current pointer during the call itself, since its value at that moment is what the
    // destruction test compares.
    log.push_back(name + " destroyed, current " + (Team::TeamClient::current() ? "set" : "null"));
  }
  void onConnectionStateChanged(int32_t state) override {
    log.push_back(name + " state " + std::to_string(state));
    // Runs after this observer's own line is logged, so whatever the hook raises appears behind
    // it.
    if (onState) onState(state);
  }
  void onChatsLoadFailed(int32_t code, const std::string& text) override {
    log.push_back(name + " load failed " + std::to_string(code) + " " + text);
  }
  void onUnreadCountChanged(int32_t count) override { log.push_back(name + " unread " + std::to_string(count)); }
  void onMessageReceived(Team::TeamChat*, UCC::UI::AMessage*, bool history) override {
    log.push_back(name + " message " + (history ? "history" : "live"));
  }
  void onUploadProgress(UCC::UI::AttachmentUploader*, uint64_t bytes) override {
    log.push_back(name + " upload " + std::to_string(bytes));
  }
  void onDownloadFailed(UCC::UI::AttachmentDownloader*, uint32_t, int32_t code, const std::string& text) override {
    log.push_back(name + " download failed " + std::to_string(code) + " " + text);
  }
  void reserved10(int32_t) override { log.push_back(name + " reserved10"); }
  std::string name;
  Lines& log;
  // Optional hook that lets a test raise another event from inside a state change; an empty one is
  // skipped.
  std::function<void(int32_t)> onState;
};

// Only onChatAdded.
struct ChatAddedOnly : Team::TeamClientListener {
  void onChatAdded(Team::TeamChat*) override { ++added; }
  int added = 0;
};

// A loader that records which interface heard what.
struct Loader : Team::AttachmentLoaderListener {
  // Can share its log with an Observer, which makes the order between loader and observers
  // visible.
  explicit Loader(Lines& l) : log(l) {}
  void onUploadProgress(UCC::UI::AttachmentUploader*, uint64_t bytes) override {
    log.push_back("loader upload " + std::to_string(bytes));
  }
  void onUploadFailed(UCC::UI::AttachmentUploader*, uint32_t, int32_t, const std::string&) override {
    log.push_back("loader upload failed");
  }
  void onDownloadFailed(UCC::UI::AttachmentDownloader*, uint32_t, int32_t code, const std::string&) override {
    log.push_back("loader download failed " + std::to_string(code));
  }
  Lines& log;
};


TEST_F(TeamClientTest, TasksReachTheUiLoopOnlyWhileADispatcherIsSet) {
  // The fixture's client already has a dispatcher, so it is replaced by one that has none. The
  // current pointer is cleared before the old client goes.
  Team::TeamClient::setCurrent(nullptr);
  delete client;
  client = new Team::TeamClient();
  int runs = 0;
  client->postToUIThread([&] { ++runs; });  // no dispatcher yet: dropped
  drain();
  EXPECT_EQ(runs, 0);
  // Setting the dispatcher does not bring back the task dropped earlier: after the next drain the
  // count is 1, not 2.
  client->setDispatcher(ThreadDispatcher::install());
  client->postToUIThread([&] { ++runs; });
  EXPECT_EQ(runs, 0) << "never inside the post";
  drain();
  EXPECT_EQ(runs, 1);
  // Taking the dispatcher away returns the client to dropping its tasks, so the count stays at 1.
  client->setDispatcher(nullptr);
  client->postToUIThread([&] { ++runs; });
  drain();
  EXPECT_EQ(runs, 1);
  client->init(kMe, "", false);
}

TEST_F(TeamClientTest, EventsReachEveryObserverWholeAndInAddressOrder) {
  // Elements of one array have a defined address order, a before b, which two separate locals
  // would not give.
  Observer pair[2] = {{"a", log}, {"b", log}};
  ChatAddedOnly quiet;
  // Added in the reverse of the address order, so that delivery in order of registration would put
  // b first and fail the comparison.
  client->addObserver(&pair[1]);
  client->addObserver(&pair[0]);
  client->addObserver(&quiet);
  // a raises a further event from inside its call: it reaches both first.
  pair[0].onState = [&](int32_t state) {
    if (state == 1) client->onChatsLoadFailed(5, "nested");
  };
  // The outer event reaches a, whose hook raises the load failure; that one goes to a and b before
  // the outer event goes on to b. An observer can therefore hear a nested event before the one
  // that caused it, as b does here.
  client->onStateChanged(1);
  EXPECT_EQ(log, (Lines{"a state 1", "a load failed 5 nested", "b load failed 5 nested", "b state 1"}));
  log.clear();
  client->reserved10(3);
  EXPECT_TRUE(log.empty()) << "reserved10 reaches nobody";
  EXPECT_EQ(quiet.added, 0);
  // The observers are locals and the client lives until TearDown, so they have to be taken out
  // before they go out of scope.
  client->removeObserver(&pair[0]);
  client->removeObserver(&pair[1]);
  client->removeObserver(&quiet);
}

TEST_F(TeamClientTest, TransfersReachTheLoaderFirstThroughTheMatchingInterface) {
  Observer o("o", log);
  client->addObserver(&o);
  // Without a loader the observers alone hear it.
  client->onUploadProgress(nullptr, 1);
  Loader loader(log);
  client->setAttachmentLoader(&loader);
  // Five billion is above 4294967295, the largest 32-bit value, so a byte count narrowed on its
  // way would show in the log.
  client->onUploadProgress(nullptr, 5000000000ull);
  std::string text = "gone away";
  // The loader leaves the text out of its line while the observer logs it, so the text is checked
  // at the end of the chain.
  client->onDownloadFailed(nullptr, 2, 7, text);
  // The first line comes from before the loader was set. After that each transfer event gives a
  // loader line followed by an observer line.
  EXPECT_EQ(log, (Lines{"o upload 1", "loader upload 5000000000", "o upload 5000000000", "loader download failed 7",
                        "o download failed 7 gone away"}));
  client->removeObserver(&o);
}

TEST_F(TeamClientTest, ADestroyedClientTellsEveryObserverWithTheCurrentPointerNull) {
  Observer pair[2] = {{"a", log}, {"b", log}};
  // Again added against the address order, so the expected a before b cannot come from the order
  // of registration.
  client->addObserver(&pair[1]);
  client->addObserver(&pair[0]);
  // The observers are told from within this delete, and by then the current pointer is already
  // null. They are not removed afterwards, as there is no client left to remove them from.
  delete client;
  client = nullptr;
  EXPECT_EQ(log, (Lines{"a destroyed, current null", "b destroyed, current null"}));
  EXPECT_EQ(Team::TeamClient::current(), nullptr);
  client = new Team::TeamClient();  // for the tear-down
}

// The meeting's dial-outs over the real client: a known user is invited
// through the chat model (the invitation in the client's registry), the
// invitation's end and a declined call move the row, a withdrawn row takes
// its invitation back, and the client's end leaves the rows without one.
TEST_F(TeamClientTest, DialOutsInviteTheClientsUsersAndFollowTheirInvitations) {
  using Manager = Meeting::Attendee::DialOutAttendeeManager;
  addUser(501, "Dana Demo", "dana@example.test");
  addUser(502, "Ezra Ek");
  // The result is an optional copy of what an invitation needs, with the e-mail address as the
  // second text.
  const std::optional<Team::InviteUser> dana = client->findUser(501);
  ASSERT_TRUE(dana);
  EXPECT_EQ(dana->displayName, "Dana Demo");
  EXPECT_EQ(dana->secondText, "dana@example.test");
  EXPECT_FALSE(client->findUser(999));  // unknown: no entry is made either
  EXPECT_FALSE(client->mainPersona()->usersList()->findUser(999, UCC::UI::AUsersList::kRegular));

  auto dialouts = std::make_shared<Manager>(client);
  // Three ids are asked for, but 999 is not a known user and gets no row, which leaves two
  // entries.
  dialouts->createTeamChatDialouts({501, 502, 999}, "join:4711");
  ASSERT_EQ(dialouts->entries.size(), 2u);
  // Looks the row up anew on each call, so it follows changes to the entries. It may be used only
  // for an id that has a row, because the result is dereferenced directly.
  const auto row = [&](uint64_t id) -> Manager::TeamChatDialOutData& {
    return static_cast<Manager::TeamChatDialOutData&>(**dialouts->findDialout(false, id));
  };
  // The row keeps just the invitation's id; the invitation itself is found in the client's
  // registry under that id.
  UCC::UI::APersonalInvite* toDana = client->findPersonalInvite(row(501).inviteId);
  ASSERT_NE(toDana, nullptr);
  EXPECT_EQ(toDana->peer(), 501u);
  EXPECT_EQ(toDana->text(), "join:4711");
  EXPECT_EQ(toDana->lifetime(), 30u);
  EXPECT_EQ(row(501).name, "Dana Demo");

  // The test raises the client's event itself, in place of an answer from a server. The row is
  // found through the invitation and moves to the answer state.
  client->onPersonalInviteRemoved(toDana, static_cast<uint32_t>(UCC::UI::kInviteAccepted));
  EXPECT_EQ(row(501).state, Manager::answer);
  // No chat is passed, so the row is matched by the user id alone.
  client->onParticipantCallState(nullptr, 502, 1);  // declined
  EXPECT_EQ(row(502).state, Manager::rejected);

  // Copied, because dropping the row below takes away the string that it holds.
  const std::string toEzra = row(502).inviteId;
  ASSERT_NE(client->findPersonalInvite(toEzra), nullptr);
  EXPECT_TRUE(dialouts->dropTeamChat(502));
  EXPECT_EQ(client->findPersonalInvite(toEzra), nullptr);
  // The invitation went with its row, so a second attempt to cancel it finds nothing and returns
  // false.
  EXPECT_FALSE(client->cancelPersonalInvite(toEzra));

  // The dial-outs outlive the client here and must cope with its end, both in the calls below and
  // in their own cancel.
  delete client;
  client = nullptr;
  dialouts->createTeamChatDialouts({502}, "join:4711");  // no client: nothing is made
  // Only the row of 501 is left: 502 was dropped earlier and could not be made again without a
  // client.
  EXPECT_EQ(dialouts->entries.size(), 1u);
  dialouts->cancel();
  client = new Team::TeamClient();  // for the tear-down
}

TEST_F(TeamClientTest, MessagesOfExcludedSmsChatsAreDropped) {
  Observer o("o", log);
  client->addObserver(&o);
  // The low part has 1 in its top byte and 5 below it, the same form as 1 shifted left by 56
  // joined with a telephone number. With the user's own id as the high part, this is a private
  // chat with a number, which isSms recognises.
  Team::TeamChat* sms = addChat(0x0100000000000005ull, 1, "", 10, kMe);
  Team::TeamChat* group = addChat(1, 2, "Room", 20);
  ASSERT_TRUE(sms && group);
  ASSERT_TRUE(sms->isSms());
  // Adding the chats may have logged events of its own, and the checks below are about the
  // messages only.
  log.clear();
  RefObj::Ptr message = RefObj::Ptr::adopt(new UCC::UI::AMessage());
  // Until includeSms is called, a message of an SMS chat stops in the client and the observers
  // hear nothing.
  client->onMessageReceived(sms, message.as<UCC::UI::AMessage>(), false);
  EXPECT_TRUE(log.empty());
  list().includeSms();
  EXPECT_EQ(log, (Lines{"o unread 0"})) << "the index is rebuilt and reported once";
  log.clear();
  // The same SMS chat now passes its message on. The last argument travels with it and separates
  // history from live messages.
  client->onMessageReceived(sms, message.as<UCC::UI::AMessage>(), true);
  client->onMessageReceived(group, message.as<UCC::UI::AMessage>(), false);
  EXPECT_EQ(log, (Lines{"o message history", "o message live"}));
  client->removeObserver(&o);
}

TEST_F(TeamClientTest, ChatsListOrdersAndSearch) {
  // The last argument is the activity time: 30, 10 and 20 give the order beta, alpha2, Alpha.
  addChat(1, 2, "beta", 30);
  addChat(2, 2, "Alpha", 10);
  addChat(3, 2, "alpha2", 20);
  EXPECT_EQ(titles(), (std::vector<std::string>{"beta", "alpha2", "Alpha"})) << "newest activity first";
  // The two comparators are opposites and are set as a pair. The chats already in the list take
  // the new order with the resort that follows.
  list().setComparators(Team::isTitleAfter, Team::isTitleBefore);
  list().resort(true);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
  list().setComparators(Team::isOlderActivity, Team::isNewerActivity);
  list().resort(true);
  EXPECT_EQ(titles(), (std::vector<std::string>{"beta", "alpha2", "Alpha"}));

  struct Case {
    const char* query;
    bool caseSensitive;
    std::vector<std::string> expected;
  };
  // Results come in the list's current order, and an empty query matches each chat. The search
  // also covers the second line of a name: addChat gives no members, so that line reads "0
  // participants" and "0 participant" finds all three chats, while "3 participants" finds none.
  const Case cases[] = {
      {"ALP", false, {"alpha2", "Alpha"}},
      {"ALP", true, {}},
      {"Alp", true, {"Alpha"}},
      {"", false, {"beta", "alpha2", "Alpha"}},
      {"3 participants", false, {}},
      {"0 participant", false, {"beta", "alpha2", "Alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<Team::TeamChat*> found;
    list().findByText(c.query, c.caseSensitive, found);
    std::vector<std::string> names;
    for (Team::TeamChat* chat : found) names.push_back(chat->name().main);
    EXPECT_EQ(names, c.expected);
  }
}

TEST_F(TeamClientTest, TextSearchFollowsTheListsOrderMembershipAndNames) {
  // Ignores case and returns the titles in the order of the search, so that order is compared too.
  auto find = [this](const std::string& query) {
    std::vector<Team::TeamChat*> found;
    list().findByText(query, false, found);
    std::vector<std::string> names;
    for (Team::TeamChat* chat : found) names.push_back(chat->name().main);
    return names;
  };
  addChat(1, 2, "beta", 30);
  addChat(2, 2, "Alpha", 10);
  // Both titles contain the letter in one case or the other, and beta comes first because its
  // activity is 30 against 10.
  EXPECT_EQ(find("A"), (std::vector<std::string>{"beta", "Alpha"}));
  list().setComparators(Team::isTitleAfter, Team::isTitleBefore);
  list().resort(true);
  EXPECT_EQ(find("A"), (std::vector<std::string>{"Alpha", "beta"}));
  // No resort follows: the new chat has to enter both the title order and the search by itself.
  // "ta" is in beta and Delta but not in Alpha.
  addChat(3, 2, "Delta", 20);
  EXPECT_EQ(find("ta"), (std::vector<std::string>{"beta", "Delta"}));
  addChat(2, 2, "Gamma", 10);  // renamed
  // The search must forget the old title as soon as the chat is renamed; otherwise "alp" would
  // still find chat 2.
  EXPECT_EQ(find("alp"), (std::vector<std::string>{}));
  EXPECT_EQ(find("GAM"), (std::vector<std::string>{"Gamma"}));
  // A query with a zero byte matches nothing across a chat's two lines.
  EXPECT_EQ(find(std::string("a\0", 2)), (std::vector<std::string>{}));
}

TEST_F(TeamClientTest, UsersSearchByNameAndAddress) {
  auto& users = *static_cast<Team::TeamUserList*>(client->mainPersona()->usersList());
  addUser(101, "Alice Smith", "alice@x.org", true);
  addUser(102, "bob", "BOB@Example.com");
  addUser(103, "Carol", "carol@x.org", true);
  struct Case {
    const char* name;
    std::string query;
    Team::UserFilter filter;
    std::vector<uint64_t> expected;
  };
  // The filter's fields are, in order: search names, search addresses, mind the case, online users
  // only, and the ids to leave out. With names and addresses both off, even an empty query finds
  // nobody. In the last case "o" is in bob and Carol, and leaving out 102 keeps 103.
  const Case cases[] = {
      {"empty query by name", "", {true, false, false, false, {}}, {101, 102, 103}},
      {"online only", "", {true, false, false, true, {}}, {101, 103}},
      {"neither name nor address", "", {false, false, false, false, {}}, {}},
      {"folded case", "ALI", {true, false, false, false, {}}, {101}},
      {"case-sensitive", "ALI", {true, false, true, false, {}}, {}},
      {"by address, folded", "example", {false, true, false, false, {}}, {102}},
      {"excluded", "o", {true, false, false, false, {102}}, {103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UCC::UI::AUser*> found;
    users.findUsers(c.query, found, c.filter);
    std::vector<uint64_t> ids;
    for (UCC::UI::AUser* u : found) ids.push_back(u->uid());
    EXPECT_EQ(ids, c.expected);
  }
  EXPECT_EQ(Team::userDisplayName(102), "bob");
  // An unknown id gives an empty text, so a caller can tell that there is no name to show.
  EXPECT_EQ(Team::userDisplayName(999), "");
}

TEST_F(TeamClientTest, ChatNames) {
  addUser(201, "Ann");
  // Has an entry but no name, so titles have to fall back to the id.
  addUser(202, "");
  addUser(203, "Cy");
  addUser(204, "Dee");
  // From outside: an escape sequence and a right-to-left override.
  addUser(205, "Eve\x1b[31m\u202eX");
  struct Case {
    const char* name;
    UCC::UserChatID id;
    uint32_t kind;
    std::string title;
    std::vector<uint64_t> members;
    Team::ChatName expected;
    // Three states: no value means no conference, an empty text is a conference without a meeting
    // id, and any other text is the id to show.
    std::optional<std::string> runningMeetingId;  // a conference runs with that meeting id
  };
  const uint64_t high = 0x1000000000000001ull;
  // Up to three names are listed, and the remainder is counted from all participants, the user
  // included: 4 participants less 3 names gives "and 1 more", 5 less 3 gives "and 2 more". Two
  // names for 3 participants get no such ending. Private and conference chats have an empty second
  // line.
  const Case cases[] = {
      {"only me", {high, 1, kMe}, 2, "", {kMe}, {"Noname", "1 participant"}, std::nullopt},
      // A title that is one name, or the chat's topic, is left as it came:
      // the page isolates it and the chat's value cleans it.
      {"one other", {high, 10, kMe}, 2, "", {kMe, 201}, {"Ann", "2 participants"}, std::nullopt},
      {"one other named from outside", {high, 11, kMe}, 2, "", {kMe, 205},
       {"Eve\x1b[31m\u202eX", "2 participants"}, std::nullopt},
      // Several names: each is cleaned and stands in an isolate of its own.
      {"two others", {high, 2, kMe}, 2, "", {kMe, 201, 203}, {NAMED("Ann") ", " NAMED("Cy"), "3 participants", true},
       std::nullopt},
      {"two others, one named from outside", {high, 12, kMe}, 2, "", {kMe, 201, 205},
       {NAMED("Ann") ", " NAMED("EveX"), "3 participants", true}, std::nullopt},
      // The chat model names a user without a name "#" and its id.
      {"three others, one nameless", {high, 3, kMe}, 2, "", {kMe, 201, 202, 203},
       {NAMED("Ann") ", " NAMED("#202") ", " NAMED("Cy") ", and 1 more", "4 participants", true}, std::nullopt},
      {"four others", {high, 4, kMe}, 2, "", {kMe, 201, 202, 203, 204},
       {NAMED("Ann") ", " NAMED("#202") ", " NAMED("Cy") ", and 2 more", "5 participants", true}, std::nullopt},
      {"titled", {high, 5, kMe}, 2, "Room", {kMe, 201, 203}, {"Room", "3 participants"}, std::nullopt},
      {"no members", {high, 6, kMe}, 2, "", {}, {"Noname", "0 participants"}, std::nullopt},
      {"conference without a meeting", {high, 7, kMe}, 4, "", {kMe, 201}, {"Chat", ""}, std::nullopt},
      {"conference while its meeting runs", {high, 8, kMe}, 4, "", {kMe, 201}, {"Meeting ID: 811-222-333", ""}, "811-222-333"},
      {"conference whose meeting has no id yet", {high, 9, kMe}, 4, "", {kMe, 201}, {"Chat", ""}, ""},
      {"private", UCC::UserChatID::privateChat(kMe, 201, kMe), 1, "", {kMe, 201}, {"Ann", ""}, std::nullopt},
      {"private with an unresolved peer", UCC::UserChatID::privateChat(kMe, 999, kMe), 1, "", {kMe}, {"#999", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The conference has to be in place before the chat is applied, so that it is there when the
    // name is made.
    if (c.runningMeetingId) {
      runningConference = std::make_shared<RunningConference>();
      runningConference->meetingId = *c.runningMeetingId;
      Meeting::setConferenceSource(&theRunningConference);
    }
    auto* info = new UCC::UI::AChatInfo(c.id, c.kind);
    info->profile.title = c.title;
    // The subscript alone creates the member's entry; its contents stay at their defaults.
    for (uint64_t m : c.members) info->members[m];
    // Conference chats, kind 4, belong to a list of their own; the other kinds go to the main
    // list.
    UCC::UI::AChat* made = c.kind == 4 ? client->confChatsList()->applyChatInfo(info) : list().applyChatInfo(info);
    info->release();
    ASSERT_NE(made, nullptr);
    const Team::ChatName name = static_cast<Team::TeamChat*>(made)->name();
    EXPECT_EQ(name.main, c.expected.main);
    EXPECT_EQ(name.additional, c.expected.additional);
    // True just for titles put together from several names, which tells the user of the name that
    // the isolates are already inside.
    EXPECT_EQ(name.namesIsolated, c.expected.namesIsolated);
    if (c.runningMeetingId) {
      // The conference ends: the name goes back to the plain one.
      Meeting::setConferenceSource(nullptr);
      runningConference.reset();
      // Has the chat make its name again now that the conference is gone; the name read below must
      // no longer hold the meeting id.
      static_cast<Team::TeamChat*>(made)->refreshName();
      EXPECT_EQ(static_cast<Team::TeamChat*>(made)->name().main, "Chat");
    }
  }
}

TEST_F(TeamClientTest, ATitleOfSeveralNamesIsSortedAndFoundAsItReads) {
  addUser(201, "Ann");
  addUser(203, "Cy");
  addChat(1, 2, "Bob", 20);
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 2, kMe), 2);
  // The two numbers are written as uint64_t because the elements of a braced list in a loop must
  // share one type with kMe.
  for (uint64_t m : {kMe, uint64_t{201}, uint64_t{203}}) info->members[m];
  info->la = 10;
  list().applyChatInfo(info);
  info->release();
  // The title as it is stored, with marks around each name that a reader does not see.
  const std::string group = NAMED("Ann") ", " NAMED("Cy");
  list().setComparators(Team::isTitleAfter, Team::isTitleBefore);
  list().resort(true);
  // By bytes the group's title would come after Bob, since it starts with a mark whose first byte
  // is 0xE2. It comes first because the order goes by the visible "Ann".
  EXPECT_EQ(titles(), (std::vector<std::string>{group, "Bob"}));
  struct Case {
    const char* query;
    bool caseSensitive;
    std::vector<std::string> expected;
  };
  // The query is typed as the title reads, without marks, and still matches across the two names.
  // A mark on its own finds nothing, whether or not case matters.
  const Case cases[] = {
      {"ann, cy", false, {group}},
      {"Ann, Cy", true, {group}},
      {"ann, cy", true, {}},
      {"\xE2\x81\xA8", false, {}},
      {"\xE2\x81\xA8", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<Team::TeamChat*> found;
    list().findByText(c.query, c.caseSensitive, found);
    std::vector<std::string> names;
    for (Team::TeamChat* chat : found) names.push_back(chat->name().main);
    EXPECT_EQ(names, c.expected);
  }
}

TEST_F(TeamClientTest, APrivateChatsPeerOutsideTheRosterIsAskedForAndNamesTheChatOnArrival) {
  addUser(201, "Ann");
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID::privateChat(kMe, 777, kMe), 1);
  info->members[kMe];
  // No user 777 was added, so at this point the chat can show only the number.
  info->members[777];
  auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
  info->release();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->name().main, "#777");
  UCC::UI::AUsersList* users = client->mainPersona()->usersList();
  // Searching with kAny includes users outside the roster, and applying the chat is what made this
  // entry.
  UCC::UI::AUser* peer = users->findUser(777, UCC::UI::AUsersList::kAny);
  ASSERT_NE(peer, nullptr);
  EXPECT_NE(peer->flags & UCC::UI::AUser::kWanted, 0u) << "the peer's details are asked for";

  // A roster member's chat is named from the roster: nothing is asked.
  auto* known = new UCC::UI::AChatInfo(UCC::UserChatID::privateChat(kMe, 201, kMe), 1);
  known->members[kMe];
  known->members[201];
  list().applyChatInfo(known);
  known->release();
  // The flag stays clear for 201, so it depends on the missing details and not on the chat being
  // private.
  EXPECT_EQ(users->findUser(201, UCC::UI::AUsersList::kAny)->flags & UCC::UI::AUser::kWanted, 0u);

  // The details arrive for the user outside the roster.
  RefObj::Ptr arrived = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(777));
  // No group is added, so the user stays outside the roster and still names the chat.
  arrived.as<UCC::UI::AUserInfo>()->firstName = "Zed";
  // The chat follows the user's details by itself: its name changes without a call to refreshName.
  users->syncUserInfo(arrived.as<UCC::UI::AUserInfo>());
  EXPECT_EQ(chat->name().main, "Zed");
}

TEST_F(TeamClientTest, AuthorAndAttendeeNamesTryTheirSourcesInTurn) {
  // No conference runs and nobody is signed in: the chat's members and
  // guests, the team-chat users and the names stored with the messages.
  addUser(201, "Ann");
  // Known to the client but left out of the chat below, to separate sources that need membership
  // from those that do not.
  addUser(202, "Bo");
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 40, kMe), 2);
  info->members[kMe];
  info->members[201];
  // The guest has two identifiers: 3 is the key in the chat's table, while the guest number "7" is
  // what messages and name lookups use.
  RefObj::Ptr guestInfo = RefObj::Ptr::adopt(new UCC::UI::AGuestInfo(info->id, 3));
  guestInfo.as<UCC::UI::AGuestInfo>()->guestNumber = "7";
  guestInfo.as<UCC::UI::AGuestInfo>()->guestName = "Gus";
  info->guests[3] = guestInfo;
  auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
  info->release();
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(chat->firstGuest(), nullptr);

  EXPECT_EQ(Team::participantName(chat, 201), "Ann");
  // Membership is required here. The message author below is looser and names the same user Bo.
  EXPECT_EQ(Team::participantName(chat, 202), "") << "a user who is no member";
  EXPECT_EQ(Team::participantName(chat, 0), "");
  EXPECT_EQ(Team::guestName(chat, "7"), "Gus");
  EXPECT_EQ(Team::guestName(chat, "8"), "");
  EXPECT_EQ(Team::guestName(chat, ""), "");

  struct MessageCase {
    const char* name;
    uint32_t flags;
    uint64_t author;
    std::string guestId;
    std::string stored;
    std::string expected;
  };
  // The order is chat member, then guest if the flag is set, then team user, and the stored name
  // last. In the final case the stored name is cleaned: the bell, the escape sequence and the
  // direction override vanish and the line break becomes one space, giving "Eve Xevil". The
  // literal is split before "evil" because its "e" would otherwise be read as part of the hex
  // escape.
  const MessageCase messages[] = {
      {"a member", 0, 201, "", "Stored", "Ann"},
      {"a guest", UCC::UI::AMessage::kGuestAuthor, 0, "7", "Stored", "Gus"},
      {"an unknown guest", UCC::UI::AMessage::kGuestAuthor, 0, "8", "Stored", "Stored"},
      {"a guest id without the guest flag", 0, 0, "7", "Stored", "Stored"},
      {"a team user who is no member", 0, 202, "", "Stored", "Bo"},
      {"nobody known", 0, 999, "", "Stored", "Stored"},
      {"a name that would pass for another's", 0, 999, "", "Eve\a\x1B[31m\r\nX\xE2\x80\xAE" "evil", "Eve Xevil"},
  };
  for (const MessageCase& c : messages) {
    SCOPED_TRACE(c.name);
    RefObj::Ptr message = RefObj::Ptr::adopt(new UCC::UI::AMessage());
    auto* m = message.as<UCC::UI::AMessage>();
    m->flags = c.flags;
    m->authorUID = c.author;
    m->guestId = c.guestId;
    m->authorName = c.stored;
    EXPECT_EQ(Team::messageAuthorName(m, chat), c.expected);
  }
  // A missing message gives an empty name rather than a failure, and the quote below behaves the
  // same way.
  EXPECT_EQ(Team::messageAuthorName(nullptr, chat), "");

  RefObj::Ptr quoted = RefObj::Ptr::adopt(new UCC::UI::AMessage());
  // Starts without any author. The steps below add one source at a time and each new one wins over
  // those before, so the order is read from the bottom up: stored name, member, team user, guest.
  UCC::UI::QuoteMessage quote(quoted.as<UCC::UI::AMessage>());
  quote.authorGuestId = "7";
  EXPECT_EQ(Team::quoteAuthorName(&quote, chat), "Gus");
  quote.authorUID = 202;
  EXPECT_EQ(Team::quoteAuthorName(&quote, chat), "Bo") << "the team user before the guest";
  quote.authorUID = 201;
  EXPECT_EQ(Team::quoteAuthorName(&quote, chat), "Ann");
  // The opposite of a message, where the stored name is the last resort.
  quote.authorName = "Quoted";
  EXPECT_EQ(Team::quoteAuthorName(&quote, chat), "Quoted") << "the stored name first";
  // The whole escape sequence goes, including the "Ann" inside it, so a quote cannot carry another
  // person's name in that way.
  quote.authorName = "Quoted\x1B]0;Ann\a\xE2\x80\xAE";
  EXPECT_EQ(Team::quoteAuthorName(&quote, chat), "Quoted") << "shown as any name";
  EXPECT_EQ(Team::quoteAuthorName(nullptr, chat), "");

  // Given both a member and a guest, the attendee takes its id and name from the member.
  const Team::ChatAttendee member(chat->findMember(201), chat->firstGuest(), nullptr);
  const Team::ChatAttendee guest(nullptr, chat->firstGuest(), nullptr);
  const Team::ChatAttendee nobody(nullptr, nullptr, nullptr);
  Team::ChatAttendee copy = nobody;
  // Assigned over an attendee that holds nobody, so the checks below also cover the assignment.
  copy = member;
  EXPECT_EQ(copy.id(), "201");
  EXPECT_EQ(copy.name(), "Ann");
  // The guest number, not the key 3 of the chat's table.
  EXPECT_EQ(guest.id(), "7");
  EXPECT_EQ(guest.name(), "Gus");
  EXPECT_EQ(nobody.id(), "");
  EXPECT_EQ(nobody.name(), "");

  // A chat with a telephone number that no phone contact holds: the
  // formatted number, alone, names the chat and its messages.
  const uint64_t number = (1ull << 56) | 14155550123ull;
  // No members are filled in: the number inside the chat's id is enough to make it an SMS chat and
  // to give its address.
  auto* smsInfo = new UCC::UI::AChatInfo(UCC::UserChatID::privateChat(kMe, number, kMe), 1);
  auto* sms = static_cast<Team::TeamChat*>(list().applyChatInfo(smsInfo));
  smsInfo->release();
  ASSERT_NE(sms, nullptr);
  ASSERT_TRUE(sms->isSms());
  EXPECT_EQ(sms->peerAddress(), "+14155550123");
  const Team::ChatName smsName = sms->name();
  // Compared with the formatter's own result, so the test does not depend on how a number is laid
  // out. The check after it rules out that both are empty.
  EXPECT_EQ(smsName.main, formatPhoneNumber("+14155550123"));
  EXPECT_FALSE(smsName.main.empty());
  EXPECT_EQ(smsName.additional, "");
  RefObj::Ptr smsMessage = RefObj::Ptr::adopt(new UCC::UI::AMessage());
  smsMessage.as<UCC::UI::AMessage>()->authorName = "Stored";
  // In an SMS chat the name of the chat goes before the name stored with the message.
  EXPECT_EQ(Team::messageAuthorName(smsMessage.as<UCC::UI::AMessage>(), sms), smsName.main);
  // The user's own text in it is the user's, not the number's.
  addUser(kMe, "Me Myself");
  // The own flag together with the author's id leads away from the number and to the user's entry.
  smsMessage.as<UCC::UI::AMessage>()->flags = UCC::UI::AMessage::kOwn;
  smsMessage.as<UCC::UI::AMessage>()->authorUID = kMe;
  EXPECT_EQ(Team::messageAuthorName(smsMessage.as<UCC::UI::AMessage>(), sms), "Me Myself");
}

TEST(ChatIds, TextsAndBack) {
  struct IdCase {
    std::string text;
    uint64_t id;
    bool logged;
  };
  // Zero is both the value of an empty text and the answer to an unreadable one; only the log
  // tells them apart. A value one above the 64-bit maximum is refused, while "-1" wraps to that
  // maximum without a log line.
  const IdCase ids[] = {
      {"", 0, false},          {"12a", 0, true},
      {"18446744073709551616", 0, true}, {"-1", UINT64_MAX, false},
      {"+42", 42, false},      {"-", 0, true},
      {"18446744073709551615", UINT64_MAX, false},
  };
  for (const IdCase& c : ids) {
    SCOPED_TRACE(c.text);
    // A fresh capture for each case, so a line logged by an earlier one cannot satisfy the check.
    qrv_test::ScopedCapture log;
    EXPECT_EQ(Team::toId(c.text), c.id);
    EXPECT_EQ(log->contains("Invalid ID: " + c.text), c.logged);
  }
  // Filled with zeros to 20 digits, the length of the largest 64-bit value, so that such texts
  // sort in the same order as their numbers. The user id text below is not filled.
  EXPECT_EQ(Team::idToString(42), "00000000000000000042");
  EXPECT_EQ(Team::idToString(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(Team::uidToString(0), "0");

  // Both halves are written with the lowest byte first: 2 plus 2 to the power of 32 becomes
  // 0200000001000000, and 0xABCDEF becomes efcdab0000000000. The third part, 9, does not appear in
  // the text, which is why the way back is compared with the chat's key and not with the whole id.
  const UCC::UserChatID id(2 + (1ull << 32), 0xABCDEF, 9);
  const std::string text = Team::chatIdToString(id);
  EXPECT_EQ(text, "0200000001000000efcdab0000000000");
  EXPECT_EQ(Team::chatIdFromString(text), Team::chatKeyOf(id));
  // Reading accepts capital hex digits, although writing produces small ones.
  std::string upper = text;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  EXPECT_EQ(Team::chatIdFromString(upper), Team::chatKeyOf(id));
  EXPECT_EQ(Team::chatIdToString(Team::ChatKey{}), "");
  // One digit short, one too many, two characters that are not hex digits, and 32 spaces: the
  // right length alone is not enough. Each gives the empty key, not a partly read one.
  for (const std::string& bad : {text.substr(1), text + "0", "zz" + text.substr(2), std::string(32, ' ')})
    EXPECT_EQ(Team::chatIdFromString(bad), Team::ChatKey{}) << bad;
}

}  // namespace team_client_test
