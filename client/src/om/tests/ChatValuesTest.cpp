// The chat screen's values of chats, users, calls and messages, read as the
// page bridge sends them (their JSON text), over a team-chat client on the
// UI loop with the application's account, contacts and preferences in the
// registry.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "contacts/ContactsController.h"
#include "om/chatvalues/ChatValues.h"
#include "om/chatvalues/MessageValues.h"
#include "om/chatvalues/ValueBuilding.h"
#include "om/tests/ChatModelHelpers.h"
#include "preferences/PreferencesController.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/tests/TeamClientFixture.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "webapi/webdata/Subscription.h"

namespace chat_values_test {

// A name as the program sets it into a title of several names.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

using team_client_test::TeamClientTest;

using chat_model_helpers::keyOf;

// Returns the key names in the order the value stores them, so comparing with a list checks the
// order as well as the set of keys. A swapped pair fails just as a missing key does.
std::vector<std::string> keysOf(const uie::Value& value) {
  std::vector<std::string> out;
  for (const auto& [key, item] : value.entries()) out.push_back(uie::Value(key).toUtf8());
  return out;
}

// The value functions take only a chat, a user or a name, so what else they need about the account
// and contacts has to be in the application registry. This fixture fills those slots after the
// base class has set up the client, and keeps its own pointers so that a test can change the same
// objects the registry holds.
class ChatValuesTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    auto& app = Application::App::instance();
    app.controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    account = std::make_shared<Controllers::AccountController>();
    app.controllers.account = account;
    contacts = std::make_shared<Contacts::ContactsController>();
    app.controllers.contacts = contacts;
  }
  // Empties the registry slots in the reverse order of SetUp, before the base class takes the
  // client down. The account and contacts objects themselves live on until the fixture is
  // destroyed, because its members still share them.
  void TearDown() override {
    auto& app = Application::App::instance();
    app.controllers.contacts.reset();
    app.controllers.account.reset();
    app.controllers.preferences.reset();
    TeamClientTest::TearDown();
  }
  // Writes the same id into the tokens and the subscription, so both name one user. The id is
  // decimal text: a test that wants the client's own user passes std::to_string(kMe), which is
  // "77".
  void signInAccount(const std::string& id, const std::string& first, const std::string& last) {
    auto& identity = account->tokens();
    identity.access_token = "a";
    identity.refresh_token = "r";
    identity.subscription_id = id;
    auto subscription = std::make_shared<web::Subscription>();
    subscription->id = id;
    account->setSubscription(subscription, false);
    account->getHostProfile().first_name = first;
    account->getHostProfile().last_name = last;
    account->getHostProfile().email = "own@example.com";
  }
  UCC::UI::AUser* user(uint64_t id) { return client->mainPersona()->usersList()->findUser(id, 2); }

  std::shared_ptr<Controllers::AccountController> account;
  std::shared_ptr<Contacts::ContactsController> contacts;
};

