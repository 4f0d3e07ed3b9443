// The chat and chats objects as a page reaches them: through their script
// names, over a team-chat client whose chats, members and messages the test
// places.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "registry/AppRegistry.h"
#include "qrv_test/LogCapture.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "om/chat/Chat.h"
#include "om/chats/Chats.h"
#include "om/chatvalues/MessageValues.h"
#include "om/tests/ChatModelHelpers.h"
#include "preferences/PreferencesController.h"
#include "remotefile/Attachment.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/ASearchResult.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/MessageInfo.h"
#include "ui/UIEvents.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"

namespace chat_object_test {

using Lines = std::vector<std::string>;
using uie::Value;
using Mark = UCC::MRSInfo;

// Drives the script objects of a chat, and in the derived fixture of the chat list, by name
// against a real controller whose surroundings are fakes. SetUp builds a room of three members
// with one script object over it. Tests then place messages or server notices directly in the
// client, call the object as a page would, and compare its answers. What the code does outwardly
// ends up in two records: the posted event names in events, and the window, sound and meeting
// actions in neighbours. Both records grow until emptied, so a test drains them before the step it
// wants to judge.
class ChatObjectTest : public ::testing::Test {
 protected:
  // googletest runs this once for each suite, and the derived fixture inherits it, so one process
  // with both suites calls startTeamWorker twice.
  static void SetUpTestSuite() { chat_model_helpers::startTeamWorker(); }
  void SetUp() override {
    // Only the event's name is kept and its value is dropped, so tests can check which events came
    // and in what order but not what they carried. The callback captures this, which is why
    // TearDown closes the bed before the fixture goes.
    bed.open(neighbours, kMe, [this](const std::string& name, const Value&) { events.push_back(name); });
    controller = bed.controller;
    client = bed.client;
    // Users 101 and 102 get names here because later tests compare them: the quote's author must
    // read "Ann Lee", and searches for "lee" and "roe" rest on them.
    addUser(101, "Ann Lee");
    addUser(102, "Bob Roe");
    chat = addChat(5, 2, {{kMe, Mark{}}, {101, Mark{}}, {102, Mark{}}}, "Standup");
    object.reset(new OM::Chat(chat, controller));
    // Set-up itself can post events. They are run out and discarded here, or the first take() of a
    // test would return them along with its own.
    pump();
    events.clear();
  }
  // The object was built over the chat and the controller, so it goes first; then the fixture
  // drops its own reference to the controller, and the bed closes last. The raw client and chat
  // pointers must not be used after this.
  void TearDown() override {
    object.reset(nullptr);
    controller.reset();
    bed.close();
  }
  void pump() { chat_model_helpers::pump(); }
  // The cast is unchecked: it holds only while the client's main list really is a TeamChatList.
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }
  // Feeds the list a chat description of the kind a server would supply and returns the chat the
  // list made of it. The pointer is borrowed from the list. Callers pick a low value not used
  // before, since it is the one part of the id that differs between chats.
  Team::TeamChat* addChat(uint64_t low, uint32_t type, const std::map<uint64_t, Mark>& members,
                          const std::string& title = std::string(), bool favourite = false) {
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, low, kMe), type);
    // Follows the id, so a chat with a higher low value gets a higher la: 15 for the fixture's
    // chat 5, 16 for chat 6.
    info->la = 10 + low;
    info->profile.title = title;
    if (favourite) info->appFlags |= UCC::UI::AChatInfo::kFavorite;
    for (const auto& [uid, mark] : members) info->members[uid] = mark;
    auto* added = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    // Gives up the reference that came with new; info must not be touched after this line.
    info->release();
    return added;
  }
  void addUser(uint64_t id, const char* name) { chat_model_helpers::addUser(client, id, name); }
  // Messages go to the fixture's own chat, whatever other chats a test has added. The seconds
  // become the stamp that at(seconds) gives, which is how tests name the message afterwards.
  Team::TeamChatMessage* addMessage(uint32_t seconds, uint64_t author, const std::string& text) {
    return chat_model_helpers::addMessage(chat, seconds, author, text, 3, kMe);
  }
  uie::som_asset_t* asset() { return object.get(); }
  // Goes through the engine's lookup by name instead of calling the C++ method, so a renamed or
  // unregistered method fails here as it would for a page.
  Value call(const char* name, const std::vector<Value>& args = {}) { return uie::callMethod(asset(), name, args); }
  Value get(const char* name) { return uie::getProperty(asset(), name); }
  // The smallest map that names a message. The stamp travels as the text idToString makes, the
  // same form used for the keys of messageBy and setEditingMessage.
  static Value stampMap(uint64_t stamp) {
    Value v = Value::map();
    v.set("timestamp", Value(Team::idToString(stamp)));
    return v;
  }
  // A stamp holds the seconds in its upper 32 bits: at(100) is 100 * 4294967296 = 429496729600.
  // The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. The lower half
  // stays zero, so two messages placed in the same second would share a stamp.
  static uint64_t at(uint32_t seconds) { return static_cast<uint64_t>(seconds) << 32; }
  // keyOf answers in JSON form, so a string arrives with its quotes: the text one reads as
  // "\"one\"". Comparisons through toUtf8() elsewhere have no quotes.
  static std::string text(const Value& message) { return chat_model_helpers::keyOf(message, "text"); }
  // Returns what has been posted since the last take() and leaves the list empty, so consecutive
  // calls split the events by step.
  Lines take() { return std::exchange(events, {}); }

  // The signed-in user. The same number is the third part of each chat id made here and the author
  // that counts as the user's own.
  static constexpr uint64_t kMe = 77;
  // Shared with the bed and kept here too, so a test can change the surroundings (a running
  // meeting, a shown window) midway and read the recorded actions.
  std::shared_ptr<team_chat_test::FakeNeighbours> neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
  chat_model_helpers::ControllerBed bed;
  std::shared_ptr<Controllers::TeamChatController> controller;
  // Borrowed from the bed, as is chat below from the list: neither is deleted here.
  Team::TeamClient* client = nullptr;
  Team::TeamChat* chat = nullptr;
  uie::AssetHolder<OM::Chat> object;
  Lines events;
};

// Pins the object's script interface: names, their order and the number of parameters. Adding or
// moving an entry in the table must be matched here at the same position.
TEST_F(ChatObjectTest, TheNameTableListsEveryNameInOrderWithItsParameterCount) {
  const uie::Passport* p = uie::assetPassport(asset());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(uie::atomName(p->name), "Chat");
  struct Method {
    std::string name;
    size_t params;
  };
  const std::vector<Method> methods = {
      {"messageAt", 1}, {"fetchRecordsBefore", 1}, {"fetchRecordsAfter", 1}, {"indexOfRecordByKey", 1},
      {"messageBy", 1}, {"presented", 2}, {"sendMessage", 1}, {"deleteMessage", 1}, {"updateDraft", 1},
      {"startCall", 2}, {"joinCall", 2}, {"selectAttendee", 1}, {"sendTypingNotification", 1},
      {"selectAttendeeByUID", 1}, {"loadAttendees", 1}, {"resetUnreadMessages", 0}, {"setVisible", 1},
      {"launchAttachment", 1}, {"saveAttachment", 2}, {"cancelAttachment", 1}, {"drop", 1}, {"leave", 0},
      {"addToFavorites", 0}, {"removeFromFavorites", 0}, {"mute", 0}, {"unmute", 0}, {"addUsers", 1},
      {"removeUser", 1}, {"findUsers", 4}, {"setTitle", 1}, {"searchInChat", 4}, {"searchClose", 1},
      {"openSearchHistory", 2}, {"foundMessagesCount", 1}, {"currentFoundMessage", 1},
      {"currentFoundMessageIndex", 1}, {"nextFoundMessage", 1}, {"previousFoundMessage", 1},
      {"setEditingMessage", 1}, {"reactToMessage", 2}, {"messageReadMembers", 1}, {"lastMessageReaders", 1},
      {"releasePictureThumbnails", 0}};
  const std::vector<std::string> properties = {
      "messageCount", "mayHaveRecordsBefore", "mayHaveRecordsAfter", "id", "title", "name", "position",
      "runtimeId", "isGroup", "isPrivate", "isRoom", "isSMS", "isConference", "phoneNumber", "blocked",
      "unreadMessagesCount", "members", "notMembers", "attendees", "call", "type", "draft", "lastUpdateSeconds",
      "isInChat", "selectedAttendee", "attachmentsEnabled", "recentMessage", "recentEditableMessage",
      "editingMessage", "attendeeCount", "policy", "isFavorite", "isMuted", "isMe", "peerUser", "textToSearch",
      "gallery"};
  // Stops the test when the sizes differ, because the loop indexes both lists by the expected
  // length and could otherwise read past the end of the actual one.
  ASSERT_EQ(p->methods.size(), methods.size());
  for (size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(uie::atomName(p->methods[i].name), methods[i].name) << i;
    EXPECT_EQ(p->methods[i].params, methods[i].params) << methods[i].name;
  }
  ASSERT_EQ(p->properties.size(), properties.size());
  for (size_t i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(uie::atomName(p->properties[i].name), properties[i]) << i;
    // No property can be assigned from script. Pages change the chat through methods such as
    // setTitle or updateDraft and read the result back.
    EXPECT_EQ(p->properties[i].setter, nullptr) << properties[i];
  }
}

