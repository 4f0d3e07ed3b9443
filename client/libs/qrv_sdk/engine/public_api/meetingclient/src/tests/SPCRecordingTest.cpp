// The recording of softphone calls in a meeting client: the commands sent
// over the real-time channel, the server's notices fed through the VoIP
// client, and what reaches the application's session delegate.
#include <cstdint>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/RTHandlers.h"
#include "meetingclient/src/SPCRecordingController.h"

namespace spc_recording_test {

using Lines = std::vector<std::string>;

class SpcRecorder : public tb::ISessionNotificationsDelegate {
 public:
  void onSpcRecordingStarted(const tb::types::SessionId& id) override {
    events.push_back("started(" + std::to_string(id.value) + ")");
  }
  void onSpcRecordingStartFailed(unsigned code, const std::string& text) override {
    events.push_back("startFailed(" + std::to_string(code) + "," + text + ")");
  }
  void onSpcRecordingStopped(const tb::types::SessionId& id) override {
    events.push_back("stopped(" + std::to_string(id.value) + ")");
  }
  void onSpcRecordingStopFailed(unsigned code, const std::string& text) override {
    events.push_back("stopFailed(" + std::to_string(code) + "," + text + ")");
  }
  void onSpcRecordingQuotaWarning(const std::string& text) override { events.push_back("warning(" + text + ")"); }
  Lines events;
};

class SPCRecordingTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] {
      client->setSessionNotificationsDelegate(&recorder);
      own = client->getSessionId().value;
    });
    sip.clear();
  }
  // The command lines since the last call, each with its request id.
  struct Sent {
    std::string id, line;
  };
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto& line : sentLines()) {
      size_t a = line.find(' ');
      size_t b = line.find(' ', a + 1);
      out.push_back({line.substr(a + 1, b - a - 1), line.substr(0, a) + (b == std::string::npos ? "" : line.substr(b))});
    }
    sip.clear();
    return out;
  }
  Lines commands() {
    Lines out;
    for (const auto& s : sent()) out.push_back(s.line);
    return out;
  }
  template <class F>
  void onController(F f) {
    onLoop([&] { f(*client->getSPCRecordingController()); });
  }
  bool recording(uint32_t party) {
    bool on = false;
    onController([&](auto& c) { on = c.isRecordingActive(tb::types::SessionId{party}); });
    return on;
  }
  Lines take() {
    Lines out;
    out.swap(recorder.events);
    return out;
  }

  SpcRecorder recorder;
  uint32_t own = 0;
};

