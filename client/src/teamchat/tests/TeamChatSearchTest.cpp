// Searches inside one chat, driven through the chat library's request and
// window entries: empty queries by kind, batches and the current message,
// selection, result windows reported after their second load, failures,
// the search copies of changed messages, and the team chat's message class.
#include <gtest/gtest.h>

#include "TeamClientFixture.h"
#include "teamchat/TeamChatSearch.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/MessageInfo.h"

namespace team_client_test {

struct SearchObserver : Team::TeamClientListener {
  void onSearchResult(Team::TeamChat*, UCC::UI::AMessage* m, Team::SearchKind kind) override {
    log.push_back("result " + std::to_string(m->ts.value) + " k" + std::to_string(kind));
  }
  void onSearchChanged(Team::TeamChat*, uint32_t total, Team::SearchKind kind) override {
    log.push_back("changed " + std::to_string(total) + " k" + std::to_string(kind));
  }
  void onSearchFailed(Team::TeamChat*, int32_t code, const std::string& text, Team::SearchKind kind) override {
    log.push_back("failed " + std::to_string(code) + " " + text + " k" + std::to_string(kind));
  }
  void onSearchResults(Team::TeamChat*, uint32_t index, uint64_t ts, int32_t count, Team::SearchKind kind) override {
    log.push_back("results " + std::to_string(index) + " " + std::to_string(ts) + " " + std::to_string(count) +
                  " k" + std::to_string(kind));
  }
  Lines take() { return std::exchange(log, {}); }
  Lines log;
};

class TeamChatSearchTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    client->addObserver(&observer);
    chat = addChat(5, 2, "Team", 10);
    ASSERT_NE(chat, nullptr);
  }
  void TearDown() override {
    client->removeObserver(&observer);
    TeamClientTest::TearDown();
  }
  static UCC::UI::MessageInfo message(uint64_t ts, const std::string& text = "hello") {
    UCC::UI::MessageInfo info;
    info.ts = UCC::MessageTS(ts);
    info.text = text;
    return info;
  }
  // A batch of found messages with these stamps.
  static void batch(Team::TeamChatSearchRequest* request, const std::vector<uint64_t>& stamps) {
    for (uint64_t ts : stamps) request->onFoundMessage(message(ts));
    request->onBatchDone(static_cast<uint32_t>(stamps.size()));
  }
  // One direction of a window completes with these messages.
  static void load(UCC::UI::ASearchResult* window, bool backward, const std::vector<uint64_t>& stamps) {
    for (uint64_t ts : stamps) window->onMessage(message(ts));
    UCC::ProgressStatus status;
    status.state = UCC::ProgressStatus::Done;
    window->onLoadStatus(backward, status);
  }

  SearchObserver observer;
  Team::TeamChat* chat = nullptr;
};

TEST_F(TeamChatSearchTest, EmptyQueriesByKind) {
  struct Case {
    Team::SearchKind kind;
    bool listWithoutQuery;
    bool requestStarted;
  };
  for (const Case& c : {Case{1, false, false}, Case{0, false, false}, Case{2, true, true}, Case{3, true, true}}) {
    SCOPED_TRACE(c.kind);
    chat->search("old", 20, c.kind, "", false);
    ASSERT_NE(chat->searchOf(c.kind), nullptr);
    observer.take();
    chat->search("", 20, c.kind, "", c.listWithoutQuery);
    const std::string k = " k" + std::to_string(c.kind);
    if (c.requestStarted) {
      // The old one reports an empty result; a new one lists without text.
      EXPECT_EQ(observer.take(), (Lines{"results 0 0 0" + k}));
      ASSERT_NE(chat->searchOf(c.kind), nullptr);
      EXPECT_EQ(chat->searchOf(c.kind)->query(), "");
      EXPECT_EQ(chat->searchOf(c.kind)->pending(), 1u);
    } else {
      EXPECT_EQ(observer.take(), (Lines{"results 0 0 0" + k, "changed 0" + k}));
      EXPECT_EQ(chat->searchOf(c.kind), nullptr);
    }
  }
}

TEST_F(TeamChatSearchTest, BatchesSetTheCurrentMessageOnceAndGrowTheTotal) {
  chat->search("hello", 50, 1, "from:me", false);
  Team::TeamChatSearchRequest* request = chat->searchOf(1);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->kind(), 1);
  EXPECT_EQ(request->filter(), "from:me");

  batch(request, {});  // nothing found: total 0, no current message
  EXPECT_EQ(observer.take(), (Lines{"changed 0 k1"}));
  EXPECT_EQ(request->current(), nullptr);
  EXPECT_EQ(request->position, 0);

  batch(request, {300, 200});
  EXPECT_EQ(observer.take(), (Lines{"result 300 k1", "result 200 k1", "changed 2 k1"}));
  ASSERT_NE(request->current(), nullptr);
  EXPECT_EQ(request->current()->ts.value, 300u);
  EXPECT_EQ(request->position, 1);
  EXPECT_NE(dynamic_cast<Team::TeamChatMessage*>(request->current()), nullptr);

  batch(request, {100});  // later batches only grow the total
  EXPECT_EQ(observer.take(), (Lines{"result 100 k1"}));
  EXPECT_EQ(request->total(), 3u);
  EXPECT_EQ(request->current()->ts.value, 300u);
  EXPECT_EQ(chat->findMessage(200), request->found(1));
  EXPECT_EQ(chat->findMessage(999), nullptr);

  request->onFailed(7, "busy");
  EXPECT_EQ(observer.take(), (Lines{"failed 7 busy k1"}));
  EXPECT_EQ(chat->searchOf(1), request);  // stays until stopped
}