// The object serves messages from a cached list and notices a changed history by its first and
// last message. The steps below pass through each case: a change at the end, in the middle, and at
// the beginning.
TEST_F(ChatObjectTest, TheMessageListFollowsTheHistoryByItsEnds) {
  Team::TeamChatMessage* first = addMessage(100, 101, "one");
  Team::TeamChatMessage* middle = addMessage(200, kMe, "two");
  addMessage(300, 102, "three");
  EXPECT_EQ(get("messageCount").intReading(), 3);
  EXPECT_EQ(text(call("messageAt", {Value(0)})), "\"one\"");
  EXPECT_EQ(text(call("messageAt", {Value(2)})), "\"three\"");
  // With three messages the valid positions are 0 to 2, so 3 is the first one past the end. Both
  // sides give undefined and not an error.
  for (int32_t outside : {-1, 3}) EXPECT_TRUE(call("messageAt", {Value(outside)}).isUndefined()) << outside;

  // A message at the end rebuilds the cache; one gone from the middle alone
  // leaves it as it was (its message still held there).
  addMessage(400, 101, "four");
  EXPECT_EQ(get("messageCount").intReading(), 4);
  // Neither end moves, so the cache is kept: the count stays 4 although the history now holds 3,
  // and the cached entry must keep the removed message readable.
  chat->messages().removeMessage(middle);
  EXPECT_EQ(get("messageCount").intReading(), 4);
  EXPECT_EQ(text(call("messageAt", {Value(1)})), "\"two\"");
  // A page of older history coming oldest first: its first message moves
  // the first end, the rest go in between both ends and are listed too.
  addMessage(10, 101, "older one");
  // The count is 4 again but the content is not: the rebuild drops "two" and takes in the new one,
  // giving older one, one, three, four.
  EXPECT_EQ(get("messageCount").intReading(), 4);
  for (uint32_t s : {20u, 30u}) addMessage(s, 102, "older " + std::to_string(s));
  // The messages at 20 and 30 fall between the ends and still bring the list to 6, in the order
  // 10, 20, 30, 100, 300, 400. That puts "one" at position 3.
  EXPECT_EQ(get("messageCount").intReading(), 6);
  EXPECT_EQ(text(call("messageAt", {Value(0)})), "\"older one\"");
  EXPECT_EQ(text(call("messageAt", {Value(2)})), "\"older 30\"");
  EXPECT_EQ(text(call("messageAt", {Value(3)})), "\"one\"");

  // Keys: the message id finds the position, the stamp the whole history.
  EXPECT_EQ(call("indexOfRecordByKey", {Value(Team::idToString(first->localId))}).intReading(), 3);
  // Twenty nines exceed the largest 64-bit number, 18446744073709551615, so this key cannot be a
  // message id and finds nothing.
  EXPECT_TRUE(call("indexOfRecordByKey", {Value("99999999999999999999")}).isUndefined());
  EXPECT_EQ(text(call("messageBy", {Value(Team::idToString(at(300)))})), "\"three\"");
  // Text that is no number finds no message; the page gets undefined.
  EXPECT_TRUE(call("messageBy", {Value("x")}).isUndefined());
  EXPECT_EQ(text(get("recentMessage")), "\"four\"");

  // Tells the object which positions the page has on screen; the two native getters show that the
  // first and last were kept in that order.
  call("presented", {Value(1), Value(3)});
  EXPECT_EQ(object->presentedFirst(), 1);
  EXPECT_EQ(object->presentedLast(), 3);
}

TEST_F(ChatObjectTest, OlderMessagesAreAskedForOnceWhileARequestIsOutstanding) {
  // The chat's first load is still outstanding: nothing new is asked for.
  const uint32_t outstanding = chat->messages().requested();
  // The test means nothing without a request under way, so it stops here if opening the chat did
  // not start one.
  ASSERT_NE(outstanding, 0u);
  EXPECT_TRUE(get("mayHaveRecordsBefore").boolValue());
  // The answer is true because older messages may still come, even though the call starts no
  // request of its own.
  EXPECT_TRUE(call("fetchRecordsBefore", {Value(20)}).boolValue());
  // An unchanged last quantity is the sign that no second request went out.
  EXPECT_EQ(chat->messages().lastQuantity(), outstanding);
  // Only searches page forward.
  EXPECT_FALSE(get("mayHaveRecordsAfter").boolValue());
  EXPECT_FALSE(call("fetchRecordsAfter", {Value(20)}).boolValue());
}

TEST_F(ChatObjectTest, TheEditedMessageIsMarkedAndEachChangeIsPosted) {
  addMessage(100, kMe, "mine");
  addMessage(200, kMe, "later");
  // Adding messages posts events as well; they are dropped so that the next take() holds only what
  // the edit mark caused.
  take();
  const Value marked = call("setEditingMessage", {Value(Team::idToString(at(100)))});
  EXPECT_EQ(text(marked), "\"mine\"");
  EXPECT_EQ(take(), (Lines{"chat-message-change"}));
  EXPECT_EQ(text(get("editingMessage")), "\"mine\"");
  // Another message: the previous one's change first, then the new one's.
  call("setEditingMessage", {Value(Team::idToString(at(200)))});
  // Both posts carry the same name and the values are not recorded, so what is checked is that
  // there are exactly two: one for the message that lost the mark and one for the one that gained
  // it.
  EXPECT_EQ(take(), (Lines{"chat-message-change", "chat-message-change"}));
  // The empty key clears it and posts the one that was being edited.
  EXPECT_TRUE(call("setEditingMessage", {Value("")}).isUndefined());
  EXPECT_EQ(take(), (Lines{"chat-message-change"}));
  EXPECT_TRUE(get("editingMessage").isUndefined());
}

// The search runs from the newest message back and passes over what cannot be edited: the one at
// 400 is by another user, 300 has no text, 200 is a file. It settles on 100.
TEST_F(ChatObjectTest, TheNewestEditableMessageIsTheUsersOwnPlainText) {
  // With no messages at all the property is undefined.
  EXPECT_TRUE(get("recentEditableMessage").isUndefined());
  addMessage(100, kMe, "editable");
  Team::TeamChatMessage* file = addMessage(200, kMe, "");
  // The message is turned into a file by hand, with both the meta text and the kind set as the
  // model holds them.
  file->setMeta("{\"t\":\"file\"}");
  file->metaKind = 1;
  addMessage(300, kMe, "");     // nothing to edit
  addMessage(400, 101, "not mine");
  EXPECT_EQ(text(get("recentEditableMessage")), "\"editable\"");
}

TEST_F(ChatObjectTest, ReadReceiptsNameTheOtherMembersThatReachedTheMessage) {
  addMessage(100, 101, "a");
  addMessage(200, kMe, "b");
  addMessage(300, 102, "c");
  // The marks say how far each member has read: 101 up to 200, 102 up to 100, and the own user up
  // to 300, further than anyone, so that a leak of the own user into a result would show.
  chat->setMemberMRS(101, Mark{UCC::MessageTS(at(200)), UCC::MessageTS(at(200))});
  chat->setMemberMRS(102, Mark{UCC::MessageTS(at(100)), UCC::MessageTS(at(100))});
  chat->setMemberMRS(kMe, Mark{UCC::MessageTS(at(300)), UCC::MessageTS(at(300))});

  auto ids = [](const Value& v) { return uie::toJson(v); };
  // A mark equal to the stamp counts as reached, which is why 102 is listed. The message's author
  // is not left out: 101 wrote it and is named too.
  EXPECT_EQ(ids(call("messageReadMembers", {stampMap(at(100))})), "[\"101\",\"102\"]");
  // 102 stopped at 100, short of 200, so only 101 remains.
  EXPECT_EQ(ids(call("messageReadMembers", {stampMap(at(200))})), "[\"101\"]");
  EXPECT_EQ(ids(call("messageReadMembers", {stampMap(at(300))})), "[]");  // never the own user
  EXPECT_EQ(ids(call("lastMessageReaders", {stampMap(at(200))})), "[\"101\"]");
  EXPECT_EQ(ids(call("lastMessageReaders", {stampMap(at(300))})), "[]");
}

