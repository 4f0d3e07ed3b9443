// The phone client's fan-out of the library's events, its history adapter,
// and the phone lists filled from the local phone service.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>

#include "PhoneServiceFixture.h"
#include "ServiceTestSupport.h"
#include "StoresTestSupport.h"
#include "UiQueue.h"
#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "phone/PhoneClient.h"
#include "phone/resources/Resources.h"

namespace phone_client_test {

using phone_test::UiQueue;

using Lines = std::vector<std::string>;

// What one listener hears, a line per event.
struct Listener : Phone::PhoneNotificationsListener {
  // The call itself is not read, which lets a test report a finished call with a null pointer. The
  // brackets make an empty reason visible as "finished []".
  void onCallFinished(SPC::ACall*, const std::string& reason) override { lines.push_back("finished [" + reason + "]"); }
  void onError(int type, int code, const std::string& message) override {
    lines.push_back("error " + std::to_string(type) + " " + std::to_string(code) + " " + message);
  }
  // The word "new" is written only when the flag is set, so a line such as "call 7 @0" also
  // asserts that the item was reported as old.
  void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) override {
    lines.push_back("call " + std::to_string(item->id) + " @" + std::to_string(index) + (isNew ? " new" : ""));
  }
  void onRecordingAdded(const SPP::Recording* rec, unsigned index, bool) override {
    lines.push_back("rec " + rec->url + " @" + std::to_string(index));
  }
  void onVoiceMailChanged(const SPP::VoiceMail* vm, unsigned) override { lines.push_back("vm changed " + vm->id); }
  void onNumberLookup(const std::string& a, const std::string& b, const std::string& c) override {
    lines.push_back("lookup " + a + " " + b + " " + c);
  }
  Lines lines;
};

// The using-declarations make these members callable from a test, so events can be raised directly
// without a service behind the client.
class TestClient : public Phone::PhoneClient {
 public:
  using PhoneClient::createHistory;
  using PhoneClient::onCallFinished;
  using PhoneClient::onError;
  using PhoneClient::onNumberLookup;
  using PhoneClient::PhoneClient;
};

TEST(PhoneClient, EveryListenerHearsEveryEventOnceAndTheHistoryForwardsRecords) {
  ASIO::Processor worker{"PHONE"};
  TestClient client(worker);
  client.onError(1, 2, "no listener");  // nothing to hear it
  Listener a, b;
  client.addObserver(&a);
  client.addObserver(&b);
  client.onCallFinished(nullptr, "");
  client.onError(4, 404, "Session not found");
  client.onNumberLookup("1555", "1555", "allow");
  // The history comes into being here; the three events above reach the listeners without it.
  client.createComponents();
  Phone::History* history = client.history;
  ASSERT_NE(history, nullptr);
  // The library says complete; the record says old: the listeners hear old.
  SPP::HistoryItem record;
  record.id = 7;
  record.mtime = 10;
  history->onHistoryItem(record);
  SPP::Recording rec;
  rec.id = "r";
  rec.url = "http://h/phone/media/r";
  history->onRecording(rec);
  // The history keeps the URL as the service gave it, while the listeners below are told the same
  // URL with ".mp3" added. Code that compares the two has to allow for the suffix.
  EXPECT_EQ(history->recordings().front()->record().url, "http://h/phone/media/r");
  for (Listener* l : {&a, &b}) {
    EXPECT_EQ(l->lines, (Lines{"finished []", "error 4 404 Session not found", "lookup 1555 1555 allow", "call 7 @0",
                               "rec http://h/phone/media/r.mp3 @0"}));
  }
  // A second history: the first forwards nothing any more.
  SPC::AHistory* second = client.createHistory(nullptr);
  // Making another history cuts the first one's link to the client, and that is what silences it:
  // the record with id 8 below adds no sixth line.
  EXPECT_EQ(history->client, nullptr);
  history->onHistoryItem([] {
    SPP::HistoryItem r;
    r.id = 8;
    return r;
  }());
  EXPECT_EQ(a.lines.size(), 5u);
  second->release();
  client.history = nullptr;
}

