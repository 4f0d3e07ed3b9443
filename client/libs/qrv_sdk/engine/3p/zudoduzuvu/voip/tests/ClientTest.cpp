/*
 * Drives a VoIP client through its public calls and through reports handed to its session, then
 * checks what comes out on two sides. Notices bound for SIP are kept by a recorder, and callbacks
 * to the application are kept as strings in call order. Reports reach the client through the
 * service's event loop, so a test must run that loop between giving a report and checking its
 * callbacks. Requests made before a call is established wait for it; on an established call, media
 * and hold requests wait for a timer, so those tests run the loop against a time limit instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPClientImpl.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/VoIPException.h"
#include "qrv_test/Eventually.h"

namespace {

using gn::MediaOptions;
using gn::Notice;

// Turns every callback into a string such as "started(1)" and appends it to one list, so a single
// vector comparison checks which callbacks came, with what values and in what order.
class TestClient : public gn::VoIPClient {
 public:
  std::vector<std::string> slots;
  void onTransportCallStarted(int32_t code) override { add("started", code); }
  void onTransportCallHungUp(int32_t code) override { add("hungUp", code); }
  void onTransportCallMuted(int32_t code) override { add("muted", code); }
  void onTransportCallStateChanged(int32_t state) override { add("callState", state); }
  void onTransportRetainedCallStateChanged(int32_t id, int32_t state) override {
    add("retainedState", id, state);
  }
  void onTransportMediaStateChanged(int32_t media, int32_t state) override { add("mediaState", media, state); }
  void onRTNotification(const gn::RTMessage* m) override { slots.push_back("rt:" + m->text); }

 private:
  // The value -1000 stands for "no second argument": add("callState", 4) gives "callState(4)" and
  // add("mediaState", 2, 4) gives "mediaState(2,4)". A callback that really carried -1000 as its
  // second value would lose it in the text.
  void add(const char* name, int a, int b = -1000) {
    std::string s = std::string(name) + "(" + std::to_string(a);
    if (b != -1000) s += "," + std::to_string(b);
    slots.push_back(s + ")");
  }
};

// Counts deliveries and ignores the levels; the test that uses it checks the levels through the
// session controller's roster.
class Speakers : public gn::AudioEngine::Agent {
 public:
  int calls = 0;
  void onSpeakers(const std::map<uint32_t, uint32_t>&) override { ++calls; }
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service has to run on the fixture's loop before the client is made, because pump() and
    // runUntil() drive only this loop.
    gn::VoIPService::instance().start(loop, nullptr);
    client = std::make_unique<TestClient>();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, so the client goes while the service still exists. Destroying
    // the instance as well keeps one test's service state out of the next.
    client.reset();
    gn::VoIPService::instance().stop();
    gn::VoIPService::destroyInstance();
  }

  // Runs what is ready on the service loop.
  void pump() {
    // An io_service that has run out of work stays stopped and would run no handler until it is
    // restarted. Polling then repeats until a pass reports nothing done, so handlers posted by
    // other handlers run too. It does not wait for timers still to expire; runUntil() is for
    // those.
    loop.m_ioService.restart();
    while (loop.poll(false)) {
    }
  }

  // Runs the loop until the condition holds; generous limit.
  bool runUntil(const std::function<bool()>& done) {
    // Returns false when the limit passes first, so callers wrap it in ASSERT_TRUE rather than go
    // on to read notices that never came.
    return qrv_test::runHandlersUntil(loop, done, std::chrono::seconds(10), std::chrono::milliseconds(50));
  }

  // Reports a call state together with the client's own id. The default 7 is the id that later RT
  // lines must end with to be taken as the client's own.
  void callInfo(int32_t state, uint32_t ownId = 7) {
    gn::NoticeAttributes a;
    a.setValue("call_state", state);
    a.setValue("session_id", ownId);
    client->session()->notifyCallInfo(a);
    pump();
  }

  // The codec attribute is set for every media type, and the mode is fixed at 0.
  void mediaState(int32_t type, int32_t state, int32_t codec = 0) {
    gn::NoticeAttributes a;
    a.setValue("media_type", type);
    a.setValue("media_mode", 0);
    a.setValue("media_state", state);
    a.setValue("audio_codec", codec);
    client->session()->notifyMediaState(a);
    pump();
  }

  // Goes in through notifyRTMessage; the tests of the RT filter use notifyRTNotification instead,
  // which also takes a participant list.
  void rt(const std::string& text) {
    gn::NoticeAttributes a;
    a.set("message", text);
    client->session()->notifyRTMessage(a);
    pump();
  }

  // Members are built in this order and destroyed in reverse, so the fakes are in place before
  // SetUp makes the client and outlast both the client and the loop.
  gn::fakes::EngineFactories engines;
  gn::fakes::NoticeRecorder sip;
  ASIO::EventLoop loop;
  std::unique_ptr<TestClient> client;
};

// Only the number varies. The fixed values come back in the expected JSON of the first test, and
// the token is what the log test searches for.
gn::CallStartParams params(const std::string& number) {
  gn::CallStartParams p;
  p.toNumber = number;
  p.userName = "Ann";
  p.userToken = "TOKEN-42";
  p.sessionId = 11;
  p.sessionKey = 12;
  return p;
}

// Ids count up from 0 in the order of the starts, and both starts leave at once, without the loop
// being run.
TEST_F(ClientTest, FirstStartsGiveCallIdsAndStartNotices) {
  client->setSbcUrl("wss://sbc.example");
  EXPECT_EQ(client->startCall(params("100_200"), "a"), 0);
  EXPECT_EQ(client->startCall(params("101_200"), "b"), 1);
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 2u);
  const Notice& n = notices[0];
  EXPECT_EQ(n.kind(), Notice::StartCall);
  EXPECT_EQ(n.session(), client->session());
  // The JSON is compared as text, so key order matters. The URL was set without its trailing slash
  // and is expected with one; an unset e-mail and number still appear as empty strings, and
  // ChatMode 3 is the value when params() leaves it alone.
  EXPECT_EQ(n.get("info"),
            "{\"SbcUrl\":\"wss://sbc.example/\",\"ToNumber\":\"100_200\",\"UserName\":\"Ann\",\"UserEmail\":\"\","
            "\"UserNumber\":\"\",\"UserToken\":\"TOKEN-42\",\"ChatMode\":3,\"SessionId\":11,\"SessionKey\":12}");
  EXPECT_EQ(n.get("secure_media"), "1");
  EXPECT_EQ(n.get("set_media"), "1");
  EXPECT_EQ(n.get("welcome_prompt"), "1");
  EXPECT_EQ(n.get("all_prompts"), "1");
  // The mark is absent on a new call, not "0"; a resumed call carries it as "1".
  EXPECT_FALSE(n.has("retained_start"));
}

// Requests made between the start and state 4 are held back, and media requests are merged while
// they wait.
TEST_F(ClientTest, MediaBurstBeforeEstablishmentLeavesAsOneNotice) {
  client->startCall(params("100"), "t");
  client->holdCall(true);
  // Drops the start notice, so the counts below cover only the waiting requests.
  sip.clear();
  client->addMedia({{1, MediaOptions{0, 9}}});
  client->addMedia({{4, MediaOptions{1, -1}}});
  EXPECT_EQ(sip.size(), 0u);
  // State 4 releases the queue at once: pump() is enough and no timer has to expire.
  callInfo(4);
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 2u);
  // The hold was asked for first and leaves first. The two additions share one notice behind it,
  // holding types 1 and 4, and its audio_codec comes from type 1's options.
  EXPECT_EQ(notices[0].kind(), Notice::Hold);
  EXPECT_EQ(notices[1].kind(), Notice::SetMedia);
  EXPECT_EQ(notices[1].media(), (gn::MediaMap{{1, MediaOptions{0, 9}}, {4, MediaOptions{1, -1}}}));
  EXPECT_EQ(notices[1].get("audio_codec"), "9");
  // The id reported with the call state is kept in the client and also as an attribute of the
  // session.
  EXPECT_EQ(client->ownId(), 7u);
  EXPECT_EQ(client->session()->attr("SESSION_ID"), "7");
  EXPECT_EQ(client->slots, std::vector<std::string>{"callState(4)"});
}

// With no call started yet, requests pile up and are all carried by the start notice, so exactly
// one notice leaves.
TEST_F(ClientTest, PendingRequestsFoldIntoTheStart) {
  client->addMedia({{1, MediaOptions{0, 8}}, {4, MediaOptions{0, -1}}});
  client->removeMedia({{4, MediaOptions{}}});
  client->holdCall(true);
  // Third argument false gives mode 2 and the last argument true gives br_force "1". Traced
  // through: types 1 and 4 are added, the broadcast joins them with type 2, then the removal takes
  // out 4, leaving 1 with codec 8 and 2 in mode 2.
  client->setBroadcast(2, true, false, true);
  client->startCall(params("100"), "t");
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 1u);
  const Notice& n = notices[0];
  // The broadcast was merged into the first set-media request; the removal
  // that followed it takes video out again.
  EXPECT_EQ(n.media(), (gn::MediaMap{{1, MediaOptions{0, 8}}, {2, MediaOptions{2, -1}}}));
  EXPECT_EQ(n.get("br_force"), "1");
  EXPECT_EQ(n.get("hold"), "1");
  EXPECT_EQ(n.get("audio_codec"), "8");
}

// Once the call is established, a request opens a short window instead of leaving at once, and
// later media requests join the one already waiting.
TEST_F(ClientTest, EstablishedCallBatchesMediaForTheTimerWindow) {
  // Shortens the window so the test ends quickly; it is set before any request that would use it.
  client->impl().setNoticeDelay(std::chrono::milliseconds(20));
  client->startCall(params("100"), "t");
  callInfo(4);
  sip.clear();
  client->addMedia({{4, MediaOptions{0, -1}}});
  client->holdCall(false);
  client->addMedia({{2, MediaOptions{0, -1}}});
  // The loop has not run since the requests, so this shows that none of them sends its notice
  // directly.
  EXPECT_EQ(sip.size(), 0u);
  ASSERT_TRUE(runUntil([&] { return sip.size() >= 2; }));
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 2u);
  // The second addition came after the hold but was merged into the first, so one notice with
  // types 4 and 2 leaves ahead of the hold. Merging keeps the place of the earlier request.
  EXPECT_EQ(notices[0].kind(), Notice::SetMedia);
  EXPECT_EQ(notices[0].media().size(), 2u);
  EXPECT_EQ(notices[1].kind(), Notice::Hold);
}

// A retained call refuses requests with an exception until a start resumes it under its old id.
TEST_F(ClientTest, RetainedCallRefusesAndResumesWithItsId) {
  EXPECT_EQ(client->startCall(params("100_200_333"), "t"), 0);
  callInfo(4);
  sip.clear();
  // The current call has id 0, so asking to retain 3 throws and must leave no notice: the count
  // below is still one.
  EXPECT_THROW(client->retainCall(3), gn::VoIPException);
  client->retainCall(0);
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 1u);
  // Retaining is sent as an end of call with a "retain" mark, while the client keeps the id in its
  // list of retained calls.
  EXPECT_EQ(notices[0].kind(), Notice::EndCall);
  EXPECT_EQ(notices[0].get("retain"), "1");
  EXPECT_EQ(client->getRetainedCallIds(), std::vector<int32_t>{0});

  // The call is stored as a function so that it runs inside the try block below, where its
  // exception can be compared with the exact message.
  struct Refusal {
    std::function<void()> call;
    const char* message;
  };
  // The media requests pass empty maps and are still refused, so the refusal does not depend on
  // there being anything to change.
  const Refusal refusals[] = {
      {[&] { client->addMedia({}); }, "Skip adding media request: call is retained"},
      {[&] { client->removeMedia({}); }, "Skip removing media request: call is retained"},
      {[&] { client->setBroadcast(4, true, false, false); }, "Skip broadcast changing request: call is retained"},
      {[&] { client->holdCall(true); }, "Skip hold request: call is retained"},
      {[&] { client->muteCall(true); }, "Skip mute request: call is retained"},
      {[&] { client->sendDTMF("1"); }, "Skip DTMF sending request: call is retained"},
      {[&] { client->sendMessage("PING 1"); }, "Skip message sending request: call is retained"},
  };
  for (const auto& r : refusals) {
    try {
      r.call();
      // Without this, a request that was wrongly accepted would pass unnoticed, since the checks
      // sit in the catch block.
      ADD_FAILURE() << "no refusal: " << r.message;
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  // Still only the end notice: a refused request is not sent.
  EXPECT_EQ(sip.size(), 1u);

  // Starting the retained number again gives back id 0 instead of 1, and sends a set-media notice
  // marked "retained_start" instead of a new StartCall.
  EXPECT_EQ(client->startCall(params("100_200_333"), "t"), 0);
  notices = sip.notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].kind(), Notice::SetMedia);
  EXPECT_EQ(notices[1].get("retained_start"), "1");
  // The same request was refused above; now it passes because the call is no longer retained.
  EXPECT_NO_THROW(client->holdCall(true));
}

// Checks every message logged during a start for the token and for the third part of the number,
// which must show as "***".
TEST_F(ClientTest, StartCallLogsNeitherTokenNorPin) {
  qrv_test::ScopedCapture log;
  client->startCall(params("555_777_98765"), "t");
  bool sawStart = false;
  for (const auto& m : log->messages()) {
    EXPECT_EQ(m.find("TOKEN-42"), std::string::npos) << m;
    EXPECT_EQ(m.find("98765"), std::string::npos) << m;
    // Finding this line proves that the start was logged at all; over an empty log the two
    // searches above would pass without testing anything.
    if (m == "Starting call(555_777_***);tag=t ...") sawStart = true;
  }
  EXPECT_TRUE(sawStart);
  EXPECT_EQ(sip.size(), 1u);
}

// While a session is retained it passes on call states only; its started, muted and media reports
// are dropped.
TEST_F(ClientTest, RetainedSessionGatesItsDeliveries) {
  auto session = client->session();
  session->setRetained(true);
  session->notifyCallStarted(1);
  session->notifyCallMuted(1);
  session->notifyMediaStateChanged(1, 0, 4, false);
  // The second argument picks the callback: false gives "callState(4)", while true with id 3 gives
  // "retainedState(3,6)", the id before the state.
  session->notifyCallState(4, false, 0);
  session->notifyCallState(6, true, 3);
  pump();
  EXPECT_EQ(client->slots, (std::vector<std::string>{"callState(4)", "retainedState(3,6)"}));
  client->slots.clear();
  // Back in normal use, the started and media reports get through, but a media report whose last
  // argument is true still does not: state 3 is missing from the expected list.
  session->setRetained(false);
  session->notifyCallStarted(1);
  session->notifyMediaStateChanged(1, 0, 4, false);
  session->notifyMediaStateChanged(1, 0, 3, true);
  pump();
  EXPECT_EQ(client->slots, (std::vector<std::string>{"started(1)", "mediaState(1,4)"}));
  // A session no client owns delivers nothing.
  auto orphan = std::make_shared<gn::VoIPSession>();
  orphan->notifyCallStarted(1);
  pump();
  EXPECT_EQ(client->slots.size(), 2u);
}

// A speaker map is forwarded only when reporting is switched on and the map differs from the last
// one forwarded.
TEST_F(ClientTest, SpeakerMapsAreForwardedOnce) {
  Speakers agent;
  client->getAudioEngine()->setAgent(&agent);
  auto session = client->session();
  // Two participants in the RT roster show, in their summed levels, which
  // maps reached the session controller.
  session->controller().processText(
      "NOTIFY-JOIN 1 1 Normal 0 Speaker False False False\r\n"
      "NOTIFY-JOIN 2 1 Normal 0 Speaker False False False\r\nNOTIFY-ENDOFJOINING",
      false);
  using Levels = gn::VoIPSession::Levels;
  // This map must reach neither the agent nor the controller; had it counted, participant 1 would
  // end at 20 instead of 15.
  session->reportSpeakers(Levels{{1, 5}});
  pump();
  EXPECT_EQ(agent.calls, 0);  // not asked for yet
  client->getAudioEngine()->setSpeakersReport(true);
  // The expected count is cumulative. The first map is new, its repeat is skipped, a changed level
  // for participant 2 counts, the loss of participant 2 counts, and the last repeat is skipped,
  // which makes three.
  const struct {
    Levels levels;
    int calls;
  } steps[] = {
      {{{1, 5}, {2, 6}}, 1}, {{{1, 5}, {2, 6}}, 1}, {{{1, 5}, {2, 7}}, 2}, {{{1, 5}}, 3}, {{{1, 5}}, 3},
  };
  for (const auto& s : steps) {
    session->reportSpeakers(s.levels);
    pump();
    EXPECT_EQ(agent.calls, s.calls);
  }
  auto roster = session->controller().getParticipants();
  // Participant 1 has level 5 in each of the three forwarded maps, giving 15; participant 2 has 6
  // and then 7, giving 13.
  EXPECT_EQ(roster[1].audioLevel, 15);  // three maps forwarded
  EXPECT_EQ(roster[2].audioLevel, 13);
  // The engine was given the address of a local object, so it is detached before that object goes
  // out of scope.
  client->getAudioEngine()->setAgent(nullptr);
}

// RT lines change the client's own media or mute state only when they are complete and end with
// its own id.
TEST_F(ClientTest, OwnRTLinesDriveMediaAndMutes) {
  auto dispatcher = std::make_shared<gn::fakes::RecordingDispatcher>();
  gn::OLCManager::instance().attachDispatcher(client->session(), dispatcher);
  client->startCall(params("100"), "t");
  callInfo(4);
  // Puts media type 1 into state 4 first, so that a hold has a state to change from and return to.
  mediaState(1, 4);
  client->slots.clear();

  // The rows run in order on one session and build on each other. The first hold moves media 1 to
  // state 3 and its repeat does nothing; lines with id 8, with no id or with an extra word are
  // ignored, so the media is still held when the sixth row brings it back to 4. For mutes the
  // fourth flag decides, and "x" there acts like True.
  const struct {
    const char* text;
    std::vector<std::string> slots;
    std::vector<std::string> dispatcher;
  } cases[] = {
      {"NOTIFY-HOLD 1 2 True 7", {"mediaState(1,3)"}, {}},
      {"NOTIFY-HOLD 1 2 True 7", {}, {}},
      {"NOTIFY-HOLD 1 2 False 8", {}, {}},
      {"NOTIFY-HOLD 1 2 False", {}, {}},
      {"NOTIFY-HOLD 1 2 False 7 extra", {}, {}},
      {"NOTIFY-HOLD 1 2 False 7", {"mediaState(1,4)"}, {}},
      {"NOTIFY-MUTE False False False True 7", {}, {"serverMute(1)"}},
      {"NOTIFY-MUTE False False False False 7", {}, {"serverMute(0)"}},
      {"NOTIFY-MUTE False False False True 8", {}, {}},
      {"NOTIFY-MUTE False False False True", {}, {}},
      {"NOTIFY-MUTE False False False x 7", {}, {"serverMute(1)"}},
  };
  for (const auto& c : cases) {
    client->slots.clear();
    dispatcher->calls.clear();
    rt(c.text);
    // Keeps only media callbacks, since an RT line may cause other callbacks that are not under
    // test.
    std::vector<std::string> media;
    for (const auto& s : client->slots)
      if (s.rfind("mediaState", 0) == 0) media.push_back(s);
    EXPECT_EQ(media, c.slots) << c.text;
    EXPECT_EQ(dispatcher->calls, c.dispatcher) << c.text;
  }
  // The manager is reached through a shared instance, so the attachment is taken back before the
  // test ends.
  gn::OLCManager::instance().attachDispatcher(client->session(), nullptr);
}

// A self-mute request with "novoice" waits for its response; one without it reaches the dispatcher
// as soon as it is sent.
TEST_F(ClientTest, SelfMuteRequestsAndTheirResponses) {
  auto dispatcher = std::make_shared<gn::fakes::RecordingDispatcher>();
  gn::OLCManager::instance().attachDispatcher(client->session(), dispatcher);
  client->startCall(params("100"), "t");
  callInfo(4);

  // Each row sends first and then receives. Request 14 names id 8 and does nothing. Request 15
  // waits through a response to 99, acts on its own response with code 0, and is then forgotten.
  // Request 16 gets code 1 and is dropped, while 17 gets 0 and unmutes.
  const struct {
    const char* send;  // sent with sendMessage, or empty
    const char* rt;    // then received, or empty
    std::vector<std::string> calls;
  } steps[] = {
      {"MUTE-SELF 12 False 7", "", {"serverMute(0)"}},
      {"MUTE-SELF 13 True 7", "", {"serverMute(1)"}},
      {"MUTE-SELF 14 True 8", "", {}},
      {"MUTE-SELF 15 True 7 novoice", "", {}},
      {"", "RESPONSE 99 0", {}},
      {"", "RESPONSE 15 0", {"serverMute(1)"}},
      {"", "RESPONSE 15 0", {}},  // answered once only
      {"MUTE-SELF 16 False 7 novoice", "RESPONSE 16 1", {}},
      {"MUTE-SELF 17 False 7 novoice", "RESPONSE 17 0", {"serverMute(0)"}},
  };
  for (const auto& s : steps) {
    dispatcher->calls.clear();
    if (*s.send) client->sendMessage(s.send);
    if (*s.rt) rt(s.rt);
    EXPECT_EQ(dispatcher->calls, s.calls) << s.send << " / " << s.rt;
  }
  // The requests were sent as message notices.
  auto notices = sip.notices();
  EXPECT_EQ(notices.back().kind(), Notice::Message);
  // The text leaves unchanged, "novoice" included.
  EXPECT_EQ(notices.back().get("msg"), "MUTE-SELF 17 False 7 novoice");
  gn::OLCManager::instance().attachDispatcher(client->session(), nullptr);
}

// Lines taken by a filter plugin are removed from an RT notification before the client and the
// controller see the rest.
TEST_F(ClientTest, RTFilterConsumesTransportLines) {
  struct Plugin : gn::RTFilter::IPlugin {
    // Returning true consumes the line; here that is any line whose first word starts with "P2P-".
    bool processLine(const gn::RTFilter::Tokens& t) override { return t[0].rfind("P2P-", 0) == 0; }
  };
  RefObj::Ptr plugin = RefObj::Ptr::adopt(new Plugin);
  auto session = client->session();
  auto& controller = session->controller();
  controller.processText("NOTIFY-ENDOFJOINING", false);
  session->rtFilter().addPlugin(plugin.as<Plugin>());
  session->notifyRTNotification("P2P-ICE 1 audio x\r\nP2P-INFO 2 audio y", {});
  pump();
  // Both lines were consumed, and a notification with nothing left causes no callback, not even an
  // empty one.
  EXPECT_TRUE(client->slots.empty());
  session->notifyRTNotification("P2P-ICE 1 audio x\r\nNOTIFY-JOIN 5 1 Normal 0 Speaker False False False", {});
  pump();
  // Only the remaining line arrives, ended with a single newline, and the controller has read it
  // too, as the roster shows.
  EXPECT_EQ(client->slots, std::vector<std::string>{"rt:NOTIFY-JOIN 5 1 Normal 0 Speaker False False False\n"});
  EXPECT_EQ(controller.getParticipants().size(), 1u);
  EXPECT_FALSE(controller.isForbidden(4));
  // A participant whose video the video engine's agent refuses is forbidden
  // before the controller reads the text, so its join is ignored; its drop
  // lifts the ban.
  struct Refusing : gn::VideoEngine::Agent {
    bool acceptsVideo(uint32_t participant) const override { return participant != 4; }
  };
  auto agent = std::make_shared<Refusing>();
  client->getVideoEngine()->setAgent(std::shared_ptr<gn::VideoEngine::Agent>(agent));
  // Passes participant 4 along with the text, where the earlier calls passed an empty list.
  session->notifyRTNotification("P2P-ICE 1 audio x\r\nNOTIFY-JOIN 4 1 Normal 0 Speaker False False False", {4});
  pump();
  EXPECT_TRUE(controller.isForbidden(4));
  EXPECT_EQ(controller.getParticipants().count(4), 0u);
  session->notifyRTNotification("NOTIFY-DROP 4", {});
  pump();
  EXPECT_FALSE(controller.isForbidden(4));
  // Both the agent and the plugin are local to this test, so they are unhooked before it ends.
  client->getVideoEngine()->setAgent(nullptr);
  session->rtFilter().removePlugin(plugin.as<Plugin>());
}

// An endpoint is recorded only if the session is marked as a test session and the medium reports
// state 4; each condition is first tried without the other.
TEST_F(ClientTest, TestSessionRecordsMediaEndpoints) {
  auto session = client->session();
  auto report = [&](int state) {
    gn::NoticeAttributes a;
    a.setValue("media_type", 1);
    a.setValue("media_mode", 0);
    a.setValue("media_state", state);
    a.set("audio_codec", "0");
    a.set("endpoint_address", "10.0.0.5");
    a.set("endpoint_port", "5000");
    session->notifyMediaState(a);
    pump();
  };
  report(4);
  EXPECT_EQ(session->mediaEndpoint(1), "");
  session->setTestSession();
  report(3);
  EXPECT_EQ(session->mediaEndpoint(1), "");
  report(4);
  // Address and port are joined with a colon.
  EXPECT_EQ(session->mediaEndpoint(1), "10.0.0.5:5000");
}

// Follows one retained call through both of its end reports: the first follows the retain and
// keeps the line, the second follows terminateCall and removes it.
TEST_F(ClientTest, TerminateAndRetainedLineEnd) {
  client->startCall(params("100"), "t");
  callInfo(4);
  sip.clear();
  {
    qrv_test::ScopedCapture log;
    // An unknown id is only logged here and sends nothing, whereas retainCall() throws for one.
    client->terminateCall(5);
    EXPECT_TRUE(log->contains("Retained call with call_id=5 isn't found to be terminated"));
  }
  EXPECT_EQ(sip.size(), 0u);
  client->retainCall(0);
  // Held on to because the client is about to replace its session, and the test still has to
  // address the old one.
  auto retainedSession = client->session();
  // The retained call ends: the client moves to a fresh session.
  callInfo(7);
  EXPECT_NE(client->session(), retainedSession);
  EXPECT_TRUE(retainedSession->isRetained());
  // A start on the new session gets a new id; the retained line keeps 0.
  EXPECT_EQ(client->startCall(params("200"), "u"), 1);
  EXPECT_EQ(client->getRetainedCallIds(), std::vector<int32_t>{0});
  sip.clear();
  // Id 0 now belongs to the retained line, so the end notice must go to the old session and not to
  // the call just started.
  client->terminateCall(0);
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].session(), retainedSession);
  // Its end report removes the line.
  client->slots.clear();
  // Built by hand because callInfo() reports to the client's current session, which is now the new
  // one.
  gn::NoticeAttributes a;
  a.setValue("call_state", 7);
  retainedSession->notifyCallInfo(a);
  pump();
  EXPECT_EQ(client->slots, std::vector<std::string>{"retainedState(0,7)"});
  EXPECT_TRUE(client->getRetainedCallIds().empty());
  EXPECT_FALSE(retainedSession->isRetained());
}

// Repeated reports for media type 2 must not start the engine twice, and a start it refuses takes
// the medium out of the call.
TEST_F(ClientTest, ScreenSharingStartsOnceAndARefusalRemovesIt) {
  client->startCall(params("100"), "t");
  callInfo(4);
  auto screenReport = [&](int state) {
    gn::NoticeAttributes a;
    a.setValue("media_type", 2);
    a.setValue("media_mode", 0);
    a.setValue("media_state", state);
    a.set("endpoint_address", "192.0.2.1");
    a.set("endpoint_port", "443");
    client->session()->notifyMediaState(a);
    pump();
  };
  {
    gn::NoticeAttributes a;
    a.setValue("media_type", 2);
    a.set("endpoint_address", "192.0.2.1");
    a.set("endpoint_port", "443");
    a.set("internal_address", "10.1.1.1");
    a.set("internal_port", "8443");
    a.set("crt_fingerprint", "AB:CD");
    a.set("crt_cname", "data");
    client->session()->notifyMediaEndpoints(a);
    // The same endpoints a second time must not reach the engine again: it counts one change.
    client->session()->notifyMediaEndpoints(a);
    pump();
  }
  auto& screen = *engines.screens.back();
  EXPECT_EQ(screen.endpointChanges, 1);
  // The port is the one from endpoint_port, not the internal 8443.
  EXPECT_EQ(screen.lastData.port(), 443);
  screenReport(4);
  // A second state 4 in a row does not start the engine again.
  screenReport(4);
  EXPECT_EQ(screen.starts, 1);
  EXPECT_EQ(client->slots.back(), "mediaState(2,4)");

  // The medium ends and comes again; this time the engine refuses.
  screenReport(7);
  screen.startResult = false;
  sip.clear();
  client->slots.clear();
  screenReport(4);
  // The counter includes the refused attempt.
  EXPECT_EQ(screen.starts, 2);
  // The application is told nothing about a medium that did not start; the call gets a removal
  // instead, a set-media notice whose "set_media" is "0".
  EXPECT_TRUE(client->slots.empty());
  auto notices = sip.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind(), Notice::SetMedia);
  EXPECT_EQ(notices[0].get("set_media"), "0");
  EXPECT_EQ(notices[0].media(), (gn::MediaMap{{2, MediaOptions{0, -1}}}));
}

// Covers the media types a broadcast accepts, the short form of startCall and the way broadcast
// flags map to mode and force.
TEST_F(ClientTest, BroadcastAndShortStartRules) {
  // Type 1 is refused with an exception; types 2 and 4 are accepted in these tests.
  EXPECT_THROW(client->setBroadcast(1, true, false, false), gn::VoIPException);
  EXPECT_EQ(client->startCall("899", 1, 2, false, "net"), 0);
  // Reads the notice's JSON back with the parser instead of comparing text. The chat mode is 1
  // here, against 3 for a start from plain parameters.
  EXPECT_EQ(gn::CallStartParams::fromJSON(sip.notices().at(0).get("info")).chatMode, 1u);
  callInfo(4);
  client->impl().setNoticeDelay(std::chrono::milliseconds(1));
  sip.clear();
  client->setBroadcast(4, true, false, false);
  // Waits for the first notice before asking again; otherwise the second request could merge into
  // the waiting one and only one notice would leave.
  ASSERT_TRUE(runUntil([&] { return sip.size() >= 1; }));
  client->setBroadcast(4, true, true, true);
  ASSERT_TRUE(runUntil([&] { return sip.size() >= 2; }));
  auto notices = sip.notices();
  // Flags (true, false, false) give mode 2 without force, and (true, true, true) give mode 0 with
  // force.
  EXPECT_EQ(notices[0].media().at(4).mode, 2);
  EXPECT_EQ(notices[0].get("br_force"), "0");
  EXPECT_EQ(notices[1].media().at(4).mode, 0);
  EXPECT_EQ(notices[1].get("br_force"), "1");
}

}  // namespace