TEST_F(ChatObjectTest, SendingTakesTheTextTheQuoteInTheHistoryAndRefusesOverlongTexts) {
  addMessage(100, 101, "quoted");
  // Builds the map a page passes for a new message. A quoteStamp of 0 stands for no quote, so the
  // key is then left out altogether.
  auto send = [&](const std::string& body, uint64_t quoteStamp = 0) {
    Value m = Value::map();
    m.set("status", Value("new"));
    m.set("text", Value(body));
    if (quoteStamp) {
      Value q = stampMap(quoteStamp);
      q.set("textFull", Value("quoted"));
      m.set("quote", q);
    }
    return call("sendMessage", {m});
  };
  const size_t before = chat->messages().size();
  // The limit is inclusive: a text of exactly kMaxMessageBytes goes out. It is counted in bytes,
  // so characters that take several bytes in UTF-8 use it up faster.
  const Value sent = send(std::string(OM::kMaxMessageBytes, 'a'));
  ASSERT_TRUE(sent.isMap());
  // The page gets the message back at once, marked as not yet loaded.
  EXPECT_EQ(chat_model_helpers::keyOf(sent, "loaded"), "false");
  EXPECT_EQ(chat->messages().size(), before + 1);
  // One byte more: nothing is sent, and the refusal's box waits on the task
  // list (shown after the call returned).
  const size_t tasks = async::task_list::global().size();
  // The refusal shows in three places: undefined for the page, an unchanged history, and one more
  // waiting task. The task is only counted and not run, so no box opens during the test.
  EXPECT_TRUE(send(std::string(OM::kMaxMessageBytes + 1, 'a')).isUndefined());
  EXPECT_EQ(chat->messages().size(), before + 1);
  EXPECT_EQ(async::task_list::global().size(), tasks + 1);

  // The quoting message names what it quotes and whose it was, as the page
  // shows it at once and the server passes it on.
  const Value quoting = send("with a quote", at(100));
  // The checks on newest() rely on the message just sent being the last in the history.
  EXPECT_EQ(chat->messages().newest()->altText, "quoted");
  const Value quote = quoting.getOr("quote");
  EXPECT_EQ(quote.getOr("text").toUtf8(), "quoted");
  EXPECT_EQ(quote.getOr("timestamp").toUtf8(), Team::idToString(at(100)));
  // The page supplied only the stamp and the text of the quote. The author's name is looked up
  // from the quoted message, written by 101.
  EXPECT_EQ(quote.getOr("author").getOr("name").toUtf8(), "Ann Lee");
  // A quote of a message outside the history is dropped; the text goes.
  send("quote gone", at(999));
  EXPECT_EQ(chat->messages().newest()->text, "quote gone");
  // An empty altText shows the quote was left out as a whole; the send itself does not fail
  // because of it.
  EXPECT_EQ(chat->messages().newest()->altText, "");

  // A selected member makes the message private to that member.
  object->selectRecipient(chat->findMember(102), nullptr);
  send("for Bob");
  EXPECT_EQ(chat->messages().newest()->receiverUid, 102u);

  // Anything but "new" edits the message of the stamp; nothing new is made.
  const size_t count = chat->messages().size();
  Value edit = stampMap(at(100));
  edit.set("status", Value("edit"));
  edit.set("text", Value("changed"));
  // An edit returns nothing, unlike a new message, so the page must wait for the change event
  // instead of using a result.
  EXPECT_TRUE(call("sendMessage", {edit}).isUndefined());
  EXPECT_EQ(chat->messages().size(), count);
}

// The page never hands over a usable path by itself. A file picked by the user is registered with
// tokenFor, and only such a token is turned back into a path; anything else is dropped without an
// error.
TEST_F(ChatObjectTest, OnlyFilesTheUserChoseAreAttached) {
  const std::string token = uie::files::tokenFor("/home/ann/report.pdf");
  struct Row {
    const char* label;
    Value path;
    std::vector<std::string> sent;
  };
  const std::vector<Row> rows = {
      {"a chosen file", Value(token), {"/home/ann/report.pdf"}},
      {"a path the page made up", Value("/etc/passwd"), {}},
      {"an empty path", Value(""), {}},
      {"no path", Value(), {}},
  };
  for (const Row& row : rows) {
    Value entry = Value::map();
    // The last row leaves the key out instead of storing undefined under it, so a missing path is
    // really missing.
    if (!row.path.isUndefined()) entry.set("path", row.path);
    EXPECT_EQ(OM::chosenAttachmentPaths(Value::array({entry})), row.sent) << row.label;
  }
  // With no attachment list at all the result is an empty list.
  EXPECT_TRUE(OM::chosenAttachmentPaths(Value()).empty());
}

TEST_F(ChatObjectTest, AReactionIsAHexadecimalCodePointOrAnErrorForThePage) {
  addMessage(100, 101, "hi");
  take();
  const Value message = stampMap(at(100));
  struct Row {
    const char* reaction;
    // Decides which branch of the loop a row takes. Otherwise it is the exact text the page
    // receives, so a reworded message breaks this row.
    std::string error;  // empty: sent
    uint32_t code;
  };
  // Upper and lower case digits are both read. "zz" and the empty text hold no digit to convert,
  // while the last row has 17 hexadecimal digits, 68 bits, and so does not fit a 64-bit number: it
  // gets the range error instead.
  const std::vector<Row> rows = {
      {"1f600", "", 0x1f600},
      {"1F44D", "", 0x1f44d},
      {"zz", "invalid stoul argument", 0},
      {"", "invalid stoul argument", 0},
      {"123456789abcdef01", "stoul argument out of range", 0},
  };
  for (const Row& row : rows) {
    // Each row starts from a message without reactions, so the outcome of one row cannot depend on
    // the row before it.
    chat->messages().findMessage(UCC::MessageTS(at(100)))->emojis.clear();
    take();
    const Value result = call("reactToMessage", {message, Value(row.reaction)});
    if (row.error.empty()) {
      EXPECT_TRUE(result.isUndefined()) << row.reaction;
      EXPECT_EQ(take().front(), "chat-message-change") << row.reaction;
    } else {
      ASSERT_TRUE(result.isError()) << row.reaction;
      EXPECT_EQ(result.toUtf8(), row.error);
      // A refused reaction must leave no trace: the page gets the error as the result and no
      // change is posted.
      EXPECT_TRUE(take().empty()) << row.reaction;
    }
  }
  // A message outside the history: the reaction is not even read.
  EXPECT_TRUE(call("reactToMessage", {stampMap(at(5)), Value("zz")}).isUndefined());
}

TEST_F(ChatObjectTest, TheDraftIsStoredReadBackAndClearedOnce) {
  EXPECT_TRUE(get("draft").isUndefined());
  // Clearing a draft that does not exist is no change, so the pages hear nothing.
  call("updateDraft", {Value::null()});
  EXPECT_TRUE(take().empty());

  addMessage(100, 101, "x");
  take();
  Value d = Value::map();
  d.set("message", Value("half a thought"));
  d.set("replyMessageFragment", Value("x"));
  d.set("replyMessageTimestamp", Value(Team::idToString(at(100))));
  call("updateDraft", {d});
  // The order is part of the expectation: the draft's own event comes first, then the general one
  // for the chat.
  EXPECT_EQ(take(), (Lines{"chat-draft-change", "chat-change"}));
  const Value stored = get("draft");
  EXPECT_EQ(chat_model_helpers::keyOf(stored, "message"), "\"half a thought\"");
  EXPECT_EQ(chat_model_helpers::keyOf(stored, "replyMessageTimestamp"), "\"" + Team::idToString(at(100)) + "\"");
  // While a draft exists its time is the chat's last update. The shift by 32 takes the seconds
  // from the upper half of the stamp.
  EXPECT_EQ(get("lastUpdateSeconds").intReading(), static_cast<int32_t>(chat->draft()->timestamp >> 32));

  // An edit is begun first to show that dropping the draft ends the edit too. Otherwise the page
  // would keep an edited message with no text belonging to it.
  call("setEditingMessage", {Value(Team::idToString(at(100)))});
  call("updateDraft", {Value::null()});
  EXPECT_TRUE(get("draft").isUndefined());
  EXPECT_TRUE(get("editingMessage").isUndefined());
  // Without a draft the recent message's time counts.
  EXPECT_EQ(get("lastUpdateSeconds").intReading(), 100);
}