// The client and its lists against the local phone service.
class PhoneLists : public spc_test::PhoneServiceTest {
 protected:
  // The base class has to be set up before the service is started, and connected() then asks that
  // service for its URL.
  void SetUp() override {
    PhoneServiceTest::SetUp();
    startService();
  }
  // The lists and both clients go before the base class is torn down, so none of them outlives
  // what the base set up for the test.
  void TearDown() override {
    resources.reset();
    other.reset();
    client.reset();
    PhoneServiceTest::TearDown();
  }
  // The order matters: the components exist before the lists are attached, and the lists are
  // attached before connecting, so they are in place when the first items arrive. Passing null
  // gives a client without lists.
  std::shared_ptr<Phone::PhoneClient> connected(Phone::Resources* lists) {
    auto c = std::make_shared<Phone::PhoneClient>(processor);
    c->createComponents();
    if (lists) lists->setPhoneClient(c);
    c->connect(demoSettings(service->phoneUrl(), "+1 (212) 555-0143"), true);
    // Calls, voice mails and recordings each complete on their own, so all three are awaited; a
    // test can then check sizes at once.
    EXPECT_TRUE(ui.pumpUntil([&] {
      return c->history && c->history->historyComplete() && c->history->voiceMailsComplete() &&
             c->history->recordingsComplete();
    }));
    return c;
  }
  // The store's lines spelt out as the calls they stand for, top first.
  std::vector<uint64_t> storeCalls() {
    std::vector<uint64_t> out;
    for (const auto& item : resources->callHistory()->items()) {
      auto& line = static_cast<Phone::CallHistoryItem&>(*item);
      // A line standing for one call has no callIds and names its call in callId. A merged line
      // lists its calls in callIds, so the result has one id per call and can be compared with
      // libraryCalls().
      if (line.callIds.empty()) {
        out.push_back(line.callId);
      } else {
        out.insert(out.end(), line.callIds.begin(), line.callIds.end());
      }
    }
    return out;
  }
  std::vector<uint64_t> libraryCalls() {
    std::vector<uint64_t> out;
    for (const SPC::AHistoryItem* i : client->history->items()) out.push_back(i->record().id);
    return out;
  }
  // The call ids of the newest session's CHI-DELETE commands.
  Lines deletes() {
    rapidjson::Document doc = state();
    Lines out;
    for (const auto& s : doc["sessions"].GetArray()) {
      for (const auto& c : s["commands"].GetArray()) {
        if (std::string(c["tag"].GetString()) == "chi-delete") out.push_back(c["attributes"]["callId"].GetString());
      }
    }
    return out;
  }

  UiQueue ui;
  std::unique_ptr<Phone::Resources> resources = std::make_unique<Phone::Resources>(processor);
  std::shared_ptr<Phone::PhoneClient> client, other;
};

TEST_F(PhoneLists, TheListsHoldTheServicesItemsAndFollowItsEchoes) {
  client = connected(resources.get());
  Listener heard;
  client->addObserver(&heard);
  auto& calls = *resources->callHistory();
  ASSERT_EQ(calls.size(), 4u);
  // This reference is used again after the deletion below, which works because the line stays in
  // the store and only shrinks. It must not be touched after deleteAll.
  auto& missed = static_cast<Phone::CallHistoryItem&>(*calls.itemAt(0));
  EXPECT_EQ(missed.totalCount(), 2);
  // Two calls share this line, so the four lines stand for five calls in the library.
  EXPECT_EQ(missed.callIds, (std::vector<uint64_t>{9001, 9002}));
  EXPECT_EQ(missed.startTime, 1700000500u);
  EXPECT_TRUE(missed.isNew);
  EXPECT_EQ(calls.itemAt(3)->startTime, 1628672399u);
  EXPECT_FALSE(calls.itemAt(3)->isNew);
  ASSERT_EQ(resources->recordings()->size(), 1u);
  const std::string url = resources->recordings()->itemAt(0)->url();
  EXPECT_EQ(url.substr(url.size() - 4), ".mp3");
  ASSERT_EQ(resources->voiceMails()->size(), 1u);
  EXPECT_EQ(resources->voiceMails()->itemAt(0)->transcript()->status, 1);

  // The second client has no lists and asks for nothing. Seeing the items vanish there shows that
  // the deletion went through the service and was not just a local change.
  other = connected(nullptr);
  // Attached after the first fill, so it records only what happens from here on.
  phone_test::StoreLog log(calls);
  client->history->requestDeleteCall(9001);
  ASSERT_TRUE(ui.pumpUntil([&] { return missed.totalCount() == 1 && other->history->items().size() == 4; }));
  // With 9001 gone the line is down to one call and takes 9002 as its callId, yet the change is
  // still logged under 9001.
  EXPECT_EQ(missed.callId, 9002u);
  EXPECT_EQ(log.take(), (Lines{"changed 9001"}));

  resources->voiceMails()->markAllOld();
  ASSERT_TRUE(ui.pumpUntil([&] { return !heard.lines.empty(); }));
  // The condition is never true, so this pumps for the full second and its result is ignored. A
  // repeated or stray event would arrive in that time and break the exact comparison below.
  ui.pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(heard.lines, (Lines{"vm changed vm-1"}));

  calls.deleteAll();
  ASSERT_TRUE(ui.pumpUntil([&] { return calls.size() == 0 && other->history->items().empty(); }));
}

