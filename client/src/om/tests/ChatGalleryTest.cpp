// The chat gallery object as a page reaches it, over a chat whose searches
// get their found messages from the test (the client is not connected, so
// every page stays pending until the test answers it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "om/chats/ChatGallery.h"
#include "om/chatvalues/MessageValues.h"
#include "om/tests/ChatModelHelpers.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/tests/TeamClientFixture.h"
#include "ucc/ui/MessageInfo.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"

namespace team_client_test {

using uie::Value;

class ChatGalleryTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    chat = addChat(5, 2, "Team", 10);
    ASSERT_NE(chat, nullptr);
    gallery.reset(new OM::ChatGallery(chat));
  }
  void TearDown() override {
    gallery.reset(nullptr);
    TeamClientTest::TearDown();
  }
  Value call(const char* name, std::vector<Value> args = {}) { return uie::callMethod(gallery.get(), name, args); }
  Value get(const char* name) { return uie::getProperty(gallery.get(), name); }
  // Found messages at these seconds (an empty text: a deleted message),
  // then the page's end.
  static void answer(Team::TeamChatSearchRequest* request, const std::vector<std::pair<uint32_t, std::string>>& found) {
    for (const auto& [seconds, text] : found) {
      UCC::UI::MessageInfo info;
      info.ts = UCC::MessageTS(stamp(seconds));
      info.text = text;
      request->onFoundMessage(info);
    }
    request->onBatchDone(static_cast<uint32_t>(found.size()));
  }
  static uint64_t stamp(uint32_t seconds) { return static_cast<uint64_t>(seconds) << 32; }
  // The texts of the records, in order.
  Lines texts() {
    Lines out;
    const int32_t n = get("messageCount").intReading().value_or(-1);
    for (int32_t i = 0; i < n; ++i) out.push_back(call("messageAt", {Value(i)}).get("text")->toUtf8());
    return out;
  }
  void search(const char* text, int32_t count, const char* type, const char* ext = "") {
    call("searchInChat", {Value(text), Value(count), Value(type), Value(ext)});
  }

  Team::TeamChat* chat = nullptr;
  uie::AssetHolder<OM::ChatGallery> gallery;
};

TEST_F(ChatGalleryTest, AGalleryThatNeverSearchedIsEmpty) {
  const uie::Passport* p = uie::assetPassport(gallery.get());
  EXPECT_EQ(uie::atomName(p->name), "ChatGallery");
  EXPECT_EQ(p->methods.size(), 8u);
  EXPECT_EQ(get("messageCount").intReading(), 0);
  EXPECT_EQ(uie::toJson(get("mayHaveRecords")), "false");
  EXPECT_TRUE(call("messageAt", {Value(0)}).isUndefined());
  EXPECT_EQ(uie::toJson(call("fetchRecords", {Value(20)})), "false");
  EXPECT_TRUE(call("messageBy", {Value(Team::idToString(stamp(100)))}).isUndefined());
  EXPECT_TRUE(call("indexOfRecordByKey", {Value("1")}).isUndefined());
}

TEST_F(ChatGalleryTest, SearchesStartByContentTypeAndOnlyFilesAndLinksWithoutAText) {
  struct Row {
    const char* text;
    const char* type;
    const char* ext;
    int32_t kind;      // the gallery's kind afterwards
    bool started;      // the chat has a search of that kind
  };
  const Row rows[] = {
      {"", "file", "pdf|doc", 2, true},  {"", "url", "", 3, true},      {"", "message", "", 1, false},
      {"", "any", "", 0, false},         {"report", "message", "", 1, true}, {"report", "pictures", "", 0, true},
  };
  for (const Row& r : rows) {
    search(r.text, 20, r.type, r.ext);
    EXPECT_EQ(gallery->searchKind(), r.kind) << r.type;
    Team::TeamChatSearchRequest* request = chat->searchOf(r.kind);
    ASSERT_EQ(request != nullptr, r.started) << r.text << " " << r.type;
    if (!request) continue;
    EXPECT_EQ(request->query(), r.text);
    EXPECT_EQ(request->filter(), r.ext);
    EXPECT_EQ(request->pendingCount(), 20u);
  }
  // Each new search closed the one of the kind before it.
  EXPECT_EQ(chat->searchOf(2), nullptr);
  EXPECT_EQ(chat->searchOf(3), nullptr);
}