TEST_F(ChatObjectTest, ShowingTheChatMarksItReadOnceAndPostsTheCounters) {
  addMessage(100, 101, "unread");
  addMessage(200, 102, "unread too");
  // Both messages are by other members and the chat is not shown, so both count as unread.
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 2);
  call("setVisible", {Value(true)});
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 0);
  const Lines first = take();
  // Two messages became read but the chat is announced once: the event follows the call and not
  // each message.
  EXPECT_EQ(std::count(first.begin(), first.end(), "chat-change"), 1);
  EXPECT_NE(std::find(first.begin(), first.end(), "unread-chats-count-change"), first.end());
  call("setVisible", {Value(true)});
  // Showing a chat that is already visible and fully read posts nothing, so a page may repeat the
  // call freely.
  EXPECT_TRUE(take().empty());

  // The chat has to be hidden again first, so that the next message arrives unread.
  call("setVisible", {Value(false)});
  take();
  addMessage(300, 101, "new");
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 1);
  // Marks the chat read without making it visible.
  call("resetUnreadMessages");
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 0);
  const Lines reset = take();
  EXPECT_NE(std::find(reset.begin(), reset.end(), "chat-change"), reset.end());

  // The server's copy of a message that was never edited may carry no edit
  // stamp: reading the chat still reaches it.
  addMessage(400, 102, "no edit stamp")->editTs = UCC::MessageTS();
  // The missing edit stamp does not hide the message from the counter, so the reset that follows
  // has one message to clear.
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 1);
  call("resetUnreadMessages");
  EXPECT_EQ(get("unreadMessagesCount").intReading(), 0);
}

// One search runs per content type, each with its own list of hits and its own current position.
// The second half of the test steps through ten hits and watches when the next page is requested.
TEST_F(ChatObjectTest, TheSearchBarStartsStepsAndClosesSearchesByContentType) {
  // An empty text lists files and links but starts no text search.
  struct Case {
    const char* type;
    Team::SearchKind kind;
    bool started;
  };
  // The names map to kinds that do not follow their order here: any 0, message 1, file 2, url 3.
  for (const Case& c : {Case{"file", 2, true}, Case{"url", 3, true}, Case{"message", 1, false}, Case{"any", 0, false}}) {
    SCOPED_TRACE(c.type);
    call("searchInChat", {Value(""), Value(20), Value(c.type), Value("")});
    EXPECT_EQ(chat->searchOf(c.kind) != nullptr, c.started);
  }
  // A content type outside the table is "any".
  call("searchInChat", {Value("lunch"), Value(20), Value("words"), Value("")});
  EXPECT_EQ(get("textToSearch").toUtf8(), "lunch");
  // The unknown type "words" must have started the search of kind any, since that is where the
  // request is looked up.
  Team::TeamChatSearchRequest* request = chat->searchOf(Team::kSearchAny);
  ASSERT_NE(request, nullptr);
  // The hits arrive newest first, as the stamps fall from 100 to 91, so "found 0" is the newest
  // and "found 9" the oldest.
  for (uint32_t i = 0; i < 10; ++i) {
    UCC::UI::MessageInfo found;
    found.ts = UCC::MessageTS(at(100 - i));
    found.text = "found " + std::to_string(i);
    request->onFoundMessage(found);
  }
  // Ends the page of ten hits. Until a batch is done its request counts as pending, and the
  // stepping below needs to start with nothing pending.
  request->onBatchDone(10);
  // Lookups treat an unknown type in the same way as the start of a search does, so "nonsense"
  // reads the any search.
  EXPECT_EQ(call("foundMessagesCount", {Value("nonsense")}).intReading(), 10);
  EXPECT_EQ(text(call("currentFoundMessage", {Value("any")})), "\"found 0\"");
  // The starting index is read from the object and not assumed; what the test fixes is how it
  // moves, one up for each older step.
  const int32_t first = call("currentFoundMessageIndex", {Value("any")}).intReading().value_or(-1);

  // At the newest there is no newer one: nothing moves.
  EXPECT_TRUE(call("nextFoundMessage", {Value("any")}).isUndefined());
  EXPECT_EQ(call("currentFoundMessageIndex", {Value("any")}).intReading(), first);
  // Older steps ask for as many more found messages once the index passes
  // half of those found, and not again while that page is pending.
  for (int32_t step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(text(call("previousFoundMessage", {Value("any")})), "\"found " + std::to_string(step) + "\"");
    const int32_t index = first + step;
    EXPECT_EQ(call("currentFoundMessageIndex", {Value("any")}).intReading(), index);
    // Half of ten is 5. Up to index 5 nothing is pending; the first index beyond it asks for 10
    // more, and the number stays at 10 on any later step because the page is still on its way.
    EXPECT_EQ(request->pendingCount(), index > 5 ? 10u : 0u);
  }
  // The loop ended on "found 6", so one step newer is "found 5". Four older steps from there reach
  // "found 9", the last hit.
  EXPECT_EQ(text(call("nextFoundMessage", {Value("any")})), "\"found 5\"");
  // The oldest found message has no older neighbour.
  for (int32_t step = 0; step < 4; ++step) call("previousFoundMessage", {Value("any")});
  EXPECT_EQ(text(call("currentFoundMessage", {Value("any")})), "\"found 9\"");
  EXPECT_TRUE(call("previousFoundMessage", {Value("any")}).isUndefined());

  // Closing with a name outside the table closes every search.
  call("searchClose", {Value("")});
  // The remembered search text is cleared together with the searches, so the page's search box
  // comes back empty.
  EXPECT_EQ(get("textToSearch").toUtf8(), "");
  for (Team::SearchKind kind = 0; kind < Team::kSearchKinds; ++kind) EXPECT_EQ(chat->searchOf(kind), nullptr) << kind;
}

// The remote-file manager's records, by storage id.
class FileRecords : public RemoteFile::IRemoteFileContainer {
 public:
  std::shared_ptr<RemoteFile::AvatarFile> avatar(uint64_t) override { return nullptr; }
  std::shared_ptr<RemoteFile::Attachment> findAttachment(const std::string& key) const override {
    auto found = records.find(key);
    // An id without a record gives null, the case that the "unknown" calls in the next test depend
    // on.
    return found == records.end() ? nullptr : found->second;
  }
  void clearAttachments() override { records.clear(); }
  std::shared_ptr<RemoteFile::PictureThumbnail> getThumbnail(const std::filesystem::path&) override { return nullptr; }
  // Left public so that a test can fill in and inspect the records directly.
  std::map<std::string, std::shared_ptr<RemoteFile::Attachment>> records;
};

TEST_F(ChatObjectTest, AFileOpensAndIsSavedOnlyWhereTheUserChose) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer. The path is
  // taken from the string afterwards, once the name is final.
  std::string made = (fs::temp_directory_path() / "qrv_chat_files_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const fs::path folder = made;
  // The temporary stream closes at the end of the statement, so the four bytes are on disk before
  // anything looks at the file.
  std::ofstream(folder / "menu.txt") << "soup";
  FileRecords records;
  // neighbours holds a plain pointer to this local object and outlives it, which is why the
  // pointer is cleared again at the end of the test.
  neighbours->files = &records;
  auto services = std::make_shared<RemoteFile::AttachmentServices>();
  Lines opened;
  services->startDownload = [](RemoteFile::Attachment&) { return true; };
  services->stopDownload = [](RemoteFile::Attachment&) {};
  services->open = [&](const fs::path& path) {
    opened.push_back(path.filename().string());
    return true;
  };
  RemoteFile::Attachment::Entry entry;
  entry.sid = "s1";
  entry.name = "menu.txt";
  // Matches the length of "soup", so the record describes the file that really lies in the folder.
  entry.size = 4;
  entry.status = RemoteFile::AttachmentStatusReady;
  entry.localPath = (folder / "menu.txt").string();
  records.records["s1"] = std::make_shared<RemoteFile::Attachment>(entry, 5, 0, folder,
                                                                   RemoteFile::Attachment::ChatKey{7}, services);
  // The record has to count as complete before the real steps begin; with any other state the
  // calls below would test the download path instead.
  ASSERT_EQ(records.records["s1"]->state(), RemoteFile::AttachmentStatusReady);

  call("launchAttachment", {Value("s1")});
  call("launchAttachment", {Value("unknown")});
  // One entry after two calls: the unknown id opened nothing and raised no error.
  EXPECT_EQ(opened, Lines{"menu.txt"});
  // A path the page made up is refused; the save dialog's choice is written.
  const fs::path madeUp = folder / "made-up.txt", chosen = folder / "chosen.txt";
  call("saveAttachment", {Value("s1"), Value(madeUp.string())});
  call("saveAttachment", {Value("unknown"), Value(uie::files::tokenFor(chosen.string()))});
  // Checked before the accepted save, because chosen.txt exists after it. The two refusals differ:
  // one has a good id with a raw path, the other a good token with an unknown id.
  EXPECT_FALSE(fs::exists(madeUp));
  EXPECT_FALSE(fs::exists(chosen));
  call("saveAttachment", {Value("s1"), Value(uie::files::tokenFor(chosen.string()))});
  // Read straight after the call without pumping, so the copy must be complete when saveAttachment
  // returns.
  std::ifstream in(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "soup");
  // Cancelling a file nobody fetches changes nothing.
  call("cancelAttachment", {Value("s1")});
  EXPECT_EQ(records.records["s1"]->state(), RemoteFile::AttachmentStatusReady);
  neighbours->files = nullptr;
  fs::remove_all(folder);
}

