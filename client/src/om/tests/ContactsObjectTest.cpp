// The contacts object and its chat-users object as a page reaches them:
// through their script names, over a team-chat client whose users the test
// places (with presence, favourites and e-mail addresses) and a contacts
// controller with one phone contact; the running meeting's attendees come
// from the controller's neighbours.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "registry/AppRegistry.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "contacts/ContactsController.h"
#include "contacts/PhoneContacts.h"
#include "om/chats/ChatContactProxy.h"
#include "om/chats/Chats.h"
#include "om/chatvalues/MessageValues.h"
#include "om/contacts/Contacts.h"
#include "om/tests/ChatModelHelpers.h"
#include "preferences/PreferencesController.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/ThreadDispatcher.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ui/UIEvents.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"

namespace contacts_object_test {

using Lines = std::vector<std::string>;
using uie::Value;

// The "id" of each map of an array; "undefined" for an undefined answer.
Lines ids(const Value& answer) {
  // Turns the undefined answer into a list of one word, so a comparison can tell it from an empty
  // array, which gives an empty list. Every item of the array must have an "id".
  if (answer.isUndefined()) return {"undefined"};
  Lines out;
  for (size_t i = 0; i < answer.length(); ++i) out.push_back(answer.at(i).get("id")->toUtf8());
  return out;
}

// Tests go through script names, as a page would, and change the world behind them through the
// client, the contacts controller and the fake neighbours. The four users are chosen so that
// presence, favourites, names and addresses each pick out a different group.
class ContactsObjectTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so all its tests share the one worker.
  static void SetUpTestSuite() { chat_model_helpers::startTeamWorker(); }
  void SetUp() override {
    // The callback captures this fixture, so the bed is closed in TearDown while the fixture still
    // exists. Only event names are kept, not their values.
    bed.open(neighbours, kMe, [this](const std::string& name, const Value&) { events.push_back(name); });
    teamChat = bed.controller;
    // Has to be set before the users are added, since addUser and usersList both go through this
    // pointer.
    client = bed.client;
    // 101 and 103 are online, 102 and 103 favourites; 104 is offline.
    addUser(101, "Ann Lee", 1, "ann@example.org");
    addUser(102, "Bob Roe", 0, "bob@example.org");
    addUser(103, "Cid Annson", 1, "cid@example.org");
    addUser(104, "Dee Moss", 0, "dee@annex.example.org");
    for (uint64_t id : {102, 103}) usersList()->findUser(id, UCC::UI::AUsersList::kRegular)->setFavorite(true, false);

    contacts = std::make_shared<Contacts::ContactsController>();
    rapidjson::Document d;
    d.Parse(R"({"id": 11, "display_name": "Annie Phone", "contact_phone_numbers": [
        {"id": 1, "phone_number": "2125550101", "e164_phone_number": "+12125550101",
         "international_format_phone_number": "+1 212-555-0101", "primary": true}]})");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs with a
    // half-filled contact book.
    ASSERT_NE(contacts->contacts().addContact(d), nullptr);
    root.reset(new OM::Contacts(contacts, teamChat));
    // Taken through the script property and kept for the whole test; the name table test later
    // compares it with a second read.
    users = uie::getProperty(root.get(), "users");
    ASSERT_TRUE(users.assetValue());
    // Lets the work queued by the setup run first, then drops its events, so that each test starts
    // with an empty list.
    pump();
    events.clear();
  }
  // Lets go from the outside in: the inner object's value, the contacts object, the controller
  // pointer, and last the bed everything stood on.
  void TearDown() override {
    users = Value();
    root.reset(nullptr);
    teamChat.reset();
    bed.close();
  }
  void pump() { chat_model_helpers::pump(); }
  UCC::UI::AUsersList* usersList() { return client->mainPersona()->usersList(); }
  // The shared helper makes the entry, and the address is then written straight into its info. The
  // second step relies on the first, because the found user is used at once.
  void addUser(uint64_t id, const char* name, uint32_t status, const char* email) {
    chat_model_helpers::addUser(client, id, name, status);
    usersList()->findUser(id, UCC::UI::AUsersList::kRegular)->info().email = email;
  }
  // Calls by script name, so a renamed method breaks these tests even where the C++ code still
  // compiles.
  Value usersCall(const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(users.assetValue(), name, args);
  }
  Value rootCall(const char* name, std::vector<Value> args = {}) { return uie::callMethod(root.get(), name, args); }
  // While a conference runs in the given meeting state, 101 and 104 attend.
  void attend(int32_t state) {
    // These settings stay until changed: a test that attends once has the meeting running for all
    // its later calls.
    neighbours->conference = true;
    neighbours->state = state;
    neighbours->attendeeUserIds = {101, 104};
  }

  static constexpr uint64_t kMe = 77;
  // Shared with the bed, so a change made here by a test is seen by the next call. Being declared
  // before the bed, it is also destroyed after it.
  std::shared_ptr<team_chat_test::FakeNeighbours> neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
  chat_model_helpers::ControllerBed bed;
  std::shared_ptr<Controllers::TeamChatController> teamChat;
  std::shared_ptr<Contacts::ContactsController> contacts;
  // Does not own the client. After releaseClient the tests no longer use this pointer, nor
  // usersList, which goes through it.
  Team::TeamClient* client = nullptr;
  uie::AssetHolder<OM::Contacts> root;
  Value users;
  Lines events;
};