TEST_F(ChatValuesTest, ChatValueKeysTheirOrderAndTheirRules) {
  addUser(101, "Ann Lee", "ann@example.com", true);
  addUser(102, "Bob Roe");
  // Placed group chat: last activity of second 1, sequence 2; two members.
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 5, kMe), 2);
  // The high 32 bits hold the second and the low 32 bits the sequence: 1 * 4294967296 + 2 =
  // 4294967298, the number expected under "timestamp" below, while "seconds" is the high half
  // alone.
  info->la = (1ull << 32) | 2;
  info->members[101] = {};
  info->members[102] = {};
  // The list answers with the base chat type, hence the cast. The release after it gives up the
  // test's own reference, so the info must not be touched from there on.
  auto* group = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
  info->release();
  ASSERT_NE(group, nullptr);

  const uie::Value value = OM::chatToValue(group);
  // This is the complete list for a chat with neither a draft nor a call; a key added, dropped or
  // moved in chatToValue has to be changed here too.
  EXPECT_EQ(keysOf(value),
            (std::vector<std::string>{"position", "runtimeId", "isGroup", "isPrivate", "id", "title", "name",
                                      "timestamp", "seconds", "inChat", "hasCall", "isFavorite", "isRemoved",
                                      "isMuted", "hasUnread", "unreadMessageCount", "type", "isConference", "isSMS",
                                      "phoneNumber", "blocked", "mrs", "members"}));
  // keyOf gives the JSON text of one key, so numbers come bare and strings keep their quotes. The
  // group is the only chat placed so far and therefore has index 0.
  EXPECT_EQ(keyOf(value, "position"), "0");
  // Padded to 20 digits, the length of the largest 64-bit number, so that comparing two such texts
  // as strings gives their numeric order.
  EXPECT_EQ(keyOf(value, "timestamp"), "\"00000000004294967298\"");
  EXPECT_EQ(keyOf(value, "seconds"), "\"00000000000000000001\"");
  EXPECT_EQ(keyOf(value, "title"), "\"\"");  // the computed pair is under "name"
  EXPECT_NE(keyOf(value, "name"), "{\"main\":\"\",\"additional\":\"\"}");
  EXPECT_EQ(keyOf(value, "id"), "\"" + Team::chatIdToString(group->id()) + "\"");
  // The three flags are joined into one text to be checked at once: group true, private false, SMS
  // false.
  EXPECT_EQ(keyOf(value, "isGroup") + keyOf(value, "isPrivate") + keyOf(value, "isSMS"), "truefalsefalse");
  EXPECT_EQ(keyOf(value, "mrs"), "{\"val\":\"00000000000000000000\",\"ts\":\"00000000000000000000\"}");
  // Each member is a whole user value with "typing" after it.
  const uie::Value* members = value.get("members");
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->length(), 2u);
  // Only a display name was given to this user, so the first and last names stay empty and are not
  // split out of "Ann Lee".
  EXPECT_EQ(uie::toJson(members->at(0)),
            "{\"id\":\"101\",\"isSelf\":false,\"name\":\"Ann Lee\",\"firstName\":\"\",\"lastName\":\"\","
            "\"email\":\"ann@example.com\",\"onlineStatus\":1,\"isRemoved\":false,\"isFavorite\":false,"
            "\"typing\":false}");
  // Bob was added without an online argument, and his status reads -1, where Ann's is 1.
  EXPECT_EQ(keyOf(members->at(1), "onlineStatus"), "-1");

  // Conference chat; an unplaced chat; a missing chat.
  Team::TeamChat* conference = addChat(6, 4, "Weekly", 10, 0x3000000000000001ull);
  ASSERT_NE(conference, nullptr);
  const uie::Value conf = OM::chatToValue(conference);
  // The flags do not exclude each other: a conference has type 4 and is also a group, so code that
  // tests isGroup first meets conferences too.
  EXPECT_EQ(keyOf(conf, "type") + keyOf(conf, "isConference") + keyOf(conf, "isGroup") + keyOf(conf, "isPrivate"),
            "4truetruefalse");
  auto* loose = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 9, kMe), 2);
  RefObj::Ptr unplaced =
      RefObj::Ptr::adopt(new Team::TeamChat(nullptr, loose, client->mainPersona(), client));
  // Released only after the chat has been constructed from it. The chat was made directly and
  // never given to the list, which is why its position is -1 and not an index.
  loose->release();
  EXPECT_EQ(keyOf(OM::chatToValue(unplaced.as<Team::TeamChat>()), "position"), "-1");
  EXPECT_TRUE(OM::chatToValue(nullptr).isUndefined());

  // A draft adds "draft" last; no call information, no "call".
  group->setDraft({"half a thought", (5ull << 32) | 1, "", 0});
  const uie::Value drafted = OM::chatToValue(group);
  EXPECT_EQ(keysOf(drafted).back(), "draft");
  // The stored draft is stamped with the server's time.
  EXPECT_EQ(keyOf(drafted, "draft").find("{\"message\":\"half a thought\",\"timestamp\":\""), 0u)
      << keyOf(drafted, "draft");
  // A null pointer from get means the key is absent, which is stricter than a key holding an
  // undefined value.
  EXPECT_EQ(drafted.get("call"), nullptr);
}

TEST_F(ChatValuesTest, PhoneNumberChatsAreFoundInTheBlockedListByTheirPlainNumber) {
  rapidjson::Document json;
  json.Parse(R"({"id":5,"display_name":"Spam","blocked":true,"contact_phone_numbers":[
      {"id":1,"phone_number":"+15551234567","international_format_phone_number":"+15551234567"}]})");
  // Goes into the same controller that SetUp put in the registry, and before any chat is
  // converted, so the first row can already find it.
  contacts->blocked().addContact(json);

  struct Row {
    const char* label;
    uint64_t peer;
    const char* sms;
    const char* blocked;
    bool numberShown;
  };
  // In the first two peers bit 56 is set and the lower bits are the number without its plus sign:
  // 15551234567 stands for the contact's "+15551234567". The second row differs only in the
  // digits, so a check that blocked every number would fail there. The third peer is a plain user
  // id.
  const Row rows[] = {
      {"blocked number", (1ull << 56) | 15551234567ull, "true", "true", true},
      {"other number", (1ull << 56) | 15559999999ull, "true", "false", true},
      {"user peer", 202, "false", "false", false},
  };
  for (const Row& row : rows) {
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(kMe, row.peer, kMe), 1);
    auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    info->release();
    ASSERT_NE(chat, nullptr) << row.label;
    const uie::Value value = OM::chatToValue(chat);
    EXPECT_EQ(keyOf(value, "isSMS"), row.sms) << row.label;
    EXPECT_EQ(keyOf(value, "blocked"), row.blocked) << row.label;
    // Checks only whether a number is shown, not how it is formatted; the text is printed when the
    // check fails.
    EXPECT_EQ(keyOf(value, "phoneNumber") != "\"\"", row.numberShown) << row.label << " " << keyOf(value, "phoneNumber");
  }
}

