#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "voip/vie/VoIPException.h"

namespace rt_notifications_controller_test {

using Tokens = std::vector<std::string>;
using tb::RTNotificationsController;

TEST(RTTokensTest, SplittingTable) {
  struct Case {
    const char* line;
    Tokens tokens;
  } cases[] = {
      {"CHAT-MSG 5 \"hello world\" 'x y'", {"CHAT-MSG", "5", "hello world", "x y"}},
      {"  A   B  ", {"A", "B"}},
      {"ab\"c d\"e", {"ab\"c d\"e"}},                     // quotes inside a token stay
      {"A \" B", {"A", "\" B"}},                           // an open section runs to the end
      {"A \"x\\\" y\" z", {"A", "x\\\" y", "z"}},          // an escaped quote does not close; the backslash stays
      {"A 'it\"s' \"\"", {"A", "it\"s", ""}},              // the other quote is ordinary; "" is an empty token
      {"T\tab c", {"T\tab", "c"}},                         // tabs are ordinary
      {"A 'x\" \"y'", {"A", "x\" \"y"}},
      {"\"", {"\""}},
      {"a\\ b", {"a\\", "b"}},                             // backslash outside quotes is ordinary
  };
  for (const auto& c : cases) EXPECT_EQ(RTNotificationsController::splitTokens(c.line), c.tokens) << c.line;

  EXPECT_EQ(RTNotificationsController::splitLines("NOTIFY-A 1\r\n\r\nNOTIFY-B 2\n"),
            (Tokens{"NOTIFY-A 1", "NOTIFY-B 2"}));
  EXPECT_EQ(RTNotificationsController::splitLines("\n\r\r\n"), Tokens{});
}

TEST(RTTokensTest, LogTextsMaskSecretsAndChatBodies) {
  struct Case {
    const char* name;
    const char* command;
    const char* logged;
  } commands[] = {
      {"PASSWORD", "PASSWORD 4 s3cret", "PASSWORD 4 ***"},
      {"PASSWORD", "PASSWORD 4", "PASSWORD 4"},
      {"SET-MODERATOR", "SET-MODERATOR 5 1234 x", "SET-MODERATOR 5 ***"},
      {"CHAT-SEND", "CHAT-SEND 7 42 YWJj", "CHAT-SEND 7 42 ***"},
      {"CHAT-SEND", "CHAT-SEND 7 SC:-1 YWJj", "CHAT-SEND 7 SC:-1 ***"},
      {"OPEN", "OPEN 8 https://h/x?pswd=abc&y=1 https://h/?pswd=def end",
       "OPEN 8 https://h/x?pswd=***&y=1 https://h/?pswd=*** end"},
      {"SET-TIMER", "SET-TIMER 17 a b", "SET-TIMER 17 a b"},
  };
  for (const auto& c : commands) EXPECT_EQ(RTNotificationsController::commandLogText(c.name, c.command), c.logged);

  EXPECT_EQ(RTNotificationsController::messageLogText({"CHAT-MSG", "5", "Broadcast", "aGk=", "x"}),
            "CHAT-MSG, 5, Broadcast, ***, x, ");
  EXPECT_EQ(RTNotificationsController::messageLogText({"NOTIFY-PIN", "123456"}), "NOTIFY-PIN, ***, ");
  EXPECT_EQ(RTNotificationsController::messageLogText({"NOTIFY-JOIN", "5"}), "NOTIFY-JOIN, 5, ");
  EXPECT_EQ(RTNotificationsController::messageLogText(
                {"NOTIFY-RP_CREATED", "http://h/r.g722?pswd=c2VjcmV0&id=9", "http://h/s?pswd=c2VjcmV0"}),
            "NOTIFY-RP_CREATED, http://h/r.g722?pswd=***&id=9, http://h/s?pswd=***, ");
}

// A handler that records its lines and throws on "BOOM".
class Recorder : public tb::NotificationHandler {
 public:
  Recorder() {
    for (const char* name : {"NOTIFY-A", "NOTIFY-B", "BOOM", "NOTIFY-VERSION"})
      addNotification(name, [this](const Tokens& t) {
        if (t[0] == "BOOM") throw std::runtime_error("bad line");
        lines.push_back(t);
      });
  }
  std::vector<Tokens> lines;
};

class RTControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    rtc = client->getRTNotificationsController();
    sip.clear();
  }
  void TearDown() override {
    rtc.reset();
    MeetingFixture::TearDown();
  }
  std::vector<std::string> sentLines() {
    std::vector<std::string> out;
    for (auto& n : sip.notices())
      if (n.kind() == gn::Notice::Message) out.push_back(n.get("msg"));
    return out;
  }
  RTNotificationsController::Completion record() {
    return [this](uint32_t id, tb::types::RTResponseCodes code, const std::string& text) {
      completions.push_back(std::to_string(id) + ":" + std::to_string(code) + ":" + text);
    };
  }

  std::shared_ptr<RTNotificationsController> rtc;
  std::vector<std::string> completions;
};