TEST_F(SPCRecordingTest, StartParametersQuoteTheNumberAndNameAndDropWhatCouldEndTheCommand) {
  struct Case {
    std::string first, second, third, parameters;
  } cases[] = {
      {"", "", "", "True"},
      {"5551", "", "", "True 5551"},
      {"5551", "", "Ann", "True 5551"},  // a name without a number is not sent
      {"", "15550100", "Ann", "True"},
      {"5551", "15550100", "Ann \"A\" Lee", "True 5551 \"15550100\" \"Ann \\\"A\\\" Lee\""},
      // The caller's number and name come from the far party: quotes and
      // backslashes in both are escaped, control characters dropped.
      {"5551", "1\"2\\3", "a\\b", "True 5551 \"1\\\"2\\\\3\" \"a\\\\b\""},
      {"5551", "155\r\n501", "Ann\nSPC-RECORDING False\t", "True 5551 \"155501\" \"AnnSPC-RECORDING False\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tb::SPCRecordingController::startParameters(c.first, c.second, c.third), c.parameters) << c.parameters;
  }
  onController([](auto& c) { c.startRecording("5551", "15550100", "Ann\r\nX"); });
  EXPECT_EQ(commands(), Lines{"SPC-RECORDING True 5551 \"15550100\" \"AnnX\""});
  onController([](auto& c) { c.stopRecording(); });
  EXPECT_EQ(commands(), Lines{"SPC-RECORDING False"});
}

TEST_F(SPCRecordingTest, NoticesKeepEachPartysStateAndReachTheDelegate) {
  rt("NOTIFY-SPC-RECORDING 12 True");
  EXPECT_TRUE(recording(12));
  rt("NOTIFY-SPC-RECORDING 12 True");  // reported again, also unchanged
  rt("NOTIFY-SPC-RECORDING 12 False");
  EXPECT_FALSE(recording(12));
  rt("NOTIFY-SPC-RECORDING 13 true");  // only "True" records
  EXPECT_FALSE(recording(13));
  rt("NOTIFY-SPC-RECORDING 14");  // too short: ignored
  rt("NOTIFY-SPC-RECORDING +15 True");
  EXPECT_TRUE(recording(15));
  rt("NOTIFY-SPC-RECORDING -1 True");
  EXPECT_TRUE(recording(0xFFFFFFFFu));
  {
    qrv_test::ScopedCapture log;
    rt("NOTIFY-SPC-RECORDING 1x2 True");
    bool warned = false;
    for (const auto& m : log->messages()) warned |= m.find("Invalid cast of RT_NOTIFY_SPC_RECORDING_SID_TOKEN") != std::string::npos;
    EXPECT_TRUE(warned);
  }
  EXPECT_FALSE(recording(1));
  rt("NOTIFY-SPC-RECORDING-QUOTA WARNING");
  rt("NOTIFY-SPC-RECORDING-QUOTA REJECT");
  rt("NOTIFY-SPC-RECORDING-QUOTA FULL");
  rt("NOTIFY-SPC-RECORDING-QUOTA");
  EXPECT_EQ(take(), (Lines{"started(12)", "started(12)", "stopped(12)", "stopped(13)", "started(15)",
                           "started(4294967295)", "warning()", "startFailed(17,Recording rejected)"}));

  struct Token {
    std::string text;
    bool ok;
    uint32_t value;
  } tokens[] = {{"0", true, 0}, {"4294967295", true, 0xFFFFFFFFu}, {"4294967296", false, 0}, {"-", false, 0},
                {"", false, 0},  {"+7", true, 7},                   {"-2147483648", true, 0x80000000u},
                {"-2147483649", false, 0}, {"1 2", false, 0}};
  for (const auto& t : tokens) {
    uint32_t v = 0;
    EXPECT_EQ(tb::readRecordingParty(t.text, v), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(v, t.value) << t.text;
    }
  }
}

TEST_F(SPCRecordingTest, ToggleFollowsTheOwnPartyAndAFailedCommandIsAStartOrStopFailure) {
  onController([](auto& c) { c.toggleRecording(); });
  std::vector<Sent> first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].line, "SPC-RECORDING True");
  {
    qrv_test::ScopedCapture log;
    rt("RESPONSE " + first[0].id + " 3 busy");
    bool logged = false;
    for (const auto& m : log->messages())
      logged |= m.find("SPCRecordingController::onRecordingStateChangeResult: failed to send RT message reqId=" +
                       first[0].id + ", result=3, description=busy") != std::string::npos;
    EXPECT_TRUE(logged);
  }
  EXPECT_EQ(take(), Lines{"startFailed(3,busy)"});

  rt("NOTIFY-SPC-RECORDING " + std::to_string(own) + " True");
  take();
  onController([](auto& c) { c.toggleRecording(); });
  std::vector<Sent> second = sent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].line, "SPC-RECORDING False");
  rt("RESPONSE " + second[0].id + " 5 denied");
  EXPECT_EQ(take(), Lines{"stopFailed(5,denied)"});
  // A command that succeeds reports nothing.
  onController([](auto& c) { c.stopRecording(); });
  rt("RESPONSE " + sent()[0].id + " 0 ok");
  EXPECT_TRUE(take().empty());
}

}  // namespace spc_recording_test