TEST_F(ChatObjectTest, TheSearchWindowSeparatesDaysByItsOwnRows) {
  // The history holds the day's messages; the search shows a window of the
  // same day around a found one.
  for (uint32_t seconds : {80u, 100u, 120u}) addMessage(seconds, 101, "lunch " + std::to_string(seconds));
  call("searchInChat", {Value("lunch"), Value(20), Value("any"), Value("")});
  Team::TeamChatSearchRequest* request = chat->searchOf(Team::kSearchAny);
  ASSERT_NE(request, nullptr);
  auto info = [](uint32_t seconds) {
    UCC::UI::MessageInfo m;
    m.ts = UCC::MessageTS(at(seconds));
    m.text = "lunch " + std::to_string(seconds);
    return m;
  };
  request->onFoundMessage(info(100));
  request->onBatchDone(1);
  // Opens the surroundings of the hit at 100 and makes them the chat's current message list, so
  // messageCount and messageAt now read the window.
  call("openSearchHistory", {Value("any"), Value(Team::idToString(at(100)))});
  UCC::UI::ASearchResult* window = request->currentResult();
  ASSERT_NE(window, nullptr);
  // Fills the window in both directions, older messages 90 and 95, then the newer 110, and reports
  // each direction as done.
  for (const auto& [backward, stamps] : {std::pair{true, std::vector<uint32_t>{90, 95}}, {false, {110}}}) {
    for (uint32_t seconds : stamps) window->onMessage(info(seconds));
    UCC::ProgressStatus done;
    done.state = UCC::ProgressStatus::Done;
    window->onLoadStatus(backward, done);
  }
  // The window holds 90, 95, 100 and 110. A count of 5 or more would mean that messages of the
  // history had been mixed in.
  ASSERT_EQ(get("messageCount").intReading(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const Value m = call("messageAt", {Value(i)});
    EXPECT_EQ(m.getOr("isNewDay").boolValue(), i == 0) << i << " " << text(m);
  }
}

TEST_F(ChatObjectTest, PlainPropertiesDescribeTheChatByItsKind) {
  struct Row {
    uint32_t type;
    bool group, priv, room, conference;
  };
  // Type 3 is the odd row: it counts as a group but as neither room nor conference. Each row sets
  // the four answers independently, so a new type needs its own row.
  const std::vector<Row> rows = {{1, false, true, false, false}, {2, true, false, true, false},
                                 {4, true, false, false, true}, {3, true, false, false, false}};
  uint64_t low = 40;
  for (const Row& row : rows) {
    // The pre-increment gives the chats the low ids 41 to 44, apart from the fixture's chat 5.
    Team::TeamChat* c = addChat(++low, row.type, {{kMe, Mark{}}, {101, Mark{}}});
    ASSERT_NE(c, nullptr);
    uie::AssetHolder<OM::Chat> o(new OM::Chat(c, controller));
    EXPECT_EQ(uie::getProperty(o.get(), "isGroup").boolValue(), row.group) << row.type;
    EXPECT_EQ(uie::getProperty(o.get(), "isPrivate").boolValue(), row.priv) << row.type;
    EXPECT_EQ(uie::getProperty(o.get(), "isRoom").boolValue(), row.room) << row.type;
    EXPECT_EQ(uie::getProperty(o.get(), "isConference").boolValue(), row.conference) << row.type;
    EXPECT_EQ(uie::getProperty(o.get(), "type").intReading(), static_cast<int32_t>(row.type));
    EXPECT_FALSE(uie::getProperty(o.get(), "isMe").boolValue()) << row.type;  // two members
  }

  EXPECT_EQ(get("id").toUtf8(), Team::chatIdToString(chat->id()));
  EXPECT_EQ(get("attendeeCount").intReading(), 3);
  EXPECT_EQ(get("phoneNumber").toUtf8(), "");
  EXPECT_FALSE(get("blocked").boolValue());
  EXPECT_EQ(get("position").intReading(), chat->place);
  EXPECT_TRUE(get("call").isUndefined());
  const Value members = get("members");
  ASSERT_EQ(members.length(), 3u);
  EXPECT_EQ(chat_model_helpers::keyOf(members.at(1), "typing"), "false");
  // Outside a meeting the host's chat policy limits nothing.
  EXPECT_EQ(uie::toJson(get("policy")), R"({"ParticipantPublicMessageToAll":true,)"
                                         R"("ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})");
  // The gallery is made once and handed out again.
  const Value gallery = get("gallery");
  ASSERT_NE(gallery.assetValue(), nullptr);
  EXPECT_EQ(get("gallery").assetValue(), gallery.assetValue());
}

TEST_F(ChatObjectTest, MembershipTitleAndMarksReachTheChatLayer) {
  addUser(103, "Cy Dee");
  pump();
  take();
  // Reads the names of the actions the chat has gathered. Reading does not empty the list, so
  // later expectations name what has been added since the start of the test.
  auto actionNames = [](Team::TeamChat* c) {
    Lines names;
    for (const RefObj::Ptr& a : c->actions()) names.push_back(a.as<UCC::UI::ChatAction>()->name());
    return names;
  };
  // A group chat: each user joins, the own user leaves, another is removed.
  EXPECT_TRUE(call("addUsers", {Value::array()}).isUndefined());
  EXPECT_EQ(actionNames(chat), Lines{});
  Value two = Value::array();
  two.append(Value("103"));
  two.append(Value("x"));  // not an id: 0
  EXPECT_TRUE(call("addUsers", {two}).isUndefined());
  // removeUser acts by who is named: the own user's id makes a leave action, another member's id a
  // kick action.
  call("removeUser", {Value(Team::idToString(kMe))});
  call("removeUser", {Value("101")});
  call("setTitle", {Value("Weekly")});
  EXPECT_EQ(actionNames(chat), (Lines{"JoinChatAction", "JoinChatAction", "LeaveChatAction", "KickChatMemberAction",
                                      "RenameChatAction"}));
  EXPECT_EQ(get("title").toUtf8(), "Weekly");
  // Also shows that the joins, the leave and the removal posted nothing by themselves since the
  // last take(): only the new title did.
  EXPECT_EQ(take(), (Lines{"chat-title-change", "chat-change"}));

  // A private chat: its peer alone changes nothing, anyone else makes a group.
  Team::TeamChat* peer = addChat(60, 1, {{kMe, Mark{}}, {101, Mark{}}});
  ASSERT_NE(peer, nullptr);
  uie::AssetHolder<OM::Chat> o(new OM::Chat(peer, controller));
  Value ann = Value::array();
  ann.append(Value("101"));
  EXPECT_TRUE(uie::callMethod(o.get(), "addUsers", {ann}).isUndefined());
  EXPECT_TRUE(uie::callMethod(o.get(), "addUsers", {Value::array()}).isUndefined());
  // A private chat cannot be left or renamed.
  uie::callMethod(o.get(), "leave", {});
  uie::callMethod(o.get(), "setTitle", {Value("No")});
  // An empty action list proves that leave and setTitle were stopped before reaching the chat
  // layer, and not merely refused later.
  EXPECT_EQ(actionNames(peer), Lines{});
  EXPECT_EQ(peer->info().profile.title, "");
  Value more = Value::array();
  more.append(Value("101"));
  more.append(Value("102"));
  // The peer 101 may be named again; it is the further user 102 that makes the difference. The
  // private chat stays, and the result is a map describing the group chat.
  const Value group = uie::callMethod(o.get(), "addUsers", {more});
  ASSERT_TRUE(group.isMap()) << group.toUtf8();
  EXPECT_NE(chat_model_helpers::keyOf(group, "id"), Team::chatIdToString(peer->id()));

  // Favourite and mute marks, each change heard by the pages.
  take();
  call("addToFavorites");
  EXPECT_TRUE(get("isFavorite").boolValue());
  call("removeFromFavorites");
  EXPECT_FALSE(get("isFavorite").boolValue());
  call("mute");
  EXPECT_TRUE(get("isMuted").boolValue());
  pump();
  Lines heard = take();
  // Other events may come along with these marks, so only the presence of a chat-change is
  // required.
  EXPECT_NE(std::find(heard.begin(), heard.end(), "chat-change"), heard.end());
  call("unmute");
  EXPECT_FALSE(get("isMuted").boolValue());
}

