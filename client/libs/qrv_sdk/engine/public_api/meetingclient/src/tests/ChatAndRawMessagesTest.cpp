#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/ChatController.h"
#include "meetingclient/src/RawRTMessagesController.h"

namespace chat_and_raw_messages_test {

using tb::ChatController;

class ChatRecorder : public tb::IChatNotificationsDelegate {
 public:
  void onChatMessageReceived(const tb::types::SessionId& s, unsigned kind, const std::string& text) override {
    events.push_back("received(" + std::to_string(s.value) + "," + std::to_string(kind) + "," + text + ")");
  }
  void onChatIdReceived(const std::string& id) override { events.push_back("chatId(" + id + ")"); }
  void onChatMessageSent(unsigned id) override { events.push_back("sent(" + std::to_string(id) + ")"); }
  void onChatMessageFailed(unsigned id, unsigned code) override {
    events.push_back("failed(" + std::to_string(id) + "," + std::to_string(code) + ")");
  }
  std::vector<std::string> events;
};

class RawRecorder : public tb::IRawRTMessageNotificationsDelegate {
 public:
  void onRawRTMessage(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

TEST(ChatEncodingTest, Base64AndRoleLists) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
               {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& c : cases) EXPECT_EQ(ChatController::base64Encode(c.in), c.out) << c.in;
  EXPECT_EQ(ChatController::roleList(5), "Moderator,Listener");
  EXPECT_EQ(ChatController::roleList(7), "Moderator,Speaker,Listener");
  EXPECT_EQ(ChatController::roleList(2 | 8), "Speaker");  // bits above 2 name nothing
  EXPECT_EQ(ChatController::roleList(0), "");
}

class ChatTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] {
      client->setChatNotificationsDelegate(&chat);
      client->setRawRTMessageNotificationsDelegate(&raw);
    });
    sip.clear();
  }
  ChatRecorder chat;
  RawRecorder raw;
};

TEST_F(ChatTest, TheThreeFormsGoOutAndEmptyOrAddressLessSendsAreRefused) {
  onLoop([&] {
    auto c = client->getChatController();
    c->sendPrivateMessage(tb::types::SessionId{42}, "abc", 7);
    c->sendBroadcastMessage(5, "abc", 8);
    c->sendRoomMessage(-1, "abc", 9);
    // Refused: nothing sent, nothing reported.
    c->sendPrivateMessage(tb::types::SessionId{0}, "abc", 10);
    c->sendPrivateMessage(tb::types::SessionId{42}, "", 11);
    c->sendBroadcastMessage(0, "abc", 12);
    c->sendBroadcastMessage(1, "", 13);
    c->sendRoomMessage(3, "", 14);
  });
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"CHAT-SEND 7 42 YWJj", "CHAT-SEND 8 Moderator,Listener YWJj",
                                                   "CHAT-SEND 9 SC:-1 YWJj"}));
  rt("RESPONSE 7 0\nRESPONSE 8 3 busy\nRESPONSE 7 0");
  onLoop([&] { client->releaseControllers(); });  // 9 is abandoned
  EXPECT_EQ(chat.events, (std::vector<std::string>{"sent(7)", "failed(8,3)", "failed(9,255)"}));
}

TEST_F(ChatTest, ReceivedChatIdReachesTheDelegateAndRawTextsComeWholeBeforeParsing) {
  onLoop([&] {
    client->getChatController()->onChatMessage(tb::types::SessionId{5}, 1, "hi");
    client->getChatController()->onChatId("room-1");
  });
  EXPECT_EQ(chat.events, (std::vector<std::string>{"received(5,1,hi)", "chatId(room-1)"}));

  qrv_test::ScopedCapture log;
  rt("NOTIFY-CHAT-ID room-1\r\nNOTIFY-UNKNOWN x");
  // As received: the session's RT filter ends every kept line with LF.
  ASSERT_EQ(raw.texts, (std::vector<std::string>{"NOTIFY-CHAT-ID room-1\nNOTIFY-UNKNOWN x\n"}));
  // The notifications controller parsed it after the raw delegate had it.
  EXPECT_TRUE(log->contains("Handler for notification 'NOTIFY-UNKNOWN' isn't found, ignoring"));

  onLoop([&] {
    auto r = client->getRawRTMessagesController();
    r->sendMessage("");
    r->sendMessage("NOTE 5 as is");
    r->sendMessage("PING");
  });
  auto sent = sentLines();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], "NOTE 5 as is");
  // A single word is no RT request: the VoIP channel, which owns the wire,
  // either passes it or drops it with its own line.
  EXPECT_TRUE((sent.size() == 2 && sent[1] == "PING") || log->contains("Skipping malformed RT request: PING"));

  // Without a delegate the text is dropped.
  onLoop([&] { client->setRawRTMessageNotificationsDelegate(nullptr); });
  rt("NOTIFY-X 1");
  EXPECT_EQ(raw.texts.size(), 1u);
}

}  // namespace chat_and_raw_messages_test
