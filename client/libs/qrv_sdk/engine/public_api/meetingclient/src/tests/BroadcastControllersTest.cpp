// The presentation and recording broadcasts of a meeting client: the
// commands they send over the real-time channel, the server's notices fed
// through the VoIP client, and what reaches the application's delegates.
#include <cstdint>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/PresentationBroadcastController.h"
#include "meetingclient/src/RTHandlers.h"
#include "meetingclient/src/RecordingBroadcastController.h"

namespace broadcast_controllers_test {

using Lines = std::vector<std::string>;
using tb::types::BroadcasterState;

// A log line holding the text.
bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const auto& m : log->messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

class PresentationRecorder : public tb::IBroadcasterPresentationNotificationsDelegate {
 public:
  void onBroadcastStateChanged(BroadcasterState s) override {
    events.push_back("state(" + std::to_string(static_cast<int>(s)) + ")");
  }
  void onPresentationUrlChanged(const std::string& u) override { events.push_back("created(" + u + ")"); }
  void onPresentationPageChanged(const std::string& p) override { events.push_back("page(" + p + ")"); }
  void onBroadcastError(const std::string& c) override { events.push_back("failed(" + c + ")"); }
  Lines events;
};

class RecordingRecorder : public tb::IBroadcasterRecordingNotificationsDelegate {
 public:
  void onBroadcastStateChanged(BroadcasterState s) override {
    events.push_back("state(" + std::to_string(static_cast<int>(s)) + ")");
  }
  void onRecordingResourcesChanged(const std::string& a, const std::string& b) override {
    events.push_back("resources(" + a + "," + b + ")");
  }
  void onRecordingProgress(unsigned d, unsigned p) override {
    events.push_back("progress(" + std::to_string(d) + "," + std::to_string(p) + ")");
  }
  Lines events;
};

class BroadcastControllersTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] {
      client->setPresentationBroadcasterNotificationsDelegate(&presentation);
      client->setRecordingBroadcasterNotificationsDelegate(&recording);
      client->getRecordingBroadcastController()->setClock([this] { return nowMs; });
    });
    sip.clear();
  }
  // The command lines since the last call, request ids left out.
  Lines commands() {
    Lines out;
    for (const auto& line : sentLines()) {
      size_t a = line.find(' ');
      size_t b = line.find(' ', a + 1);
      out.push_back(line.substr(0, a) + (b == std::string::npos ? "" : line.substr(b)));
    }
    sip.clear();
    return out;
  }
  template <class F>
  void onPresentation(F f) {
    onLoop([&] { f(*client->getPresentationBroadcastController()); });
  }
  template <class F>
  void onRecording(F f) {
    onLoop([&] { f(*client->getRecordingBroadcastController()); });
  }
  Lines take(Lines& events) {
    Lines out;
    out.swap(events);
    return out;
  }

  PresentationRecorder presentation;
  RecordingRecorder recording;
  int64_t nowMs = 100000;
};

TEST_F(BroadcastControllersTest, PresentationOpenParametersAndTheStopBeforeANewOpen) {
  struct Case {
    std::string url, id, sent;
  } cases[] = {
      {"deck/1", "42", "PP_OPEN deck/1?id=42"},
      {"deck?x=1", "42", "PP_OPEN deck?x=1&id=42"},
      {"deck/1", "", "PP_OPEN deck/1"},
      {"", "42", "PP_OPEN"},
  };
  for (const auto& c : cases) {
    onPresentation([&](auto& p) { p.startPresentation(c.url, c.id); });
    EXPECT_EQ(commands(), Lines{c.sent}) << c.url << " " << c.id;
    EXPECT_EQ(take(presentation.events), Lines{"state(1)"});
    rt("NOTIFY-PP_STOPPED");
    take(presentation.events);
  }
  // While a page is shown, the old presentation is stopped first and the
  // new state reported once.
  rt("NOTIFY-PP_SHOW p1");
  sip.clear();
  take(presentation.events);
  onPresentation([](auto& p) { p.startPresentation("deck/2", "7"); });
  EXPECT_EQ(commands(), (Lines{"PP_STOP", "PP_OPEN deck/2?id=7"}));
  EXPECT_EQ(take(presentation.events), Lines{"state(1)"});
}