TEST_F(ChatObjectTest, UsersAreFoundAmongTheMembersOrAmongTheOthers) {
  // User 103 is known to the client but is no member of the chat, which makes it the one to appear
  // among the others.
  addUser(103, "Cy Lee");
  struct Row {
    const char* text;
    bool matchCase, nonMembers;
    Lines names;
  };
  // The empty text matches each member. Case counts only when asked for: "lee" finds Ann Lee,
  // "LEE" with matchCase finds nobody. With nonMembers set, members are left out even if they
  // match, as "roe" shows.
  const std::vector<Row> rows = {
      {"lee", false, false, {"Ann Lee"}},  {"Lee", true, false, {"Ann Lee"}}, {"LEE", true, false, {}},
      {"", false, false, {"Ann Lee", "Bob Roe"}}, {"lee", false, true, {"Cy Lee"}}, {"roe", false, true, {}},
  };
  // Keeps just the three named test users, so an entry for the own user does not disturb the
  // comparison.
  auto names = [](const Value& users) {
    Lines out;
    for (uint32_t i = 0; i < users.length(); ++i) {
      const std::string name = users.at(i).getOr("name").toUtf8();
      if (name.find("Ann") != std::string::npos || name.find("Bob") != std::string::npos ||
          name.find("Cy") != std::string::npos)
        out.push_back(name);
    }
    return out;
  };
  for (const Row& row : rows) {
    const Value found = call("findUsers", {Value(row.text), Value(row.matchCase), Value(false), Value(row.nonMembers)});
    EXPECT_EQ(names(found), row.names) << row.text << " " << row.matchCase << row.nonMembers;
  }
  EXPECT_EQ(names(get("notMembers")), Lines{"Cy Lee"});
}

TEST_F(ChatObjectTest, CallsAskToLeaveARunningMeetingAndDeletingAsksFirstWhenTold) {
  neighbours->windowShown = true;
  // Without a meeting the call goes straight to the controller, which
  // brings the main window up first.
  call("startCall", {Value(true), Value(false)});
  pump();
  EXPECT_EQ(neighbours->actions, Lines{"showMainWindow"});
  neighbours->actions.clear();
  neighbours->inProgress = true;
  call("joinCall", {Value(true), Value(false)});
  pump();
  ASSERT_EQ(neighbours->actions.size(), 1u);
  // rfind with position 0 looks only at the beginning, so this is a test for the prefix; the rest
  // of the question's wording is free to change.
  EXPECT_EQ(neighbours->actions[0].rfind("showModal Leave Meeting", 0), 0u) << neighbours->actions[0];
  // The callback is moved out and the slot emptied before it runs, so a question asked later can
  // be told from this one. After "no" the number of actions stays at one: the call was not joined.
  std::exchange(neighbours->modalAnswer, nullptr)("no");
  pump();
  EXPECT_EQ(neighbours->actions.size(), 1u);
  neighbours->inProgress = false;

  // Deleting: with the question, only "yes" drops the chat and its mark.
  chat->setFavorite(true, false);
  // "yes" has to come last, since it removes the chat for good. The comparison is exact: "Yes"
  // with a capital does not delete, nor does a box closed without an answer.
  for (const char* answer : {"Yes", "", "yes"}) {
    neighbours->actions.clear();
    call("drop", {Value(true)});
    ASSERT_EQ(neighbours->actions,
              Lines{"showModal Delete conversation: Are you sure you want to delete this conversation?"});
    auto reply = std::exchange(neighbours->modalAnswer, nullptr);
    // The answer may come after the page let go of the object.
    if (std::string(answer) == "yes") object.reset(nullptr);
    reply(answer);
    // Dropping only marks the chat here; the chat can still be read afterwards, and its favourite
    // mark goes in the same step.
    const bool dropped = (chat->flags & UCC::UI::AChat::kRemoved) != 0;
    EXPECT_EQ(dropped, std::string(answer) == "yes") << answer;
    EXPECT_EQ(chat->isFavorite(), !dropped) << answer;
  }
}

TEST_F(ChatObjectTest, TheNewestObjectOfAChatListensAndASelectedMemberGoneClearsTheSelection) {
  // A chat has one listener. Building a second object over the same chat takes the place over from
  // the first.
  uie::AssetHolder<OM::Chat> later(new OM::Chat(chat, controller));
  EXPECT_EQ(chat->participantListener(), later.get());
  // The older object is no longer the listener, so its end must not clear the entry. Otherwise the
  // newer object would stop hearing of members.
  object.reset(nullptr);
  EXPECT_EQ(chat->participantListener(), later.get());

  UCC::UI::AMember* ann = chat->findMember(101);
  UCC::UI::AMember* bob = chat->findMember(102);
  ASSERT_TRUE(ann && bob);
  later->selectRecipient(ann, nullptr);
  // The removal of a member who is not selected leaves the selection alone. Removing the selected
  // one must clear it, or the object would keep pointing to a member that is gone.
  later->onMemberRemoved(bob);
  EXPECT_EQ(later->selectedRecipient().member(), ann);
  later->onMemberRemoved(ann);
  EXPECT_EQ(later->selectedRecipient().member(), nullptr);
  later.reset(nullptr);
  EXPECT_EQ(chat->participantListener(), nullptr);
}

// ---- the chats object ----

class ChatsObjectTest : public ChatObjectTest {
 protected:
  void SetUp() override {
    // The base comes first because it creates the controller that the chats object is built with.
    // TearDown runs the other way round for the same reason.
    ChatObjectTest::SetUp();
    chats.reset(new OM::Chats(controller));
  }
  void TearDown() override {
    chats.reset(nullptr);
    ChatObjectTest::TearDown();
  }
  // Addresses the chats object, while the inherited call() still reaches the single chat's object,
  // so a test can use both side by side.
  Value chatsCall(const char* name, const std::vector<Value>& args = {}) {
    return uie::callMethod(chats.get(), name, args);
  }
  Value chatsGet(const char* name) { return uie::getProperty(chats.get(), name); }
  // The "id" of each chat object of an array.
  static Lines idsOf(const Value& objects) {
    Lines ids;
    for (size_t i = 0; i < objects.length(); ++i)
      ids.push_back(uie::getProperty(objects.at(i).assetValue(), "id").toUtf8());
    return ids;
  }
  static std::string idOf(Team::TeamChat* c) { return Team::chatIdToString(c->id()); }

  uie::AssetHolder<OM::Chats> chats;
};

TEST_F(ChatsObjectTest, ARingingCallIsAnsweredOrDeclinedByItsChatsId) {
  // Another user's call rings in the chat.
  auto ring = [&] {
    // adopt takes over the reference that came with new without adding one; the same holds for the
    // call.
    RefObj::Ptr invite = RefObj::Ptr::adopt(new UCC::ConfInvite());
    RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo(invite.as<UCC::ConfInvite>()));
    // The call must be assigned before it is announced, because the announcement passes on
    // chat->currentCall().
    chat->assignCall(call.as<UCC::UI::TCCCallInfo>());
    controller->onCallStarted(chat, chat->currentCall(), nullptr);
    // Drops what the ringing itself caused, so the actions that follow come from the answer alone.
    neighbours->actions.clear();
    // The returned reference keeps the call alive after the chat lets go of it, so that its state
    // can be read once it is declined.
    return call;
  };
  RefObj::Ptr declined = ring();
  ASSERT_EQ(controller->ringingChat(), chat);
  chatsCall("declineCall", {Value("0000000000000000000000000000abcd")});
  EXPECT_EQ(controller->ringingChat(), chat) << "another chat's id declines nothing";
  chatsCall("declineCall", {Value(idOf(chat))});
  EXPECT_EQ(controller->ringingChat(), nullptr);
  // The banner goes and the ring stops (the call's end may say so again).
  ASSERT_GE(neighbours->actions.size(), 2u);
  EXPECT_EQ(Lines(neighbours->actions.begin(), neighbours->actions.begin() + 2),
            (Lines{"setIncomingCall 00", "stopSound"}));
  EXPECT_EQ(declined.as<UCC::UI::ACallInfo>()->ownState, 1u) << "the call is marked declined";

  // Answered: joined as from the chat (audio, no video), the ringing over.
  ring();
  ASSERT_EQ(controller->ringingChat(), chat);
  chatsCall("acceptCall", {Value(idOf(chat)), Value(true), Value(false)});
  // Accepting is not finished when the method returns; the rest runs in later passes of the
  // message loop, so several are run before the actions are compared.
  for (int i = 0; i < 3; ++i) chat_model_helpers::runPass();
  pump();
  // The order matters to the user: the window is up and the ringing has ended before the call is
  // entered. The final 10 is audio on and video off, from the two flags passed in.
  EXPECT_EQ(neighbours->actions,
            (Lines{"showMainWindow", "checkUpdates", "setIncomingCall 00", "stopSound", "enterChatCall 10"}));
  EXPECT_EQ(controller->ringingChat(), nullptr);
}