TEST_F(ContactsObjectTest, TheNameTablesListTheirNamesInOrder) {
  // The params list runs parallel to the methods list: entry i is the number of parameters of
  // method i, so for the contacts object "all" takes 2 and "find" takes 5.
  struct Table {
    uie::som_asset_t* object;
    const char* name;
    Lines methods;
    std::vector<size_t> params;
    Lines properties;
  };
  const Table tables[] = {
      {root.get(), "Contacts", {"all", "find"}, {2, 5}, {"users", "phone"}},
      {users.assetValue(),
       "ChatUsers",
       {"find", "all", "online", "favorites", "thisUser", "byID", "makeFavorite"},
       {5, 2, 1, 0, 0, 1, 2},
       {}},
      {uie::getProperty(root.get(), "phone").assetValue(),
       "PhoneContacts",
       {"find", "findBlocked", "findNotBlocked", "byID", "byNumber", "setPrimaryPhoneNumberForContact",
        "blockContact", "blockNumber", "unblockContact", "unblockNumber", "blockedById", "blockedByNumber"},
       {4, 4, 4, 1, 1, 2, 1, 3, 1, 1, 1, 1},
       {"all", "blocked", "notBlocked", "blocking"}},
  };
  for (const Table& t : tables) {
    const uie::Passport* p = uie::assetPassport(t.object);
    ASSERT_NE(p, nullptr) << t.name;
    EXPECT_EQ(uie::atomName(p->name), t.name);
    // The sizes are asserted before the loop, because the loop indexes both lists and would run
    // past the shorter one if they differed.
    ASSERT_EQ(p->methods.size(), t.methods.size()) << t.name;
    for (size_t i = 0; i < t.methods.size(); ++i) {
      EXPECT_EQ(uie::atomName(p->methods[i].name), t.methods[i]) << t.name;
      EXPECT_EQ(p->methods[i].params, t.params[i]) << t.methods[i];
    }
    ASSERT_EQ(p->properties.size(), t.properties.size()) << t.name;
    for (size_t i = 0; i < t.properties.size(); ++i)
      EXPECT_EQ(uie::atomName(p->properties[i].name), t.properties[i]) << t.name;
  }
  // Both inner objects are made once.
  EXPECT_EQ(uie::getProperty(root.get(), "users").assetValue(), users.assetValue());
  // Both sides are object addresses, so this holds only if the second read gives the very same
  // object, not an equal one.
  EXPECT_EQ(uie::getProperty(root.get(), "phone").assetValue(), uie::getProperty(root.get(), "phone").assetValue());
}

TEST_F(ContactsObjectTest, SelectionsKeepFavouritesPresenceAndAttendeesAsAsked) {
  struct Row {
    const char* what;
    int32_t meetingState;  // -1: no conference
    const char* method;
    std::vector<Value> args;
    Lines ids;
  };
  // The first argument asks for favourites to be kept, and the second of "all" for attendees to be
  // left out. With both filters on, 102 and 103 go as favourites and 101 and 104 as attendees, so
  // nobody remains. Only state 2 makes the attendee filter act; the row with state 3 has the same
  // attendees and loses nobody.
  const Row rows[] = {
      {"all without favourites", -1, "all", {Value(false), Value(false)}, {"101", "104"}},
      {"all with favourites", -1, "all", {Value(true), Value(false)}, {"101", "102", "103", "104"}},
      {"online without favourites", -1, "online", {Value(false)}, {"101"}},
      {"online with favourites", -1, "online", {Value(true)}, {"101", "103"}},
      {"favourites only", -1, "favorites", {}, {"102", "103"}},
      {"attendees left out outside a meeting: nobody", -1, "all", {Value(true), Value(true)},
       {"101", "102", "103", "104"}},
      {"attendees left out in the meeting", 2, "all", {Value(true), Value(true)}, {"102", "103"}},
      {"attendees kept when not asked", 2, "all", {Value(true), Value(false)}, {"101", "102", "103", "104"}},
      {"a meeting in another state leaves nobody out", 3, "all", {Value(true), Value(true)},
       {"101", "102", "103", "104"}},
      {"nobody kept is undefined", 2, "all", {Value(false), Value(true)}, {"undefined"}},
  };
  for (const Row& r : rows) {
    // The neighbours outlast a row, so the conference and its attendees are cleared first;
    // otherwise a row without a meeting would still see those of the row before.
    neighbours->conference = false;
    neighbours->attendeeUserIds.clear();
    if (r.meetingState >= 0) attend(r.meetingState);
    EXPECT_EQ(ids(usersCall(r.method, r.args)), r.ids) << r.what;
  }
  // No favourite left: undefined, not an empty array.
  for (uint64_t id : {102, 103}) usersCall("makeFavorite", {Value(std::to_string(id)), Value(false)});
  EXPECT_EQ(ids(usersCall("favorites")), Lines{"undefined"});
}

