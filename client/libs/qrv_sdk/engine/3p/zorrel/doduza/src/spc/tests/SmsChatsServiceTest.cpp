// SMS chats against the local phone service: chats made for the numbers the
// service names, shown in their North-American form, as written with a "+"
// or as a look-up gives them; messages in start-time order; a sent message
// confirmed by the service's echo; deletions; a history sync; recent chats
// asked for once.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PhoneServiceFixture.h"
#include "ServiceTestSupport.h"
#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "spc/AChatList.h"
#include "spc/AClient.h"
#include "spc/NetClient.h"

namespace {

class RecordingChats : public SPC::AChatList {
 public:
  explicit RecordingChats(SPC::NetClient* net) : AChatList(net) {}
  void onChatAdded(SPC::AChat* c) override { events.push_back("chat " + c->number() + " [" + c->displayNumber() + "]"); }
  void onChatRemoved(SPC::AChat* c) override { events.push_back("chat removed " + c->number()); }
  void onChatListEnd(uint32_t count) override { events.push_back("list end " + std::to_string(count)); }
  void onMessageAdded(SPC::AChat* c, SPC::AChat::Message* m) override {
    events.push_back("added " + c->number() + " " + m->sms.text);
  }
  void onMessageChanged(SPC::AChat* c, SPC::AChat::Message* m) override {
    events.push_back("changed " + c->number() + " " + m->sms.text + " status " + std::to_string(m->sms.status));
  }
  void onMessageRemoved(SPC::AChat* c, SPC::AChat::Message* m) override {
    events.push_back("removed " + c->number() + " " + m->sms.text);
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }
  std::vector<std::string> texts(const std::string& number) const {
    std::vector<std::string> out;
    if (SPC::AChat* c = findChat(number))
      for (auto* m = c->firstMessage(); m; m = m->next)
        out.push_back(m->sms.text);
    return out;
  }

  std::vector<std::string> events;
};

class SmsClient : public SPC::AClient {
 public:
  explicit SmsClient(ASIO::Processor& processor) : AClient(processor) {
    setLoadChatsWhenReady(true);
    createComponents();
  }
  ~SmsClient() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { m_ui.post(std::move(task)); }
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(40)) {
    return m_ui.pumpUntil(condition, limit);
  }
  RecordingChats& chats() { return *static_cast<RecordingChats*>(chatList()); }

 protected:
  SPC::AChatList* createChatList(SPC::NetClient* netClient) override { return new RecordingChats(netClient); }

 private:
  spc_test::TaskQueue m_ui;
};

class SmsChats : public spc_test::PhoneServiceTest {
 protected:
  void SetUp() override {
    PhoneServiceTest::SetUp();
    startService();
  }
  void TearDown() override {
    client.reset();
    PhoneServiceTest::TearDown();
  }
  std::string deliver(const std::string& remote, const std::string& text, uint32_t start) {
    rapidjson::Document doc;
    doc.Parse(admin("sms", R"({"action": "deliver", "remote": ")" + remote + R"(", "text": ")" + text +
                               R"(", "start": )" + std::to_string(start) + "}")
                  .c_str());
    return doc.IsObject() && doc.HasMember("id") ? doc["id"].GetString() : "";
  }
  // The session's commands of that tag, each with the attribute named.
  std::vector<std::string> sent(const std::string& tag, const char* attribute) {
    rapidjson::Document doc = state();
    std::vector<std::string> out;
    if (!doc.IsObject() || doc["sessions"].Empty()) return out;
    for (const auto& c : doc["sessions"][0]["commands"].GetArray())
      if (tag == c["tag"].GetString())
        out.push_back(c["attributes"].HasMember(attribute) ? c["attributes"][attribute].GetString() : "");
    return out;
  }
  SmsClient& connected() {
    client = std::make_unique<SmsClient>(processor);
    client->connect(demoSettings(service->phoneUrl(), "+1 (212) 555-0143"), true);
    EXPECT_TRUE(client->pumpUntil([&] {
      return !client->chats().events.empty() && client->chats().events.back() == "list end 0";
    }));
    return *client;
  }

  std::unique_ptr<SmsClient> client;
};