TEST_F(ChatsObjectTest, TheNameTableListsEveryNameInOrder) {
  const uie::Passport* p = uie::assetPassport(chats.get());
  EXPECT_EQ(uie::atomName(p->name), "Chats");
  const Lines methods = {"startPrivateChat", "startGroupChat", "startChat", "startSMSChat", "recentChats",
                         "fetchMoreChats", "getOnlineStatus", "setOnlineStatus", "resetUnreadChats", "sortByTime",
                         "sortByName", "sortByUnread", "findChats", "setRecentChatById", "byId", "openChat",
                         "acceptCall", "declineCall", "acceptPersonalInvite", "declinePersonalInvite",
                         "backToMessages", "sendContactUnavailableMessage"};
  // Parallel to the names above by position: findChats, the thirteenth, takes 3. A method inserted
  // in one list needs its count at the same place here.
  const std::vector<size_t> params = {1, 2, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 3, 1, 1, 1, 3, 1, 2, 0, 0, 1};
  const Lines properties = {"unreadChatsCount", "recentChatId",  "showAvatars",      "chatsWithCall",
                            "incomingCallChat", "personalInvite", "recentChatsCount", "favoriteChatsCount"};
  ASSERT_EQ(p->methods.size(), methods.size());
  for (size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(uie::atomName(p->methods[i].name), methods[i]);
    EXPECT_EQ(p->methods[i].params, params[i]) << methods[i];
  }
  ASSERT_EQ(p->properties.size(), properties.size());
  for (size_t i = 0; i < properties.size(); ++i) EXPECT_EQ(uie::atomName(p->properties[i].name), properties[i]);
}

TEST_F(ChatsObjectTest, RecentChatsListFavouritesFirstAndLeaveOutTheRunningMeetingsChat) {
  Team::TeamChat* favourite = addChat(6, 2, {{kMe, Mark{}}, {101, Mark{}}}, "Design", true);
  // The favourite was added directly to the list, so its views are rebuilt before the order is
  // read.
  list().rebuildViews();
  EXPECT_EQ(idsOf(chatsCall("recentChats")), (Lines{idOf(favourite), idOf(chat)}));
  EXPECT_EQ(chatsGet("favoriteChatsCount").intReading(), 1);
  // Favourites are counted apart: two chats are listed, but only one is in each counter.
  EXPECT_EQ(chatsGet("recentChatsCount").intReading(), 1);

  controller->meetingChatId = Team::chatKeyOf(favourite->id());
  // Both parts are needed to hide the chat: the meeting's chat id and a meeting state of 2. Once
  // the state is 0 again the chat returns although the id is still set.
  neighbours->state = 2;
  EXPECT_EQ(idsOf(chatsCall("recentChats")), (Lines{idOf(chat)}));
  neighbours->state = 0;
  EXPECT_EQ(chatsCall("recentChats").length(), 2u);

  // Ids: only the 32 digits of a chat of the persona's list name a chat.
  const std::string id = idOf(chat);
  EXPECT_EQ(uie::getProperty(chatsCall("byId", {Value(id)}).assetValue(), "id").toUtf8(), id);
  // One digit short, one too many, nothing at all, and a well-formed id of 32 digits that belongs
  // to no chat in the list.
  for (const std::string& wrong : {id.substr(1), id + "0", std::string(), std::string(32, '0')})
    EXPECT_TRUE(chatsCall("byId", {Value(wrong)}).isUndefined()) << wrong;

  // Nothing has a call.
  EXPECT_EQ(uie::toJson(chatsGet("chatsWithCall")), "[]");
  EXPECT_TRUE(chatsGet("incomingCallChat").isUndefined());
}