TEST_F(RTControllerTest, LinesAreDispatchedByNameAndABadLineIsDroppedAlone) {
  Recorder recorder;
  qrv_test::ScopedCapture log;
  onLoop([&] { rtc->registerHandler(recorder); });
  EXPECT_TRUE(log->contains("Duplicate handler for notification 'NOTIFY-VERSION', ignore"));
  rt("NOTIFY-A 1\r\n\r\nBOOM x\nNOTIFY-UNKNOWN q\nNOTIFY-B 2\n");
  EXPECT_EQ(recorder.lines, (std::vector<Tokens>{{"NOTIFY-A", "1"}, {"NOTIFY-B", "2"}}));
  EXPECT_TRUE(log->contains("RT_MESSAGE: NOTIFY-A, 1, "));
  EXPECT_TRUE(log->contains("Handler for notification 'NOTIFY-UNKNOWN' isn't found, ignoring"));
  bool flt = false;
  for (auto& e : log->entries())
    flt = flt || (e.level == Log::FLT && e.message.find("'BOOM'") != std::string::npos);
  EXPECT_TRUE(flt);

  rt("NOTIFY-VERSION 4.0.188 extra");
  EXPECT_EQ(rtc->protocolVersion(), "4.0.188");
  onLoop([&] { rtc->unregisterHandler(recorder); });
}

TEST_F(RTControllerTest, CommandsAreFramedAndCompletedByTheirResponse) {
  onLoop([&] {
    rtc->sendCommand("SET-TIMER", "", record(), 17);
    rtc->sendCommand("SET-TIMER", "a b", record(), 18);
    rtc->sendCommand("NOTE", "x\r\ny", record(), 19);
    rtc->sendCommand("NOTE", "", record(), 20);
  });
  EXPECT_EQ(sentLines(),
            (std::vector<std::string>{"SET-TIMER 17", "SET-TIMER 18 a b", "NOTE 19 x  y", "NOTE 20"}));

  qrv_test::ScopedCapture log;
  rt("RESPONSE 17 0\nRESPONSE 17 0\nRESPONSE 18 7 busy more\nRESPONSE 19\nRESPONSE x1 0\nRESPONSE 99 0\n"
     "RESPONSE +20 -1");
  EXPECT_EQ(completions, (std::vector<std::string>{"17:0:", "18:255:busy", "20:255:"}));
  bool conversion = false;
  for (auto& m : log->messages()) conversion = conversion || m.rfind("handleResponse - ", 0) == 0;
  EXPECT_TRUE(conversion);
  EXPECT_EQ(rtc->pendingCount(), 1u);  // 19 still waits

  // Ids drawn from the VoIP client increase.
  uint32_t a = 0, b = 0;
  onLoop([&] {
    a = rtc->sendCommand("QA-MODE", "True", record());
    b = rtc->sendCommand("QA-MODE", "False", record());
  });
  EXPECT_GT(b, a);
  EXPECT_EQ(sentLines().back(), "QA-MODE " + std::to_string(b) + " False");
}

TEST_F(RTControllerTest, TeardownCompletesPendingCommandsWith255InIdOrder) {
  onLoop([&] {
    rtc->sendCommand("SET-TIMER", "9 CONF-DROP", record(), 9);
    rtc->sendCommand("SET-TIMER", "3 CONF-DROP", record(), 3);
    client->releaseControllers();
  });
  EXPECT_EQ(completions,
            (std::vector<std::string>{"3:255:SET-TIMER 3 3 CONF-DROP", "9:255:SET-TIMER 9 9 CONF-DROP"}));
  EXPECT_EQ(client->getRTNotificationsController(), nullptr);
}

TEST_F(RTControllerTest, ARefusedSendLeavesNothingPending) {
  onLoop([&] { voip().retainCall(client->getCallId()); });
  bool threw = false;
  onLoop([&] {
    try {
      rtc->sendCommand("QA-MODE", "True", record(), 5);
    } catch (const gn::VoIPException&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
  EXPECT_EQ(rtc->pendingCount(), 0u);
  onLoop([&] { rtc->failPendingCommands(); });
  EXPECT_TRUE(completions.empty());
}

TEST_F(RTControllerTest, NoPinOrPasswordReachesTheLog) {
  qrv_test::ScopedCapture log;
  rt("NOTIFY-PIN 918273\nCHAT-MSG 7 Broadcast c2VjcmV0");
  onLoop([&] {
    rtc->sendCommand("PASSWORD", "hunter2", record());
    rtc->sendCommand("SET-MODERATOR", "918273", record());
  });
  for (auto& e : log->entries()) {
    EXPECT_EQ(e.message.find("918273"), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("hunter2"), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("c2VjcmV0"), std::string::npos) << e.message;
  }
  EXPECT_TRUE(log->contains("RT_MESSAGE: NOTIFY-PIN, ***, "));
}

}  // namespace rt_notifications_controller_test