TEST_F(BroadcastControllersTest, PresentationNoticesDriveTheStateAndTheDelegate) {
  onPresentation([](auto& p) { p.startPresentation("deck", "1"); });
  rt("NOTIFY-PP_OWNER 9");
  rt("NOTIFY-PP_CREATED https://pp/deck");
  rt("NOTIFY-PP_CREATED https://pp/deck");  // reported again
  rt("NOTIFY-PP_READY");
  rt("NOTIFY-PP_SHOW p1");
  rt("NOTIFY-PP_SHOW p2 extra");  // further tokens are ignored
  rt("NOTIFY-PP_CREATED");        // too few tokens
  rt("NOTIFY-PP_SHOW");
  EXPECT_EQ(take(presentation.events), (Lines{"state(1)", "created(https://pp/deck)", "created(https://pp/deck)",
                                              "state(3)", "state(2)", "page(p1)", "page(p2)"}));
  auto session = [&] {
    struct {
      int32_t state;
      uint32_t owner;
      std::string url, page;
    } v;
    onPresentation([&](auto& p) { v = {p.state(), p.owner().value, p.url(), p.pageUrl()}; });
    return v;
  };
  auto now = session();
  EXPECT_EQ(now.state, 2);
  EXPECT_EQ(now.owner, 9u);
  EXPECT_EQ(now.url, "https://pp/deck");
  EXPECT_EQ(now.page, "p2");
  commands();
  onPresentation([](auto& p) { p.showPresentationPage("p3"); });
  onPresentation([](auto& p) { p.stop(); });
  EXPECT_EQ(commands(), (Lines{"PP_SHOW p3", "PP_STOP"}));
  EXPECT_TRUE(presentation.events.empty());  // the server's answer changes the state

  {
    qrv_test::ScopedCapture log;
    rt("NOTIFY-PP_FAILED PP_SHOW");
    EXPECT_TRUE(logged(log, "Failed to process broadcaster command: PP_SHOW"));
  }
  EXPECT_EQ(take(presentation.events), (Lines{"state(5)", "failed(PP_SHOW)"}));
  EXPECT_EQ(commands(), Lines{"PP_STOP"});
  rt("NOTIFY-PP_STOPPED");
  EXPECT_EQ(take(presentation.events), Lines{"state(0)"});
  now = session();
  EXPECT_EQ(now.owner, 0u);
  EXPECT_EQ(now.url, "https://pp/deck");  // the URLs keep their last values
  EXPECT_EQ(now.page, "p2");
}

TEST_F(BroadcastControllersTest, RecordingOpenParameters) {
  using Params = tb::RecordingBroadcastController::RecordingParams;
  struct Case {
    const char* label;
    std::string url;
    bool glintor;
    std::string password, id, sent;
  } cases[] = {
      {"secure mp3, no screen", "https://r.test/a.mp3", false, "", "7", "RP_OPEN http://r.test/a.g722?id=7 "},
      {"with screen and password", "https://r.test/a.mp3", true, "s3cret", "7",
       "RP_OPEN http://r.test/a.g722?pswd=czNjcmV0&id=7 http://r.test/a.mp3.gn?pswd=czNjcmV0&id=7"},
      {"no extension", "rec1", false, "", "", "RP_OPEN rec1.g722 "},
      {"video", "https://r.test/v.mp4?k=1", true, "", "3", "RP_OPEN http://r.test/v.mp4?k=1&id=3"},
      {"last mp3 replaced", "x.mp3/y.mp3", false, "", "", "RP_OPEN x.mp3/y.g722 "},
  };
  for (const auto& c : cases) {
    qrv_test::ScopedCapture log;
    onRecording([&](auto& r) { r.startRecording(c.url, c.glintor, c.password, c.id); });
    EXPECT_EQ(commands(), Lines{c.sent}) << c.label;
    // The log masks the password wherever the URL is written.
    if (!c.password.empty()) {
      EXPECT_FALSE(logged(log, "czNjcmV0")) << c.label;
      EXPECT_TRUE(logged(log, "?pswd=***")) << c.label;
    }
    rt("NOTIFY-RP_STOPPED");
    take(recording.events);
  }
  // The parameters themselves carry the Base64 form of the password.
  Params p{"u.mp3", "7", "s3cret", true, false};
  EXPECT_EQ(tb::RecordingBroadcastController::openParameters("u.mp3", p),
            "u.g722?pswd=czNjcmV0&id=7 u.mp3.gn?pswd=czNjcmV0&id=7");
}