TEST_F(ChatsObjectTest, APersonalInvitationRingsAndIsAcceptedOrDeclinedOnce) {
  // The chat service announces an invitation from user 101 to the user.
  auto arrive = [this](const std::string& id, const std::string& body) {
    UCC::PersonalInviteInfo info;
    info.firstId = kMe;
    // The second id is the inviter. The invitation's own id goes in inviteText and the JSON body
    // in secondText, where the meeting's address is read from.
    info.secondId = 101;
    info.inviteText = id;
    info.secondText = body;
    info.value49 = UCC::UI::kInviteNew;
    client->onPersonalInvite(info);
    pump();
  };
  const std::string body = R"({"id":"m-1","from":101,"meeting_url":"https://meet.example.test/811222333"})";
  // With nothing pending the property still has its three keys, each with an empty text, so a page
  // need not check for a missing value.
  const std::string empty = R"({"id":"","from":"","meeting_url":""})";
  EXPECT_EQ(uie::toJson(chatsGet("personalInvite")), empty);

  arrive("inv-1", body);
  // The id shown is the invitation's "inv-1" and not the "m-1" of the body, and from is given as
  // text.
  EXPECT_EQ(uie::toJson(chatsGet("personalInvite")),
            R"({"id":"inv-1","from":"101","meeting_url":"https://meet.example.test/811222333"})");
  EXPECT_EQ(neighbours->actions, (Lines{"setIncomingCall 10", "playSound 1 loop"}));

  // A second one while the first is pending, one without a meeting, and one
  // while a call is signalled are refused at once.
  neighbours->actions.clear();
  arrive("inv-2", body);
  EXPECT_EQ(client->findPersonalInvite("inv-2"), nullptr) << "answered and gone";
  EXPECT_EQ(controller->pendingInvite().id, "inv-1");
  // The refusal of the second invitation is silent: the first one's banner and sound are not
  // started again or stopped.
  EXPECT_TRUE(neighbours->actions.empty());

  // Declined: nothing pending, the ringing over, the invite answered.
  chatsCall("declinePersonalInvite");
  EXPECT_EQ(uie::toJson(chatsGet("personalInvite")), empty);
  EXPECT_EQ(neighbours->actions, (Lines{"setIncomingCall 00", "stopSound"}));
  EXPECT_EQ(client->findPersonalInvite("inv-1"), nullptr);
  neighbours->actions.clear();
  chatsCall("declinePersonalInvite");
  EXPECT_TRUE(neighbours->actions.empty()) << "nothing to decline";

  // The first two bodies give no meeting to join. The third is complete and is refused only
  // because a call is already signalled, so callSignalled has to be set before it arrives.
  for (const auto& [id, text, signalled] :
       std::vector<std::tuple<std::string, std::string, bool>>{{"inv-3", R"({"id":"m-1"})", false},
                                                               {"inv-4", "not json", false},
                                                               {"inv-5", body, true}}) {
    SCOPED_TRACE(id);
    neighbours->callSignalled = signalled;
    arrive(id, text);
    EXPECT_EQ(controller->pendingInvite().id, "");
    EXPECT_EQ(client->findPersonalInvite(id), nullptr);
  }
  neighbours->callSignalled = false;
  EXPECT_TRUE(neighbours->actions.empty());

  // Accepted outside a meeting: the main window, the ringing over, then the
  // home screen joins the meeting with the flags (audio at once, no video).
  arrive("inv-6", body);
  neighbours->actions.clear();
  chatsCall("acceptPersonalInvite", {Value(true), Value(false)});
  for (int i = 0; i < 3; ++i) chat_model_helpers::runPass();
  pump();
  EXPECT_EQ(neighbours->actions, (Lines{"showMainWindow", "setIncomingCall 00", "stopSound",
                                        "joinMeeting https://meet.example.test/811222333 10"}));
  EXPECT_EQ(uie::toJson(chatsGet("personalInvite")), empty);
  EXPECT_EQ(client->findPersonalInvite("inv-6"), nullptr);

  // Accepted in a meeting: the meeting is left with the invitation's one as
  // its follow-up (kind 3; flags 1 + 128 for video).
  arrive("inv-7", body);
  neighbours->actions.clear();
  neighbours->conference = true;
  neighbours->state = 2;
  // The flags are reversed compared with the acceptance before: no audio, video on.
  chatsCall("acceptPersonalInvite", {Value(false), Value(true)});
  for (int i = 0; i < 3; ++i) chat_model_helpers::runPass();
  pump();
  EXPECT_EQ(neighbours->stops, (Lines{"3 129 https://meet.example.test/811222333"}));
  // The meeting is not joined directly while another is running; leaving the current one carries
  // the new one along.
  EXPECT_EQ(std::count(neighbours->actions.begin(), neighbours->actions.end(),
                       "joinMeeting https://meet.example.test/811222333 01"), 0);
  neighbours->conference = false;
  neighbours->state = 0;

  // The inviter withdraws: the ringing stops; another invite's end is not it.
  arrive("inv-8", body);
  neighbours->actions.clear();
  UCC::PersonalInviteInfo other;
  other.inviteText = "inv-elsewhere";
  other.value49 = UCC::UI::kInviteCancelled;
  client->onPersonalInvite(other);
  pump();
  // The cancelled invitation has another id, so the pending one goes on ringing. Matching is by id
  // and not by the mere arrival of a cancellation.
  EXPECT_EQ(controller->pendingInvite().id, "inv-8");
  UCC::PersonalInviteInfo withdrawn;
  withdrawn.firstId = kMe;
  withdrawn.secondId = 101;
  withdrawn.inviteText = "inv-8";
  withdrawn.value49 = UCC::UI::kInviteCancelled;
  client->onPersonalInvite(withdrawn);
  pump();
  EXPECT_EQ(controller->pendingInvite().id, "");
  EXPECT_EQ(neighbours->actions, (Lines{"setIncomingCall 00", "stopSound"}));

  // The client goes (a sign-out): its invitation stops ringing with it.
  arrive("inv-9", body);
  neighbours->actions.clear();
  controller->releaseClient();
  EXPECT_EQ(controller->pendingInvite().id, "");
  // The end of the client may cause further actions, so only the single stop of the sound is
  // counted.
  EXPECT_EQ(std::count(neighbours->actions.begin(), neighbours->actions.end(), "stopSound"), 1);
}

TEST_F(ChatsObjectTest, TheContactUnavailableMessageGoesToTheScreensChat) {
  // Nothing recorded, or an empty text: only the chats screen.
  chatsCall("sendContactUnavailableMessage", {Value("Call me back")});
  neighbours->unavailableChat = Team::chatKeyOf(chat->id());
  chatsCall("sendContactUnavailableMessage", {Value("")});
  // The page is taken to the chats screen in both cases, even though no message goes out.
  EXPECT_EQ(neighbours->screens, (std::vector<int32_t>{4, 4}));
  const size_t before = chat->messages().size();

  chatsCall("sendContactUnavailableMessage", {Value("Call me back")});
  pump();
  ASSERT_EQ(chat->messages().size(), before + 1);
  EXPECT_EQ(chat->messages().newest()->text, "Call me back");

  // A chat the list does not hold: the warning, no message.
  qrv_test::ScopedCapture log;
  neighbours->unavailableChat = Team::ChatKey{1, 2, 3};
  chatsCall("sendContactUnavailableMessage", {Value("Again")});
  EXPECT_TRUE(log->contains("[teamchat] Can't find chat"));
  EXPECT_EQ(chat->messages().size(), before + 1);
  // Four calls, four changes of screen: a chat that cannot be found does not keep the user from
  // the chats screen.
  EXPECT_EQ(neighbours->screens.size(), 4u);
}

TEST_F(ChatsObjectTest, FindingChatsKeepsTheKindAskedForGroupsFirst) {
  // The private chat is found by its peer's name, the group by its title. The fixture's chat also
  // has user 101 as a member but appears in no row, as its title does not match.
  Team::TeamChat* ann = controller->openPrivateChat(101);
  Team::TeamChat* team = addChat(8, 2, {{kMe, Mark{}}, {101, Mark{}}}, "Ann's team");
  ASSERT_TRUE(ann && team);
  Value insensitive = Value::map();
  Value sensitive = Value::map();
  sensitive.set("caseSensitive", Value(1));
  struct Row {
    const char* text;
    Value options;
    const char* kind;
    Lines found;
  };
  // Without options the search ignores case, as with an empty map. With case, "ann" matches
  // neither "Ann Lee" nor "Ann's team", so no chat is left and the entry has the user's id 101.
  // The kind then narrows the result, and groups come before private chats.
  const std::vector<Row> rows = {
      {"ann", insensitive, "all", {idOf(team), idOf(ann)}},
      {"ann", Value(), "group", {idOf(team)}},
      {"ann", insensitive, "private", {idOf(ann)}},
      {"ann", sensitive, "all", {"101"}},  // no chat; the user, found without case, as a contact
      {"Ann", sensitive, "all", {idOf(team), idOf(ann)}},
      {"nobody", insensitive, "all", {}},
  };
  for (const Row& row : rows) {
    const Value found = chatsCall("findChats", {Value(row.text), row.options, Value(row.kind)});
    EXPECT_TRUE(found.isArray()) << row.text;
    EXPECT_EQ(idsOf(found), row.found) << row.text << " " << row.kind;
  }
}

TEST_F(ChatsObjectTest, StartingChatsGoesToTheChatsScreenWithOneOrMoreUsers) {
  // Counts the chats of the list by type, so each step can show what was created: type 1 is a
  // private chat, type 2 a group.
  auto kinds = [&] {
    std::map<uint32_t, size_t> count;
    for (UCC::UI::AChat* c = list().first(); c; c = c->next) ++count[c->info().type];
    return count;
  };
  // Only the fixture's chat exists at the start; the later counts build on this.
  ASSERT_EQ(kinds(), (std::map<uint32_t, size_t>{{2, 1}}));
  // One user: the private chat with that user.
  chatsCall("startChat", {Value::array({Value("101")})});
  EXPECT_EQ(kinds(), (std::map<uint32_t, size_t>{{1, 1}, {2, 1}}));
  // More: a new group chat, each user once.
  chatsCall("startChat", {Value::array({Value("101"), Value("102"), Value("102")})});
  EXPECT_EQ(kinds(), (std::map<uint32_t, size_t>{{1, 1}, {2, 2}}));
  EXPECT_EQ(neighbours->screens, (std::vector<int32_t>{4, 4}));
}

TEST_F(ChatsObjectTest, MoreChatsAreAskedForOnceAtATime) {
  EXPECT_TRUE(chatsCall("fetchMoreChats", {Value(30)}).boolValue());
  EXPECT_EQ(list().pendingRecent(), 30u);
  // False means that nothing new was requested because the first 30 are still to come. The pending
  // number stays 30 and does not grow to 60.
  EXPECT_FALSE(chatsCall("fetchMoreChats", {Value(30)}).boolValue());
  EXPECT_EQ(list().pendingRecent(), 30u);
}

TEST_F(ChatsObjectTest, UnreadChatsAreCountedAndResetAndTheStatusFollowsTheConnection) {
  addMessage(100, 101, "unread");
  list().place(chat, true);
  EXPECT_EQ(chatsGet("unreadChatsCount").intReading(), 1);
  chatsCall("resetUnreadChats");
  EXPECT_EQ(chatsGet("unreadChatsCount").intReading(), 0);
  EXPECT_EQ(chat->messages().unreadCount(), 0u);

  // Negative answers are no status of the user's choosing: -1 before any connection state has been
  // reported, -2 while the state is 1. Only after state 0 does a chosen status such as 3 come
  // back.
  EXPECT_EQ(chatsCall("getOnlineStatus").intReading(), -1);
  controller->onConnectionStateChanged(1);
  EXPECT_EQ(chatsCall("getOnlineStatus").intReading(), -2);
  controller->onConnectionStateChanged(0);
  EXPECT_EQ(chatsCall("setOnlineStatus", {Value(3)}).intReading(), 3);
  EXPECT_EQ(controller->presenceStatus, 3);
  // Passing -1 withdraws the chosen status, so the controller no longer holds a custom one.
  EXPECT_EQ(chatsCall("setOnlineStatus", {Value(-1)}).intReading(), -1);
  EXPECT_FALSE(controller->customPresence());

  chatsCall("setRecentChatById", {Value(idOf(chat))});
  EXPECT_EQ(chatsGet("recentChatId").toUtf8(), idOf(chat));
}

}  // namespace chat_object_test