TEST_F(SmsChats, NumbersShowInTheirFormAndMessagesKeepStartTimeOrder) {
  qrv_test::ScopedCapture log;
  SmsClient& c = connected();
  RecordingChats& chats = c.chats();
  chats.take();
  // Asked once while it waits, refused once all are loaded.
  chats.loadRecent(50);
  EXPECT_TRUE(log->contains("SPC::AChatList::loadRecent ignore, request already sent or all chats loaded"));

  deliver("12125550100", "second", 2000);
  deliver("12125550100", "third", 2000);
  deliver("12125550100", "first", 1000);
  deliver("+44 20 7946 0000", "plus", 1500);
  deliver("442079460001", "looked up", 1500);
  ASSERT_TRUE(c.pumpUntil([&] { return chats.events.size() == 8; }));
  EXPECT_EQ(chats.take(), (std::vector<std::string>{
                              "chat 12125550100 [+1 212-555-0100]", "added 12125550100 second",
                              "added 12125550100 third", "added 12125550100 first", "chat 442079460000 [+44 20 7946 0000]",
                              "added 442079460000 plus", "chat 442079460001 [442079460001]",
                              "added 442079460001 looked up"}));
  EXPECT_EQ(chats.texts("12125550100"), (std::vector<std::string>{"first", "second", "third"}))
      << "equal start times keep their arrival order; an older one goes to the front";
  // The look-up goes out as the chat is made; the service may note it a moment later.
  const std::vector<std::string> lookedUp{"chat:442079460001"};
  c.pumpUntil([&] { return sent("number-lookup", "id") == lookedUp; });
  EXPECT_EQ(sent("number-lookup", "id"), lookedUp) << "only the number without a form of its own is looked up";
  EXPECT_EQ(sent("load-recent-chats", "limit"), std::vector<std::string>{"50"});
}

TEST_F(SmsChats, SentMessagesAreConfirmedDeletionsRemoveAndAHistorySyncKeepsWhatTheServiceHas) {
  SmsClient& c = connected();
  RecordingChats& chats = c.chats();
  const std::string first = deliver("12125550100", "hello", 1000);
  const std::string other = deliver("15550111", "only", 1000);
  const std::string kept = deliver("15550122", "five", 1000);
  ASSERT_TRUE(c.pumpUntil([&] { return chats.chatCount() == 3 && chats.texts("15550122").size() == 1; }));
  chats.take();

  // The echo names the number as the chat was written to; the digits match.
  SPC::AChat* chat = chats.findChat("1 (212) 555-0100");
  ASSERT_NE(chat, nullptr);
  SPC::AChat::Message* pending = chat->sendSMS("back");
  EXPECT_TRUE(pending->isPending());
  chats.take();
  ASSERT_TRUE(c.pumpUntil([&] { return !pending->isPending(); }));
  EXPECT_EQ(chats.take(), std::vector<std::string>{"changed 12125550100 back status 2"});
  EXPECT_EQ(chats.texts("12125550100"), (std::vector<std::string>{"hello", "back"}));
  EXPECT_EQ(sent("send-sms", "remote"), std::vector<std::string>{"+1 212-555-0100"});

  // Status 5 empties a chat and keeps it; status 6 of its last message removes it.
  admin("sms", R"({"action": "status", "id": ")" + first + R"(", "status": 6})");
  admin("sms", R"({"action": "status", "id": ")" + kept + R"(", "status": 5})");
  admin("sms", R"({"action": "status", "id": ")" + other + R"(", "status": 6})");
  ASSERT_TRUE(c.pumpUntil([&] { return chats.chatCount() == 2; }));
  EXPECT_EQ(chats.take(), (std::vector<std::string>{"removed 12125550100 hello", "removed 15550122 five",
                                                    "removed 15550111 only", "chat removed 15550111"}));
  ASSERT_NE(chats.findChat("15550122"), nullptr);
  EXPECT_EQ(chats.findChat("15550122")->firstMessage(), nullptr);

  // A sync: what the service sends again stays, the rest goes; a message the
  // service never had is removed only by the sync's end.
  SPP::SMSMessage local;
  local.id = "gone-1";
  local.remote = "12125550100";
  local.text = "never stored";
  local.direction = 1;
  local.status = 3;
  local.startTime = 500;
  chats.onSMS(local);
  chats.startHistorySync();
  chat->requestHistory();
  ASSERT_TRUE(c.pumpUntil([&] { return !chat->historyRequested(); }));
  EXPECT_EQ(chats.texts("12125550100"), std::vector<std::string>{"back"});
  EXPECT_EQ(sent("load-chat-history", "remote"), std::vector<std::string>{"12125550100"});
}

}  // namespace