TEST_F(TeamChatSearchTest, SelectionLoadsAWindowReportedAfterItsSecondLoad) {
  chat->search("hello", 50, 0, "", false);
  Team::TeamChatSearchRequest* request = chat->searchOf(0);
  ASSERT_NE(request, nullptr);

  // Selecting before any result: waits, then shows the first batch's first.
  chat->selectResult(0, 0);
  EXPECT_TRUE(request->selectPending());
  batch(request, {300, 200});
  EXPECT_FALSE(request->selectPending());
  auto* window = request->currentResult();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->older().pending, 100u);
  EXPECT_EQ(window->newer().pending, 100u);
  observer.take();

  // A stamp that was not found changes only the current kind.
  chat->selectResult(0, 12345);
  EXPECT_EQ(chat->currentSearchKind(), 0);
  EXPECT_EQ(request->current()->ts.value, 300u);

  load(window, true, {250, 240});
  EXPECT_TRUE(observer.take().empty());  // first load: not yet
  load(window, false, {310});
  // Second load: index of the found message among 240, 250, 300, 310.
  EXPECT_EQ(observer.take(), (Lines{"results 2 300 4 k0"}));
  EXPECT_EQ(chat->firstShownMessage()->ts.value, 240u);
  EXPECT_EQ(chat->lastShownMessage()->ts.value, 310u);

  // Another found message: position counts from 0; its window loaded in one
  // direction only is reported when shown again.
  chat->selectResult(0, 200);
  EXPECT_EQ(request->position, 1);
  auto* second = request->currentResult();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, window);
  load(second, true, {150});
  EXPECT_TRUE(observer.take().empty());
  chat->selectResult(0, 0);
  EXPECT_EQ(observer.take(), (Lines{"results 1 200 2 k0"}));

  // A failed window load reports the search failure.
  ASSERT_TRUE(second->newer().pending);
  UCC::ProgressStatus failed;
  failed.state = UCC::ProgressStatus::Failed;
  failed.code = 9;
  failed.text = "gone";
  second->onLoadStatus(false, failed);
  EXPECT_EQ(observer.take(), (Lines{"failed 9 gone k0"}));

  // Stopped: the history shows again, and windows that outlive the
  // request reach nothing.
  RefObj::Ptr keep(second);
  chat->stopSearch(0, false);
  EXPECT_EQ(chat->currentSearchKind(), -1);
  EXPECT_EQ(chat->searchOf(0), nullptr);
  load(second, false, {210});
  EXPECT_TRUE(observer.take().empty());
}

TEST_F(TeamChatSearchTest, ChangedMessagesReachTheSearchCopiesAndEmptiedOnesAreDeleted) {
  chat->search("hello", 50, 1, "", false);
  chat->search("hello", 50, 2, "", false);
  batch(chat->searchOf(1), {300});
  batch(chat->searchOf(2), {300});
  RefObj::Ptr changed = RefObj::Ptr::adopt(Team::TeamChatMessage::fromInfo(message(300, "hello again")));
  chat->onMessageChanged(changed.as<UCC::UI::AMessage>(), false);
  for (Team::SearchKind kind : {1, 2}) {
    auto* copy = dynamic_cast<Team::TeamChatMessage*>(chat->searchOf(kind)->found(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text, "hello again");
    EXPECT_FALSE(copy->deleted);
  }
  RefObj::Ptr emptied = RefObj::Ptr::adopt(Team::TeamChatMessage::fromInfo(message(300, "")));
  chat->onMessageChanged(emptied.as<UCC::UI::AMessage>(), false);
  auto* copy = dynamic_cast<Team::TeamChatMessage*>(chat->searchOf(1)->found(0));
  EXPECT_TRUE(copy->deleted);
  // A copy keeps the flag.
  RefObj::Ptr cloned = RefObj::Ptr::adopt(copy->clone());
  ASSERT_NE(cloned.as<Team::TeamChatMessage>(), nullptr);
  EXPECT_TRUE(cloned.as<Team::TeamChatMessage>()->deleted);
  // The chat makes its history messages of the team chat's class.
  RefObj::Ptr made = RefObj::Ptr::adopt(chat->createMessage(message(1)));
  EXPECT_NE(made.as<Team::TeamChatMessage>(), nullptr);
}

TEST_F(TeamChatSearchTest, ClosedSearchesLeaveTheClientAndDropWhatArrives) {
  chat->search("a", 10, 3, "", false);
  RefObj::Ptr request(chat->searchOf(3));
  auto* r = request.as<Team::TeamChatSearchRequest>();
  chat->search("b", 10, 3, "", false);  // replaces it: the old one closed
  EXPECT_TRUE(r->closed());
  observer.take();
  batch(r, {5});
  EXPECT_TRUE(observer.take().empty());
  EXPECT_EQ(r->foundCount(), 0u);
}

}  // namespace team_client_test