TEST_F(BroadcastControllersTest, RecordingPlaysWhenReadyAndSeeksWithinItsWindow) {
  onRecording([](auto& r) { r.startRecording("rec.mp4", false, "", "5"); });
  EXPECT_EQ(commands(), Lines{"RP_OPEN rec.mp4?id=5"});
  EXPECT_EQ(take(recording.events), Lines{"state(1)"});  // progress (0, 0) is no change
  rt("NOTIFY-RP_CREATED a.g722 s.gn");
  rt("NOTIFY-RP_CREATED a.g722 s.gn");  // the same: nothing
  rt("NOTIFY-RP_READY 0 360000");
  EXPECT_EQ(commands(), Lines{"RP_PLAY"});
  EXPECT_EQ(take(recording.events), (Lines{"resources(a.g722,s.gn)", "progress(360000,0)", "state(3)"}));
  rt("NOTIFY-RP_PROGRESS 10");
  EXPECT_EQ(take(recording.events), (Lines{"progress(360000,10)", "state(2)"}));
  rt("NOTIFY-RP_READY 10 360000");  // ready again while playing: no second play
  EXPECT_TRUE(commands().empty());
  take(recording.events);

  onRecording([](auto& r) { r.seekRecording(1000); });
  EXPECT_EQ(commands(), Lines{"RP_SEEK 1000"});
  EXPECT_EQ(take(recording.events), (Lines{"progress(360000,1000)", "state(4)"}));
  nowMs += 2000;
  rt("NOTIFY-RP_PROGRESS 500");  // from before the seek
  EXPECT_TRUE(recording.events.empty());
  nowMs += 4000;
  rt("NOTIFY-RP_PROGRESS 1005");
  EXPECT_EQ(take(recording.events), (Lines{"progress(360000,1005)", "state(2)"}));

  onRecording([](auto& r) {
    r.pauseRecording();
    r.playRecording();
    r.stop();
  });
  rt("NOTIFY-RP_FINISHED");
  EXPECT_EQ(commands(), (Lines{"RP_PAUSE", "RP_PLAY", "RP_STOP", "RP_STOP"}));
  EXPECT_TRUE(recording.events.empty());
  rt("NOTIFY-RP_OWNER 12");
  int32_t state = -1;
  uint32_t owner = 0;
  onRecording([&](auto& r) { owner = r.owner().value; });
  EXPECT_EQ(owner, 12u);
  rt("NOTIFY-RP_STOPPED");
  EXPECT_EQ(take(recording.events), (Lines{"progress(0,0)", "resources(,)", "state(0)"}));
  onRecording([&](auto& r) {
    state = r.state();
    owner = r.owner().value;
  });
  EXPECT_EQ(state, 0);
  EXPECT_EQ(owner, 0u);

  qrv_test::ScopedCapture log;
  rt("NOTIFY-RP_FAILED");
  EXPECT_TRUE(logged(log, "Failed to process broadcaster command"));
  EXPECT_EQ(take(recording.events), Lines{"state(5)"});
  EXPECT_EQ(commands(), Lines{"RP_STOP"});
}

TEST_F(BroadcastControllersTest, NumbersThatDoNotReadDropTheirNoticeWithAWarning) {
  rt("NOTIFY-PP_OWNER 4");
  rt("NOTIFY-RP_OWNER 4");
  onRecording([](auto& r) { r.startRecording("rec.mp4", false, "", ""); });
  take(recording.events);
  commands();
  struct Line {
    const char* text;
    bool warned;
  } lines[] = {{"NOTIFY-PP_OWNER x", true},        {"NOTIFY-RP_OWNER -1", true},
               {"NOTIFY-RP_READY 0 1e3", true},    {"NOTIFY-RP_READY x 10", true},
               {"NOTIFY-RP_PROGRESS 4294967296", true}, {"NOTIFY-RP_PROGRESS 12 and more", false}};
  for (const auto& [line, warned] : lines) {
    qrv_test::ScopedCapture log;
    rt(std::string(line) + "\nNOTIFY-PP_CREATED after");
    EXPECT_EQ(logged(log, "is not a number"), warned) << line;
    EXPECT_FALSE(logged(log, "line dropped")) << line;
    // The rest of the message is still handled.
    EXPECT_EQ(take(presentation.events), Lines{"created(after)"}) << line;
  }
  // "12 and more": token 1 reads; the rest is ignored.
  EXPECT_EQ(take(recording.events), (Lines{"progress(0,12)", "state(2)"}));
  uint32_t pp = 0, rp = 0;
  onLoop([&] {
    pp = client->getPresentationBroadcastController()->owner().value;
    rp = client->getRecordingBroadcastController()->owner().value;
  });
  EXPECT_EQ(pp, 4u);
  EXPECT_EQ(rp, 4u);
  EXPECT_TRUE(commands().empty());

  struct Case {
    std::string token;
    bool ok;
    uint32_t value;
  } cases[] = {{"0", true, 0}, {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"", false, 0},
               {"+1", false, 0}, {"1 ", false, 0}, {"01", true, 1}, {"12345678901", false, 0}};
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(tb::readBroadcastNumber(c.token, v), c.ok) << c.token;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}

TEST_F(BroadcastControllersTest, ARejectedCommandIsOnlyLogged) {
  onLoop([&] {
    auto pb = client->getPresentationBroadcastController();
    pb->startPresentation("deck", "1");
  });
  rt("NOTIFY-PP_SHOW p9\nNOTIFY-PP_OWNER 3");
  int32_t state = 0;
  uint32_t owner = 0;
  onLoop([&] {
    state = client->getPresentationBroadcastController()->state();
    owner = client->getPresentationBroadcastController()->owner().value;
  });
  EXPECT_EQ(state, 2);
  EXPECT_EQ(owner, 3u);
  // A rejected command is only logged.
  std::string id;
  for (const auto& line : sentLines()) {
    size_t a = line.find(' ');
    size_t b = line.find(' ', a + 1);
    id = line.substr(a + 1, b - a - 1);
  }
  qrv_test::ScopedCapture log;
  rt("RESPONSE " + id + " 3 busy");
  EXPECT_TRUE(logged(log, "Failed to send RT message requestId = " + id + ", result = 3, description = busy"));
  EXPECT_EQ(take(presentation.events), (Lines{"state(1)", "state(2)", "page(p9)"}));
}

}  // namespace broadcast_controllers_test