// Each answer carries the number as asked, its digits and the verdict; the
// service's one unanswered number leaves no answer before the later ones.
TEST_F(PhoneLists, LookupsAnswerTheNumberItsDigitsAndTheVerdict) {
  client = connected(nullptr);
  Listener heard;
  client->addObserver(&heard);
  // Four numbers are asked and three answers expected: the first, 15550155, gets none. The others
  // come back in the order asked, with "+1 555 0166" reduced to 15550166.
  for (const char* number : {"15550155", "+1 555 0166", "+1 (555) 0177", "15550111"}) {
    SPP::LookupRequest lookup;
    lookup.request = number;
    lookup.status = "chat";
    client->lookupNumber(lookup);
  }
  ASSERT_TRUE(ui.pumpUntil([&] { return heard.lines.size() >= 3; })) << heard.lines.size();
  EXPECT_EQ(heard.lines, (Lines{"lookup +1 555 0166 15550166 deny:blocked",
                                "lookup +1 (555) 0177 15550177 deny:international", "lookup 15550111 15550111 allow"}));
}

TEST_F(PhoneLists, AThreeCallLineDeletesItsCallsInOrder) {
  client = connected(resources.get());
  // Same remote and same start time, so the three calls merge into one line. Their time,
  // 1700001000, is later than the 1700000500 of the line that led so far, which puts the new line
  // on top.
  for (int id : {501, 502, 503}) {
    admin("lists", R"({"action": "add", "kind": "call", "item": {"id": )" + std::to_string(id) +
                       R"(, "remote": "15550166", "startTime": 1700001000}})");
  }
  auto& calls = *resources->callHistory();
  // The size alone is not enough: it can reach five with the first call, while the line still
  // lacks the other two.
  ASSERT_TRUE(ui.pumpUntil([&] { return calls.size() == 5 && calls.itemAt(0)->totalCount() == 3; }));
  auto& line = static_cast<Phone::CallHistoryItem&>(*calls.itemAt(0));
  EXPECT_EQ(line.callIds, (std::vector<uint64_t>{501, 502, 503}));
  // The item finds the history through this shared context. The lambda captures the fixture, so it
  // is cleared straight after the deletion and cannot be called once the test is over.
  Phone::ItemContext::instance().history = [&]() -> SPC::AHistory* { return client->history; };
  line.deleteItem();
  Phone::ItemContext::instance().history = nullptr;
  ASSERT_TRUE(ui.pumpUntil([&] { return calls.size() == 4; }));
  EXPECT_EQ(deletes(), (Lines{"501", "502", "503"}));
}

TEST_F(PhoneLists, LinesKeepTheLibrarysOrderWhenANewSessionBringsNewerCalls) {
  client = connected(resources.get());
  // Refusing to resume must be set before the connection is dropped; otherwise the client could
  // pick up its old session and the test would not see a new one.
  admin("refuse_resume");
  admin("drop");
  // The id is also the end of the remote number, giving 1555060601 and 1555060602. The remotes
  // differ, so the two calls are not alike as those in the test above are.
  for (int id : {601, 602}) {
    admin("lists", R"({"action": "add", "kind": "call", "item": {"id": )" + std::to_string(id) +
                       R"(, "remote": "1555060)" + std::to_string(id) + R"(", "status": 4}})");
  }
  // Five calls from the start and two new ones make seven. The limit is awaited as well, so the
  // orders are compared only once no request is outstanding.
  ASSERT_TRUE(ui.pumpUntil([&] { return client->history->items().size() == 7 && client->history->requestedLimit() == 0; }));
  EXPECT_EQ(storeCalls(), libraryCalls());
  // The call added last leads; without this check, two lists that agreed on a wrong order would
  // pass.
  EXPECT_EQ(libraryCalls().front(), 602u);
}

}  // namespace phone_client_test