TEST_F(ContactsObjectTest, SearchesMatchNamesOrAddressesWithoutCaseAndJoinBothBooks) {
  struct Row {
    const char* what;
    std::vector<Value> args;
    Lines ids;
  };
  // After the text come four flags: names, addresses, online only, attendees left out. "ann" is in
  // the names Ann Lee and Cid Annson, giving 101 and 103, and in the addresses ann@ and dee@annex,
  // giving 101 and 104. A user who matches both ways is listed once, and online only then drops
  // 104. With neither flag there is nothing to match, and the answer is an empty array, not
  // undefined.
  const Row rows[] = {
      {"names", {Value("ANN"), Value(true), Value(false), Value(false), Value(false)}, {"101", "103"}},
      {"addresses", {Value("ann"), Value(false), Value(true), Value(false), Value(false)}, {"101", "104"}},
      {"both", {Value("ann"), Value(true), Value(true), Value(false), Value(false)}, {"101", "103", "104"}},
      {"online only", {Value("ann"), Value(true), Value(true), Value(true), Value(false)}, {"101", "103"}},
      {"neither flag", {Value("ann"), Value(false), Value(false), Value(false), Value(false)}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(ids(usersCall("find", r.args)), r.ids) << r.what;
  // From here to the end of the test 101 and 104 are in the meeting, which leaves only 103 of the
  // three matches.
  attend(2);
  EXPECT_EQ(ids(usersCall("find", {Value("ann"), Value(true), Value(true), Value(false), Value(true)})),
            Lines{"103"})
      << "attendees left out";

  // The contacts object: the phone contacts first, then the users.
  EXPECT_EQ(ids(rootCall("find", {Value("ann"), Value(true), Value(true), Value(true), Value(true)})),
            (Lines{"11", "103"}));
  // The contact's phone_number 2125550101 holds these digits unbroken, while its international
  // form has a dash between 212 and 555.
  EXPECT_EQ(ids(rootCall("find", {Value("212555"), Value(false), Value(false), Value(true), Value(false)})),
            Lines{"11"})
      << "a number matches the phone contact only; no typed-number entry";
  // The JSON text is compared to show a real empty array, since a page can loop over that but not
  // over undefined.
  EXPECT_EQ(uie::toJson(rootCall("find", {Value("zzz"), Value(true), Value(true), Value(true), Value(false)})), "[]");
  EXPECT_EQ(ids(rootCall("all", {Value(false), Value(true)})), Lines{"11"})
      << "in the meeting the attendees 101 and 104 are left out, and without favourites nobody else is left";
  // The meeting is still running, so it is the false flag alone that brings 101 and 104 back. The
  // phone contact keeps its place in front.
  EXPECT_EQ(ids(rootCall("all", {Value(false), Value(false)})), (Lines{"11", "101", "104"}));
}

TEST_F(ContactsObjectTest, UsersByIdTheOwnUserAndFavouritesGoThroughTheUsersList) {
  const Value ann = usersCall("byID", {Value("101")});
  EXPECT_EQ(chat_model_helpers::keyOf(ann, "name"), "\"Ann Lee\"");
  EXPECT_EQ(chat_model_helpers::keyOf(ann, "isFavorite"), "false");
  EXPECT_EQ(chat_model_helpers::keyOf(usersCall("thisUser"), "id"), "\"77\"");
  EXPECT_EQ(chat_model_helpers::keyOf(usersCall("thisUser"), "isSelf"), "true");

  // An id the list does not hold yet gets an entry; a text that is no id
  // names nobody and makes none.
  const size_t before = usersList()->tmpCount();
  // Merely asking for an unknown id changes the list: the temporary count goes up by one. A caller
  // can therefore ask for a user before the client has heard of them.
  EXPECT_EQ(chat_model_helpers::keyOf(usersCall("byID", {Value("5005")}), "id"), "\"5005\"");
  EXPECT_EQ(usersList()->tmpCount(), before + 1);
  EXPECT_TRUE(usersCall("byID", {Value("abc")}).isUndefined());
  // The answer is not looked at; what matters is that the count below is still before + 1, so the
  // bad text made no entry on this path either.
  usersCall("makeFavorite", {Value("abc"), Value(true)});
  EXPECT_EQ(usersList()->tmpCount(), before + 1);

  usersCall("makeFavorite", {Value("101"), Value(true)});
  EXPECT_EQ(chat_model_helpers::keyOf(usersCall("byID", {Value("101")}), "isFavorite"), "true");
  // 101 was marked last and yet comes first, so the answer does not follow the order of marking.
  EXPECT_EQ(ids(usersCall("favorites")), (Lines{"101", "102", "103"}));
  usersCall("makeFavorite", {Value("101"), Value(false)});
  EXPECT_EQ(ids(usersCall("favorites")), (Lines{"102", "103"}));
}

TEST_F(ContactsObjectTest, WithoutAClientListsAreUndefinedAndTheCombinedAnswersArrays) {
  // The controller stays alive and only its client goes, so the objects made in SetUp must look
  // for the client at each call and not remember it from their construction.
  teamChat->releaseClient();
  pump();
  EXPECT_EQ(ids(usersCall("all", {Value(true), Value(false)})), Lines{"undefined"});
  EXPECT_EQ(ids(usersCall("online", {Value(true)})), Lines{"undefined"});
  EXPECT_TRUE(usersCall("thisUser").isUndefined());
  EXPECT_TRUE(usersCall("byID", {Value("101")}).isUndefined());
  // The search keeps its array form without a client, unlike the lists above, so a page that shows
  // results needs no extra check for undefined.
  EXPECT_EQ(uie::toJson(usersCall("find", {Value("a"), Value(true), Value(true), Value(false), Value(false)})), "[]");
  // The phone contacts do not depend on the team-chat client, so the combined list still has
  // contact 11.
  EXPECT_EQ(ids(rootCall("all", {Value(true), Value(false)})), Lines{"11"});

  // Neither controller: empty arrays.
  uie::AssetHolder<OM::Contacts> bare(new OM::Contacts(nullptr, nullptr));
  EXPECT_EQ(uie::toJson(uie::callMethod(bare.get(), "all", {Value(true), Value(false)})), "[]");
  EXPECT_EQ(uie::toJson(uie::callMethod(bare.get(), "find",
                                        {Value("a"), Value(true), Value(true), Value(true), Value(false)})),
            "[]");
}

}  // namespace contacts_object_test

namespace contacts_object_test {

// Inherits the whole setup, so the users 101 to 104 and the two favourites are there before each
// test here begins.
class ChatContactProxyTest : public ContactsObjectTest {
 protected:
  // Makes a chats object for this one search and drops it on return. The tests go on using the
  // found items, so those must not depend on the object that found them.
  Value find(const char* text, const char* kind = "all") {
    uie::AssetHolder<OM::Chats> chats(new OM::Chats(teamChat));
    return uie::callMethod(chats.get(), "findChats", {Value(text), Value::map(), Value(kind)});
  }
  static Value read(const Value& object, const char* name) { return uie::getProperty(object.assetValue(), name); }
  // Looks the name up in the object's passport and does not read the property, so one whose value
  // is undefined still counts as present.
  static bool hasProperty(const Value& object, const char* name) {
    for (const auto& p : uie::assetPassport(object.assetValue())->properties)
      if (uie::atomName(p.name) == name) return true;
    return false;
  }
  // Counts all matches and does not stop at the first, which is how a second chat with the same
  // user would show up. Groups that include the user are passed over.
  size_t privateChatsWith(uint64_t user) {
    size_t n = 0;
    for (UCC::UI::AChat* c = static_cast<Team::TeamChatList*>(client->mainChatList())->first(); c; c = c->next)
      if (c->isPrivate() && c->findMember(user)) ++n;
    return n;
  }
  // Gives null when there is no such chat, so a caller checks the count first, as the favourites
  // test does before it follows the pointer.
  Team::TeamChat* privateChatWith(uint64_t user) {
    for (UCC::UI::AChat* c = static_cast<Team::TeamChatList*>(client->mainChatList())->first(); c; c = c->next)
      if (c->isPrivate() && c->findMember(user)) return static_cast<Team::TeamChat*>(c);
    return nullptr;
  }
};

TEST_F(ChatContactProxyTest, FoundUsersWithoutAChatReadAsAPrivateChatThatIsAContact) {
  // Ann has a private chat; Lee Park has none (favourites have theirs too).
  addUser(105, "Lee Park", 0, "lee@example.org");
  // Must come before the search, because an open chat is what makes Ann appear as a chat and not
  // as a contact.
  Team::TeamChat* ann = teamChat->openPrivateChat(101);
  ASSERT_NE(ann, nullptr);
  // "lee": the chat with Ann Lee, then Lee Park as a contact (Ann is listed
  // once, as her chat); a group-only search lists no contacts.
  const Value found = find("LEE");
  ASSERT_EQ(found.length(), 2u);
  const Value chat = found.at(0);
  const Value lee = found.at(1);
  EXPECT_EQ(read(lee, "id").toUtf8(), "105");
  // Ann's chat is private and a contact reads as private too, so "group" finds nothing and
  // "private" finds both.
  EXPECT_EQ(find("lee", "group").length(), 0u);
  EXPECT_EQ(find("lee", "private").length(), 2u);

  EXPECT_EQ(uie::atomName(uie::assetPassport(lee.assetValue())->name), "ChatContactProxy");
  EXPECT_EQ(uie::toJson(read(lee, "isContact")), "true");
  EXPECT_TRUE(hasProperty(lee, "isContact"));
  EXPECT_FALSE(hasProperty(chat, "isContact")) << "a chat has no such name";
  struct Row {
    const char* name;
    const char* json;
  };
  // A contact answers the names a page reads from a chat, so one piece of page code can show both.
  // Its member list is empty even though there is a peer; the peer is read through "peerUser".
  const Row rows[] = {{"isPrivate", "true"},     {"isGroup", "false"},   {"isRoom", "false"},
                      {"isSMS", "false"},        {"isConference", "false"}, {"members", "[]"},
                      {"name", R"({"main":"Lee Park","additional":""})"}};
  for (const Row& r : rows) EXPECT_EQ(uie::toJson(read(lee, r.name)), r.json) << r.name;
  EXPECT_TRUE(read(lee, "recentMessage").isUndefined());
  // Compares whole JSON texts, so the proxy's peer must have the same keys, order and values as
  // the user fetched by id.
  EXPECT_EQ(uie::toJson(read(lee, "peerUser")), uie::toJson(usersCall("byID", {Value("105")})));
}

TEST_F(ChatContactProxyTest, AddingToFavouritesOpensTheOneChatAndMarksIt) {
  const Value dee = find("moss").at(0);
  ASSERT_EQ(read(dee, "id").toUtf8(), "104");
  // Makes sure the chat counted afterwards was opened by the call: Dee is no favourite and has had
  // no chat so far.
  ASSERT_EQ(privateChatsWith(104), 0u);
  uie::callMethod(dee.assetValue(), "addToFavorites", {});
  ASSERT_EQ(privateChatsWith(104), 1u);
  EXPECT_TRUE(privateChatWith(104)->isFavorite());
  // The whole list is compared, so a second switch of screen would fail as well as a wrong one.
  EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4}) << "the chats screen";

  // A proxy of a user whose private chat exists marks that chat.
  Team::TeamChat* ann = teamChat->openPrivateChat(101);
  ASSERT_NE(ann, nullptr);
  ASSERT_FALSE(ann->isFavorite());
  // Built by hand, because a search would list Ann as her chat and never as a contact. The count
  // stays at 1, which shows that the proxy looks for an existing chat before it opens one.
  uie::AssetHolder<OM::ChatContactProxy> proxy(
      new OM::ChatContactProxy(usersList()->findUser(101, UCC::UI::AUsersList::kRegular), teamChat));
  uie::callMethod(proxy.get(), "addToFavorites", {});
  EXPECT_EQ(privateChatsWith(101), 1u);
  EXPECT_TRUE(ann->isFavorite());

  // Signed out of team chat: nothing, and no screen change.
  neighbours->screens.clear();
  // The proxy was made while the client was there and is called after it has gone, so it has to
  // check for the client at the time of the call. The log of screens was emptied just before, so
  // any entry found below would come from this call.
  teamChat->releaseClient();
  pump();
  EXPECT_TRUE(uie::callMethod(proxy.get(), "addToFavorites", {}).isUndefined());
  EXPECT_TRUE(neighbours->screens.empty());
}

}  // namespace contacts_object_test
