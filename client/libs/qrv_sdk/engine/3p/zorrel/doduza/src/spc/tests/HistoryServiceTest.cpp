// The history against the local phone service: the three loads after
// registering, the echoes of deletions and marks to every session of the
// account, items lost between loads, a raised mtime and a replaced session.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>

#include "HistoryTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "PhoneServiceFixture.h"
#include "ServiceTestSupport.h"
#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "spc/AClient.h"

namespace {

using spc_test::EventHistory;

// A client whose UI thread is the test's, with an event-recording history.
class HistoryClient : public SPC::AClient {
 public:
  // Calling createComponents() from this body, not from the base constructor, means that virtual
  // calls made during it reach the overrides below, and that m_ui already exists.
  explicit HistoryClient(ASIO::Processor& processor) : AClient(processor) { createComponents(); }
  // Shutting down here, while m_ui and the overrides are still alive, matters because both are
  // gone by the time the base destructor runs.
  ~HistoryClient() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { m_ui.post(std::move(task)); }
  // Posted tasks wait in m_ui and run on the test's own thread, so a condition can read the
  // client's lists without a lock.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(40)) {
    return m_ui.pumpUntil(condition, limit);
  }
  void onSessionReady(const std::string& text) override { readies.push_back(text); }
  // The cast is unchecked and holds because createHistory() below makes an EventHistory.
  EventHistory& events() { return *static_cast<EventHistory*>(history()); }
  // The three lists finish separately, so a test that waited for one could still see events of the
  // others arrive later.
  bool loaded() {
    return events().historyComplete() && events().voiceMailsComplete() && events().recordingsComplete();
  }

  std::vector<std::string> readies;

 protected:
  SPC::AHistory* createHistory(SPC::NetClient* netClient) override { return new EventHistory(netClient); }

 private:
  spc_test::TaskQueue m_ui;
};

class PhoneHistory : public spc_test::PhoneServiceTest {
 protected:
  void SetUp() override {
    PhoneServiceTest::SetUp();
    startService();
  }
  // The clients go before the base fixture is torn down, because they hold a reference to its
  // processor and talk to its service.
  void TearDown() override {
    clients.clear();
    PhoneServiceTest::TearDown();
  }

  // The tags and limits of the load commands of the session at `index`.
  std::vector<std::string> loads(size_t index) {
    // This reads the service's own record of what it received, not the client's. An unknown
    // session gives an empty list, and a load without a limit gives its tag with a trailing space.
    rapidjson::Document doc = state();
    std::vector<std::string> out;
    if (!doc.IsObject() || doc["sessions"].Size() <= index) return out;
    for (const auto& c : doc["sessions"][static_cast<rapidjson::SizeType>(index)]["commands"].GetArray()) {
      const std::string tag = c["tag"].GetString();
      if (tag.find("-load") == std::string::npos) continue;
      out.push_back(tag + " " + (c["attributes"].HasMember("limit") ? c["attributes"]["limit"].GetString() : ""));
    }
    return out;
  }
  HistoryClient& loadedClient() {
    // Holding clients by pointer keeps the returned reference valid when a second call makes the
    // vector grow.
    clients.push_back(std::make_unique<HistoryClient>(processor));
    HistoryClient& c = *clients.back();
    c.connect(demoSettings(service->phoneUrl(), "+1 (212) 555-0143"), true);
    // A fatal ASSERT needs a function that returns void, so a load that times out is recorded here
    // and the test carries on.
    EXPECT_TRUE(c.pumpUntil([&] { return c.loaded(); }));
    return c;
  }

  std::vector<std::unique_ptr<HistoryClient>> clients;
};

TEST_F(PhoneHistory, RegisteringLoadsTheThreeListsNewestFirst) {
  HistoryClient& c = loadedClient();
  EXPECT_EQ(loads(0), (std::vector<std::string>{"vmail-load 50", "rec-load 50", "history-load 50"}));
  EventHistory& h = c.events();
  EXPECT_EQ(h.ids(), (std::vector<uint64_t>{9001, 9002, 9003, 9004, 9005}));
  const auto& first = h.items().front()->record();
  EXPECT_TRUE(first.isNew);
  EXPECT_EQ(first.direction, 1);
  EXPECT_EQ(first.status, 3);
  EXPECT_EQ(h.items().back()->record().startTime, 1628672399u);
  ASSERT_EQ(h.voiceMails().size(), 1u);
  EXPECT_EQ(h.voiceMails().front()->record().id, "vm-1");
  EXPECT_FALSE(h.voiceMails().front()->record().transcriptURL.empty());
  ASSERT_EQ(h.recordings().size(), 1u);
  const std::string media = h.recordings().front()->getMediaURL();
  EXPECT_EQ(media.substr(media.size() - 4), ".mp3");
  EXPECT_EQ(h.recordings().front()->record().url + ".mp3", media);
  // After the load the cursor stands at the mtime of the oldest listed call.
  EXPECT_EQ(h.cursor(), h.items().back()->record().mtime);
}