TEST_F(ChatGalleryTest, RecordsAreTheFoundMessagesNewestFirstWithoutDeletedOnes) {
  search("hello", 4, "any");
  Team::TeamChatSearchRequest* request = chat->searchOf(0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(uie::toJson(call("fetchRecords", {Value(10)})), "true") << "the first page is still out";
  answer(request, {{500, "five"}, {400, ""}, {300, "three"}, {200, "two"}});
  EXPECT_EQ(texts(), (Lines{"five", "three", "two"}));

  // Keys: the third record by its "id"; its "timestamp" is no id. By
  // timestamp the deleted message is found too.
  const Value third = call("messageAt", {Value(2)});
  EXPECT_EQ(call("indexOfRecordByKey", {Value(third.get("id")->toUtf8())}).intReading(), 2);
  EXPECT_TRUE(call("indexOfRecordByKey", {Value(third.get("timestamp")->toUtf8())}).isUndefined());
  EXPECT_EQ(call("messageBy", {Value(third.get("timestamp")->toUtf8())}).get("text")->toUtf8(), "two");
  EXPECT_EQ(chat_model_helpers::keyOf(call("messageBy", {Value(Team::idToString(stamp(400)))}), "timestamp"),
            "\"" + Team::idToString(stamp(400)) + "\"");
  EXPECT_TRUE(call("messageBy", {Value(Team::idToString(stamp(401)))}).isUndefined());
  EXPECT_TRUE(call("messageAt", {Value(3)}).isUndefined());
  EXPECT_TRUE(call("messageAt", {Value(-1)}).isUndefined());

  // A full page may have more: the next one is asked once.
  EXPECT_EQ(uie::toJson(get("mayHaveRecords")), "true");
  EXPECT_EQ(uie::toJson(call("fetchRecords", {Value(10)})), "true");
  EXPECT_EQ(request->pendingCount(), 10u);
  EXPECT_EQ(uie::toJson(call("fetchRecords", {Value(30)})), "true");
  EXPECT_EQ(request->pendingCount(), 10u) << "not asked again while a page is out";
  answer(request, {{150, "older"}});
  EXPECT_EQ(texts(), (Lines{"five", "three", "two", "older"})) << "the oldest changed: listed again";
  EXPECT_EQ(uie::toJson(get("mayHaveRecords")), "false") << "a short page ends the search";
  EXPECT_EQ(uie::toJson(call("fetchRecords", {Value(10)})), "false");
}

TEST_F(ChatGalleryTest, ClosingEmptiesTheGalleryAndReopeningSelectsTheSearch) {
  search("", 10, "url");
  answer(chat->searchOf(3), {{800, "http://a.example"}, {700, "http://b.example"}});
  chat->search("any", 10, 0, "", false);  // another pane's search
  answer(chat->searchOf(0), {{900, "from any"}});
  EXPECT_EQ(texts(), (Lines{"http://a.example", "http://b.example"}));

  call("openSearchHistory", {Value("url"), Value(Team::idToString(stamp(700)))});
  EXPECT_EQ(chat->currentSearchKind(), 3);
  EXPECT_EQ(chat->searchOf(3)->current()->ts.value, stamp(700));
  EXPECT_EQ(gallery->searchKind(), 3) << "reopening keeps the gallery's kind";

  call("searchClose", {Value("url")});
  EXPECT_EQ(chat->searchOf(3), nullptr);
  EXPECT_EQ(gallery->searchKind(), 0);
  EXPECT_EQ(texts(), Lines{"from any"}) << "the chat's any search shows now";

  call("searchClose", {Value("whatever")});
  EXPECT_EQ(chat->searchOf(0), nullptr) << "an unknown type closes every search";
  EXPECT_EQ(get("messageCount").intReading(), 0);
  EXPECT_TRUE(call("messageAt", {Value(0)}).isUndefined());
}

}  // namespace team_client_test