TEST_F(ChatValuesTest, UserValueNamesStatusAndRemoval) {
  addUser(101, "Ann Lee");
  // These names differ on purpose from the "Library Name" set below, so the result shows which
  // source wins for the own user.
  signInAccount(std::to_string(kMe), "Own", "");
  // The signed-in user's entry, known to the chat library as self.
  RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(kMe));
  info.as<UCC::UI::AUserInfo>()->displayName = "Library Name";
  client->mainPersona()->usersList()->syncUserInfo(info.as<UCC::UI::AUserInfo>());
  // A user that belongs to no group.
  RefObj::Ptr gone = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(303));
  client->mainPersona()->usersList()->syncUserInfo(gone.as<UCC::UI::AUserInfo>());

  const uie::Value self = OM::userToValue(user(kMe));
  // The own names come from the account; the space stays with an empty
  // last name. Without a connected client the own status 0 reads -1.
  EXPECT_EQ(uie::toJson(self), "{\"id\":\"77\",\"isSelf\":true,\"name\":\"Own \",\"firstName\":\"Own\","
                               "\"lastName\":\"\",\"email\":\"own@example.com\",\"onlineStatus\":-1,"
                               "\"isRemoved\":false,\"isFavorite\":false}");
  // User 303 was only synced into the list, with no group, and that alone makes it read as
  // removed; 101, placed by addUser, does not.
  EXPECT_EQ(keyOf(OM::userToValue(user(303)), "isRemoved"), "true");
  EXPECT_EQ(keyOf(OM::userToValue(user(101)), "isRemoved"), "false");
  EXPECT_TRUE(OM::userToValue(nullptr).isUndefined());

  // A chat's members are the same user values, the own one included.
  auto* chatInfo = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 8, kMe), 2);
  chatInfo->members[kMe] = {};
  chatInfo->members[101] = {};
  auto* group = static_cast<Team::TeamChat*>(list().applyChatInfo(chatInfo));
  chatInfo->release();
  ASSERT_NE(group, nullptr);
  const uie::Value chat = OM::chatToValue(group);
  const uie::Value* members = chat.get("members");
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->length(), 2u);
  // Takes no order of the members for granted: each one is looked up again by its own id and
  // converted alone. "typing" is set last because the JSON texts are compared and key order
  // counts.
  for (size_t i = 0; i < members->length(); ++i) {
    uie::Value member = members->at(i);
    const uie::Value id = member.getOr("id");
    uie::Value alone = OM::userToValue(user(id.toUtf8() == "77" ? kMe : 101));
    alone.set("typing", uie::Value(false));
    EXPECT_EQ(uie::toJson(member), uie::toJson(alone)) << id.toUtf8();
  }
}

TEST(ChatValueTexts, IdsAreWrittenAsTheTeamChatWritesThem) {
  // Zero and a small id are the plain cases. 4294967298 would read as 2 if cut to 32 bits, and the
  // largest value would read as -1 if taken as signed.
  for (uint64_t id : {uint64_t{0}, uint64_t{7}, (uint64_t{1} << 32) | 2, ~uint64_t{0}}) {
    EXPECT_EQ(OM::idText(id).toUtf8(), Team::idToString(id)) << id;
    EXPECT_EQ(OM::uidText(id).toUtf8(), Team::uidToString(id)) << id;
  }
}

// A title of several names keeps the isolate around each name; a title that
// is one name or the chat's topic comes from outside and is cleaned whole,
// direction isolates included.
TEST(ChatValueTexts, ATitleOfSeveralNamesKeepsTheirIsolatesAndAnyOtherIsCleaned) {
  struct Case {
    const char* label;
    Team::ChatName name;
    const char* main;
  };
  // The last field of the name tells the cases apart: true for a title built from several names,
  // false otherwise. In the second case the control character and all three direction marks go,
  // leaving "EveX".
  const Case cases[] = {
      {"several names", {NAMED("Ann") ", " NAMED("Cy") ", and 2 more", "5 participants", true},
       NAMED("Ann") ", " NAMED("Cy") ", and 2 more"},
      {"one name", {"Eve\x07\u2068X\u202e\u2069", "", false}, "EveX"},
      {"topic", {"\u2068Room\u2069 1", "2 participants", false}, "Room 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uie::Value value = OM::chatNameToValue(c.name);
    EXPECT_EQ(value.getOr("main").toUtf8(), c.main);
    // The additional text comes through unchanged in all three cases.
    EXPECT_EQ(value.getOr("additional").toUtf8(), c.name.additional);
  }
}

TEST_F(ChatValuesTest, SearchKindTexts) {
  EXPECT_EQ(OM::searchKindFromText("file", 0), 2);
  // The second argument is the answer for a text that is no kind. Matching is case-sensitive, so
  // "File" falls back to -1 here while "file" above gives 2 and ignores its fallback.
  EXPECT_EQ(OM::searchKindFromText("File", -1), -1);
  EXPECT_EQ(OM::searchKindFromText("", 0), 0);
  EXPECT_EQ(OM::searchKindToText(3), "url");
  // Numbers outside the known kinds, negative ones included, are written as "any" and not as an
  // empty text.
  EXPECT_EQ(OM::searchKindToText(7), "any");
  EXPECT_EQ(OM::searchKindToText(-1), "any");
}

}  // namespace chat_values_test