TEST_F(PhoneHistory, DeletionsAndMarksComeBackToEverySessionOfTheAccount) {
  HistoryClient& a = loadedClient();
  HistoryClient& b = loadedClient();
  // Emptying both logs drops the load's events, so the comparisons below see just the deletion.
  a.events().take();
  b.events().take();
  a.events().requestDeleteCall(9002);
  for (HistoryClient* c : {&a, &b}) {
    ASSERT_TRUE(c->pumpUntil([&] { return c->events().items().size() == 4; }));
    // Call 9002 was second in the list, hence @1. The session that asked reports one removal, the
    // same as the one that did not.
    EXPECT_EQ(c->events().take(), (std::vector<std::string>{"remove 9002 @1"}));
  }
  a.events().markVMAll();
  ASSERT_TRUE(a.pumpUntil([&] { return !a.events().voiceMails().front()->record().isNew; }));
  EXPECT_EQ(a.events().take(), (std::vector<std::string>{"vm change vm-1 @0"}));
  a.events().requestDeleteRecording("rec-1");
  a.events().deleteAllCalls();
  for (HistoryClient* c : {&a, &b}) {
    // Two separate requests are under way, so the wait covers both lists at once.
    ASSERT_TRUE(c->pumpUntil([&] { return c->events().items().empty() && c->events().recordings().empty(); }));
  }
}

TEST_F(PhoneHistory, LostItemsGoAtTheNextLoadAndARaisedMtimeMovesAnItem) {
  qrv_test::ScopedCapture log;
  HistoryClient& c = loadedClient();
  EventHistory& h = c.events();
  h.take();
  // Taking 9003 away at the service produces no event, as the first take() below shows; raising
  // 9005 does.
  admin("lists", R"({"action": "remove", "kind": "call", "id": "9003"})");
  admin("lists", R"({"action": "raise", "id": 9005})");
  ASSERT_TRUE(c.pumpUntil([&] { return h.ids().front() == 9005; }));
  EXPECT_EQ(h.take(), (std::vector<std::string>{"remove 9005 @4", "add 9005 @0 complete"}));
  // The load brings back four calls. 9003 is not among them, so the list end removes it from index
  // 3, behind 9005, 9001 and 9002, and then reports "end 4".
  h.loadCalls(50);
  ASSERT_TRUE(c.pumpUntil([&] { return h.requestedLimit() == 0; }));
  EXPECT_EQ(h.ids(), (std::vector<uint64_t>{9005, 9001, 9002, 9004}));
  EXPECT_TRUE(log->contains("Remove History Item 9003 as lost"));
  EXPECT_EQ(h.take(), (std::vector<std::string>{"remove 9003 @3", "end 4"}));
}

TEST_F(PhoneHistory, ANewSessionLoadsAgainAndKeepsWhatIsStillThere) {
  HistoryClient& c = loadedClient();
  c.events().take();
  admin("lists", R"({"action": "add", "kind": "call", "item": {"id": 4242, "remote": "15550188"}})");
  ASSERT_TRUE(c.pumpUntil([&] { return c.events().ids().front() == 4242; }));
  // The refusal has to be in place before the connection drops, or the client could resume its old
  // session and no second ready would come.
  admin("refuse_resume");
  admin("drop");
  ASSERT_TRUE(c.pumpUntil([&] { return c.readies.size() == 2 && c.events().requestedLimit() == 0; }));
  // The replaced session keeps index 0 in the service's state, so the new one is at 1.
  EXPECT_EQ(loads(1), (std::vector<std::string>{"vmail-load 50", "rec-load 50", "history-load 50"}));
  EXPECT_EQ(c.events().ids(), (std::vector<uint64_t>{4242, 9001, 9002, 9003, 9004, 9005}));
}

}  // namespace
