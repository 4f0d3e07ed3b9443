// The meeting client session: every entry without a client, the queued,
// inline and waited forms on a real "SDKIO" worker, the start of a meeting
// session, the password answer, and the order of the teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "qrv_test/LogCapture.h"
#include "SessionFixture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VoiceEngineProxy.h"
#include "voip/src/AudioEngine.h"

namespace meeting_client_session_test {

using qrv_test::Gate;
using tb::MeetingClientSession;
using tb::types::CallId;
using tb::types::SessionId;

// --- without a client ---

struct NoClientCase {
  // This is the name in the warning, which can differ from the method called: close logs
  // "stopMeetingSession" and setConferenceAttribute logs "conferenceAttributeSet".
  const char* name;      // the name logged; nullptr when silent
  bool queues;           // bound entries queue a job that finds no client
  std::function<bool(MeetingClientSession&)> neutral;  // calls; true when the answer is neutral
};

// Adapts an entry without an answer to the table's form; the result is always true, so such a row
// rests on its warning and queue checks. f is captured by value because the returned function
// outlives this call.
template <class F>
std::function<bool(MeetingClientSession&)> none(F f) {
  return [f](MeetingClientSession& s) {
    f(s);
    return true;
  };
}

// The table is built on the first call and kept until the program ends, so the reference stays
// valid. A row for a new entry needs the exact logged name, whether the entry queues a job, and a
// check of its neutral answer. That answer depends on the type: false, 0, empty, a null pointer,
// or -1 for a conference attribute.
const std::vector<NoClientCase>& noClientCases() {
  using S = MeetingClientSession;
  using tb::types::CallRole;
  using tb::types::LobbyMode;
  using tb::types::MutePolicy;
  static const std::vector<NoClientCase> cases = {
      {"stopMeetingSession", false, none([](S& s) { s.stopMeetingSession(); })},
      {"providePassword", false, none([](S& s) { s.providePassword("pw"); })},
      {"muteGroup", false, [](S& s) { return !s.muteGroup(MutePolicy::Strict, CallRole::Moderator); }},
      {"holdGroup", false, none([](S& s) { s.holdGroup(true, CallRole::Speaker); })},
      {"lobbyMode", false, none([](S& s) { s.lobbyMode(LobbyMode::wait); })},
      {"qaMode", false, [](S& s) { return !s.qaMode(true); }},
      {"qaTalkNext", false, [](S& s) { return !s.qaTalkNext(); }},
      {"qaClearQueue", false, [](S& s) { return !s.qaClearQueue(); }},
      {"qaRequest", false, [](S& s) { return !s.qaRequest(SessionId{3}, true); }},
      {"qaAllowTalk", false, [](S& s) { return !s.qaAllowTalk(SessionId{3}, false); }},
      {"setModerator", false, none([](S& s) { s.setModerator("x"); })},
      {"setAppData", false, [](S& s) { return !s.setAppData("data"); }},
      {"setCallDropTimer", false, none([](S& s) { s.setCallDropTimer(30, 4); })},
      {"setConferenceDropTimer", false, none([](S& s) { s.setConferenceDropTimer(30); })},
      {"deleteConferenceTimer", false, none([](S& s) { s.deleteConferenceTimer(9); })},
      {"conferenceAttributeSet", false, none([](S& s) { s.setConferenceAttribute(tb::meeting::Attribute(0xF03, 2)); })},
      {"stopConference", false, none([](S& s) { s.stopConference(); })},
      {"toggleLock", false, [](S& s) { return !s.toggleLock(); }},
      {"toggleRecording", false, [](S& s) { return !s.toggleRecording(); }},
      {"createSubConferenceRooms", false, none([](S& s) { s.createSubConferenceRooms(4); })},
      {"closeSubConferenceRooms", false, none([](S& s) { s.closeSubConferenceRooms(); })},
      {nullptr, true, none([](S& s) { s.dialout("a", "b", "c", ""); })},
      {nullptr, true, none([](S& s) { s.dropDialout(5); })},
      {"startAudioCall", false, none([](S& s) { s.startAudioCall(); })},
      {"stopAudioCall", false, none([](S& s) { s.stopAudioCall(); })},
      {"toggleClientMute", false, none([](S& s) { s.toggleClientMute(); })},
      {"toggleClientHold", false, [](S& s) { return !s.toggleClientHold(); }},
      {"sendDTMFCommand", false, none([](S& s) { s.sendDTMFCommand("12#"); })},
      {"setWelcomePromtEnabled", false, none([](S& s) { s.setWelcomePromtEnabled(false); })},
      {"saveBundle", false, none([](S& s) { s.saveBundle(); })},
      {"restoreBundle", false, none([](S& s) { s.restoreBundle("b"); })},
      {"hangupCall", false, none([](S& s) { s.hangupCall(CallId{2}); })},
      {nullptr, false, none([](S& s) { s.hangupAllCalls(); })},
      {"retainCall", false, [](S& s) { return !s.retainCall(CallId{2}); }},
      {"retainedCalls", false, [](S& s) { return s.retainedCalls().empty(); }},
      {"getAttendee", false, [](S& s) { return s.getAttendee(SessionId{3}) == nullptr; }},
      {"reactWithEmoji", false, none([](S& s) { s.reactWithEmoji(tb::types::ReactionType{2}); })},
      {nullptr, false, [](S& s) { return !s.setSelfHold(true, 1); }},
      {nullptr, true, none([](S& s) { s.setAttendeeCustomName(SessionId{3}, "n", "a", true); })},
      {"sendPrivateMessage", false, [](S& s) { return s.sendPrivateMessage(SessionId{3}, "hi") == 0; }},
      {"sendBroadcastMessage", false, [](S& s) { return s.sendBroadcastMessage(5, "hi") == 0; }},
      {"sendRoomMessage", false, [](S& s) { return s.sendRoomMessage(2, "hi") == 0; }},
      {"sendRawRTMessage", false, none([](S& s) { s.sendRawRTMessage("RAW"); })},
      {"stopMeetingSession", false, none([](S& s) { s.close(); })},
      {"conferenceAttributeSet", false, none([](S& s) { s.conferenceAttributeSet("conference_lobby", "wait"); })},
      {"getMeetingId", false, [](S& s) { return s.getMeetingId().empty(); }},
      {"getConferenceId", false, [](S& s) { return s.getConferenceId() == 0; }},
      {"getConferenceNumber", false, [](S& s) { return s.getConferenceNumber() == 0; }},
      {"getGUID", false, [](S& s) { return s.getGUID().empty(); }},
      {"getCallingName", false, [](S& s) { return s.getCallingName().empty(); }},
      {"getCreationDateTime", false, [](S& s) { return s.getCreationDateTime() == 0; }},
      {"getGroupState", false, [](S& s) { return s.getGroupState(CallRole::Speaker) == tb::GroupState{}; }},
      {"hasMedia", false, [](S& s) { return !s.hasMedia(); }},
      {"isVoIPCallActive", false, [](S& s) { return !s.isVoIPCallActive(); }},
      {"isClientMuted", false, [](S& s) { return !s.isClientMuted(); }},
      {"isVoIPCallMuted", false, [](S& s) { return !s.isVoIPCallMuted(); }},
      {nullptr, false, [](S& s) { return !s.isClientHeld(); }},
      {nullptr, false, [](S& s) { return s.getSessionId() == SessionId{0}; }},
      {nullptr, false, [](S& s) { return !s.hasOwnSessionId(); }},
      {nullptr, false, [](S& s) { return s.getMedia() == 0; }},
      {nullptr, false, [](S& s) { return s.getExtendedRole() == 0; }},
      {nullptr, false, [](S& s) { return s.getRole() == 0; }},
      {nullptr, false, [](S& s) { return s.getConferenceAttribute(0xF03) == -1; }},
      {nullptr, false, [](S& s) { return !s.isLocked(); }},
      {nullptr, false, [](S& s) { return !s.isRecording(); }},
      {nullptr, false, [](S& s) { return !s.isQAMode(); }},
      {nullptr, false, [](S& s) { return !s.isOnHold(); }},
      {nullptr, false, [](S& s) { return !s.isSessionStarted(); }},
  };
  return cases;
}

TEST(MeetingClientSessionNoClient, EveryEntryWarnsOrStaysSilentQueuesNothingAndAnswersNeutral) {
  // A loop nobody runs: whatever an entry queues stays there to be counted.
  boost::asio::io_context io;
  // initClient is not called, so the session has a loop to post to but no client.
  auto session = std::make_shared<MeetingClientSession>();
  session->setIOService(&io);
  for (const auto& c : noClientCases()) {
    SCOPED_TRACE(c.name ? c.name : "(silent)");
    // A fresh capture for each row keeps one entry's warnings out of the next row's check.
    qrv_test::ScopedCapture log;
    EXPECT_TRUE(c.neutral(*session));
    std::vector<std::string> warnings;
    // Lines saying that the previous message was repeated are left out: they come from the log,
    // not from the entry under test.
    for (auto& e : log->entries())
      if (e.level == Log::WRN && e.message.rfind("The previous message repeated", 0) != 0)
        warnings.push_back(e.message);
    if (c.name)
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.name) + ": meeting client is not configured"});
    else
      EXPECT_TRUE(warnings.empty());
    // An io_context that ran out of work counts as stopped, and poll would then return 0 at once.
    // Without the restart, a job queued by a later row would go unseen.
    io.restart();
    // poll returns the number of handlers it ran, which here is the number of jobs the entry
    // queued.
    EXPECT_EQ(io.poll(), c.queues ? 1u : 0u);  // a bound job runs and finds no client
    EXPECT_FALSE(session->isConfigured());
  }
  session->setIOService(nullptr);  // nobody runs the loop: tear down inline
}

// --- on the worker ---

struct Journal {
  // The worker adds lines while the test thread reads them, so both go through the mutex.
  std::mutex m;
  std::vector<std::string> lines;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    lines.push_back(s);
  }
  // Returns a copy made under the lock, so the caller can compare it while the worker goes on
  // adding.
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> l(m);
    return lines;
  }
};

// A meeting client whose start answers a set id (or throws) and keeps the
// parameters it was given; cleanup and destruction go into the journal.
class FakeClient : public tb::MeetingClient {
 public:
  FakeClient(boost::asio::io_context& io, Journal& j) : tb::MeetingClient(io), journal(j) {}
  // Written when the last shared owner lets go, so its place in the journal shows when the
  // session, the proxies and any queued job have all released the client.
  ~FakeClient() override { journal.add("client destroyed"); }
  // The parameters are stored and counted before the throw, so a failing start leaves its trace
  // too.
  int32_t startMeetingSession(const tb::MeetingSessionParameters& p) override {
    started.push_back(p);
    ++startCount;
    if (throwOnStart) throw std::runtime_error("start went wrong");
    return startAnswer;
  }
  // The line is added before the base does its cleanup, and the base is still called so that the
  // real state is cleared.
  void cleanupSessionState() override {
    journal.add("cleanupSessionState");
    tb::MeetingClient::cleanupSessionState();
  }
  // A reference, so the journal has to outlive the client, even one whose destruction is still
  // queued on the worker.
  Journal& journal;
  std::vector<tb::MeetingSessionParameters> started;
  // Atomic because the test thread polls it while the worker runs the start.
  std::atomic<int> startCount{0};
  // A test sets these two before it asks for a start; the start reads them when it runs.
  int32_t startAnswer = 42;
  bool throwOnStart = false;
};

class JournalVoice : public tb::VoiceEngineProxy {
 public:
  JournalVoice(std::shared_ptr<tb::MeetingClient> c, Journal& j) : tb::VoiceEngineProxy(std::move(c)), journal(j) {}
  // A derived destructor runs before its base's, so this line is written while the proxy still
  // holds its reference to the client.
  ~JournalVoice() override { journal.add("voice proxy destroyed"); }
  Journal& journal;
};

class JournalVideo : public tb::VideoEngineProxy {
 public:
  JournalVideo(std::shared_ptr<tb::MeetingClient> c, Journal& j) : tb::VideoEngineProxy(std::move(c)), journal(j) {}
  ~JournalVideo() override { journal.add("video proxy destroyed"); }
  Journal& journal;
};

class MeetingClientSessionTest : public qrv_test::SessionFixture {
 protected:
  // Factories making FakeClient and the journalling proxies.
  MeetingClientSession::Factories fakes() {
    // The three factories capture the fixture, and what they make writes to its one journal, so
    // the order between client and proxies can be read from a single list.
    MeetingClientSession::Factories f;
    f.client = [this](boost::asio::io_context& io) {
      ++clientsMade;
      auto c = std::make_shared<FakeClient>(io, journal);
      // A plain pointer, so that the fixture does not keep the client alive and distort the
      // destruction order. It may be used only while the session still holds the client.
      lastFake = c.get();
      return c;
    };
    f.voiceEngine = [this](std::shared_ptr<tb::MeetingClient> c) {
      return std::make_shared<JournalVoice>(std::move(c), journal);
    };
    f.videoEngine = [this](std::shared_ptr<tb::MeetingClient> c) {
      return std::make_shared<JournalVideo>(std::move(c), journal);
    };
    return f;
  }

  // A real client in a connected call.
  void startConnected() {
    // The client must exist and the start must be accepted before the connection is answered. A
    // failed ASSERT leaves this helper, not the test that called it. The 7 becomes the own session
    // id, which shows up in the commands sent later.
    session = makeSession();
    ASSERT_TRUE(session->initClient());
    ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
    connect(7);
  }

  Journal journal;
  std::atomic<int> clientsMade{0};
  FakeClient* lastFake = nullptr;
};

// The command names and parameters of the lines sent, request ids left out.
std::vector<std::string> withoutIds(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    auto first = l.find(' ');
    // Cuts out the second word with the blank before it: "QA-MODE 17 True" becomes "QA-MODE True".
    // A line of two words keeps its first, and a line without a blank stays whole.
    auto second = first == std::string::npos ? std::string::npos : l.find(' ', first + 1);
    out.push_back(second == std::string::npos ? l.substr(0, first) : l.substr(0, first) + l.substr(second));
  }
  return out;
}

TEST_F(MeetingClientSessionTest, QueuedEntriesReachTheClientInCallOrder) {
  startConnected();
  // Connecting has sent lines of its own, so only those after this mark are compared.
  size_t before = sentLines().size();
  EXPECT_TRUE(session->muteGroup(tb::types::MutePolicy::Relaxed, tb::types::CallRole::Moderator));
  // The wire words need not match the enum names: this call is expected as "False Speaker", while
  // the hold of the same role goes out as "Listener".
  EXPECT_TRUE(session->muteGroup(tb::types::MutePolicy::None, tb::types::CallRole::Listener));
  session->holdGroup(true, tb::types::CallRole::Listener);
  session->lobbyMode(tb::types::LobbyMode::wait);
  EXPECT_TRUE(session->qaMode(true));
  EXPECT_TRUE(session->qaRequest(SessionId{12}, false));
  // The command carries the own session id 7 from the connection, and the 1 is sent as "novoice".
  EXPECT_TRUE(session->setSelfHold(true, 1));
  session->createSubConferenceRooms(4);
  session->closeSubConferenceRooms();
  // The numeric pair goes out as text: 0xF03 as "conference_lobby" and its value 2 as "wait".
  session->setConferenceAttribute(tb::meeting::Attribute(0xF03, 2));
  session->sendRawRTMessage("RAW-LINE 1");
  session->reactWithEmoji(tb::types::ReactionType{3});
  session->setCallDropTimer(30, 12);
  session->dialout("a", "b", "c", "");
  // Sending happens on the worker, so the test waits for one line for each of the 14 calls. It
  // must be an ASSERT, since the code below indexes into those lines.
  ASSERT_TRUE(waitFor([&] { return sentLines().size() >= before + 14; }));
  auto lines = sentLines();
  std::vector<std::string> sent(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  // The raw line is the eleventh call, hence index 10. It carries no request id, so withoutIds
  // would cut off its "1"; it is checked by itself and removed first.
  std::vector<std::string> raw{sent[10]};
  EXPECT_EQ(raw, std::vector<std::string>{"RAW-LINE 1"});
  sent.erase(sent.begin() + 10);
  EXPECT_EQ(withoutIds(sent), (std::vector<std::string>{
                                  "MUTE-GROUP Relaxed Moderator",
                                  "MUTE-GROUP False Speaker",
                                  "HOLD-GROUP True Listener",
                                  "LOBBY-MODE wait",
                                  "QA-MODE True",
                                  "QA-REQUEST 12 False",
                                  "HOLD-SELF True 7 novoice",
                                  "SUBCONFERENCE-ROOMS +4",
                                  "SUBCONFERENCE-ROOMS -",
                                  "ATTRIBUTE-SET conference_lobby wait",
                                  "SET-TELEMOJI 7 3",
                                  "SET-TIMER 30 DROP 12",
                                  "DIALOUT a b c",
                              }));
}

// The id is answered to the caller right away, while the command that carries it is sent later by
// the worker. The two must agree, or a response could not be matched to the message it belongs to.
TEST_F(MeetingClientSessionTest, ChatEntriesAnswerIncreasingRequestIdsThatTheirCommandsCarry) {
  startConnected();
  uint32_t a = session->sendPrivateMessage(SessionId{12}, "hello");
  uint32_t b = session->sendBroadcastMessage(5, "all");
  // 0 is what these entries answer without a client, so a real id must differ from it.
  ASSERT_NE(a, 0u);
  EXPECT_GT(b, a);
  ASSERT_TRUE(waitFor([&] {
    int n = 0;
    for (auto& l : sentLines()) n += l.rfind("CHAT-SEND", 0) == 0;
    return n == 2;
  }));
  std::vector<std::string> chat;
  for (auto& l : sentLines())
    if (l.rfind("CHAT-SEND", 0) == 0) chat.push_back(l);
  EXPECT_EQ(chat[0].rfind("CHAT-SEND " + std::to_string(a) + " ", 0), 0u) << chat[0];
  EXPECT_EQ(chat[1].rfind("CHAT-SEND " + std::to_string(b) + " ", 0), 0u) << chat[1];
  // The 5 given as recipients reaches the wire as two role names joined by a comma.
  EXPECT_NE(chat[1].find("Moderator,Listener"), std::string::npos) << chat[1];
}

TEST_F(MeetingClientSessionTest, AnEntryCalledOnTheWorkerRunsBeforeItReturns) {
  startConnected();
  auto client = session->client();
  // Starts as true, so the check fails if the entry did nothing.
  bool promptAfter = true;
  ASSERT_TRUE(onWorker([&] {
    // Already on the worker, the entry has to run inline. A queued job could not start before this
    // one returned, and the next line would still read the old value.
    session->setWelcomePromtEnabled(false);
    promptAfter = client->getVoIPClient()->getAudioEngine()->welcomePrompt();
  }));
  EXPECT_FALSE(promptAfter);
}

TEST_F(MeetingClientSessionTest, StopAudioCallClearsTheOwnAudioKeyAndSpeakerLevel) {
  startConnected();
  // The manager stores a copy of this record, so later changes to it would not be seen; the test
  // fetches the stored one through the session. Id 7 makes it the own attendee.
  auto record = std::make_shared<tb::MeetingAttendee>(SessionId{7});
  record->setAudioKey(tb::types::AudioKey{5});
  ASSERT_TRUE(onWorker([&] { session->client()->getAttendeesManager()->add(record); }));
  auto own = session->getAttendee(SessionId{7});  // the manager's copy
  ASSERT_TRUE(own);
  // Gives the attendee a speaker level to lose, so that the 0 at the end means it was cleared.
  own->setSpeaking(30);
  session->stopAudioCall();
  EXPECT_TRUE(waitFor([&] { return own->getAudioKey() == tb::types::AudioKey{0}; }));
  EXPECT_EQ(own->getSpeakerLevel(), 0u);
}

TEST_F(MeetingClientSessionTest, StartAppendsOneSlashAndAnswersTheClientsCallId) {
  session = makeSession(fakes());
  ASSERT_TRUE(session->initClient());
  auto* fake = lastFake;
  struct Case {
    std::string given, handed;
  };
  // A slash is added only where the address lacks one, so the second row does not get two. An
  // empty address stays empty instead of becoming "/".
  for (const Case& c : std::vector<Case>{{"wss://sbc.test", "wss://sbc.test/"},
                                         {"wss://sbc.test/", "wss://sbc.test/"},
                                         {"", ""}}) {
    auto p = qrv_test::validParameters();
    p.wsURL = c.given;
    EXPECT_EQ(session->startMeetingSession(p).value, 42);
    // Calling back on an empty vector is undefined, so the test stops here if no start arrived.
    ASSERT_FALSE(fake->started.empty());
    EXPECT_EQ(fake->started.back().wsURL, c.handed);
  }
  // Three starts on a session that has a client reuse it instead of making another.
  EXPECT_EQ(clientsMade.load(), 1);
}

TEST_F(MeetingClientSessionTest, StartWithoutAClientMakesOneWithItsProxies) {
  session = makeSession(fakes());
  EXPECT_FALSE(session->isConfigured());
  // initClient was not called, so the start itself has to make the client and both proxies before
  // it can answer the fake's 42.
  EXPECT_EQ(session->startMeetingSession(qrv_test::validParameters()).value, 42);
  EXPECT_EQ(clientsMade.load(), 1);
  EXPECT_TRUE(session->client());
  EXPECT_TRUE(session->voiceEngine());
  EXPECT_TRUE(session->videoEngine());
  // The delegates were handed over before the start.
  EXPECT_EQ(session->client()->getSessionNotificationsDelegate(), provider.getSessionNotificationsDelegate());
}

TEST_F(MeetingClientSessionTest, AThrowingStartAnswersMinusOneAndLogsTheException) {
  session = makeSession(fakes());
  ASSERT_TRUE(session->initClient());
  // Set after initClient, since the fake does not exist before it.
  lastFake->throwOnStart = true;
  qrv_test::ScopedCapture log;
  // The exception is thrown on the worker but must neither end it nor reach the caller: the caller
  // gets -1, and the text goes to the log at the fatal level.
  EXPECT_EQ(session->startMeetingSession(qrv_test::validParameters()).value, -1);
  bool logged = false;
  for (auto& e : log->entries()) logged |= e.level == Log::FLT && e.message == "exception: start went wrong";
  EXPECT_TRUE(logged);
}

TEST_F(MeetingClientSessionTest, TheStartLogLineMasksTheSecrets) {
  session = makeSession(fakes());
  qrv_test::ScopedCapture log;
  auto p = qrv_test::validParameters();
  // The PIN is set to a known text so that its absence can be checked.
  p.hostPin = "4321";
  session->startMeetingSession(p);
  std::string line;
  for (auto& m : log->messages())
    if (m.rfind("MeetingClientSession::startMeetingSession ", 0) == 0) line = m;
  // Needed for the checks below: in an empty line no secret would be found either, and the test
  // would pass without proving anything.
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("\nwsURL=wss://sbc.test/"), std::string::npos);
  EXPECT_NE(line.find("\nmeetingId=777"), std::string::npos);
  // The session key is searched for together with its field name, since the bare digits could
  // occur elsewhere in the line.
  for (const char* secret : {"4321", "TOKEN-1", "sessionKey=12"}) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
}

TEST_F(MeetingClientSessionTest, WaitedEntriesAnswerTheirDefaultAfterTheLimit) {
  session = makeSession(fakes());
  ASSERT_TRUE(session->initClient());
  // The limits are in seconds; short ones keep the two waits that must run out from slowing the
  // test.
  session->setWaitLimits(1, 1);
  Gate gate;
  boost::asio::post(worker.m_ioService, [&] { gate.wait(); });
  // From here on the worker is known to sit inside the gate's job, so nothing posted later can run
  // until the release.
  gate.waitEntered();
  // Each waited entry gives up with its own default: -1 for the call id and an empty list for the
  // retained calls. Giving up does not withdraw the job from the queue.
  EXPECT_EQ(session->startMeetingSession(qrv_test::validParameters()).value, -1);
  EXPECT_TRUE(session->retainedCalls().empty());
  gate.release();
  // The late start still runs.
  EXPECT_TRUE(waitFor([&] { return lastFake->startCount.load() == 1; }));
}

TEST_F(MeetingClientSessionTest, APasswordAnsweredWithAFailureIsLogged) {
  startConnected();
  // Capturing starts before the password is handed over, so the last check covers the whole path,
  // from the entry to the logged response.
  qrv_test::ScopedCapture log;
  session->providePassword("secret-pw");
  std::string line;
  ASSERT_TRUE(waitFor([&] {
    for (auto& l : sentLines())
      if (l.rfind("PASSWORD ", 0) == 0) line = l;
    return !line.empty();
  }));
  // Position 9 is just after "PASSWORD ". In a line starting "PASSWORD 17 " the next blank is at
  // 11, so two characters, "17", are taken.
  std::string id = line.substr(9, line.find(' ', 9) - 9);
  // The response must carry the id of the command to reach its handler. Code 3 is a failure and is
  // expected back in the warning.
  rt("RESPONSE " + id + " 3");
  std::vector<std::string> warnings;
  EXPECT_TRUE(waitFor([&] {
    // The condition is evaluated again and again, so the list is emptied each time to avoid
    // counting one warning twice.
    warnings.clear();
    for (auto& e : log->entries())
      if (e.level == Log::WRN && e.message.rfind("RT_PASSWORD", 0) == 0) warnings.push_back(e.message);
    return !warnings.empty();
  }));
  EXPECT_EQ(warnings, std::vector<std::string>{"RT_PASSWORD response code=3"});
  // The password itself never reaches the log.
  for (auto& m : log->messages()) EXPECT_EQ(m.find("secret-pw"), std::string::npos) << m;
}

TEST_F(MeetingClientSessionTest, DestructionDropsVideoThenVoiceThenCleansUpAndReleasesTheClient) {
  session = makeSession(fakes());
  ASSERT_TRUE(session->initClient());
  // The destructor waits for the teardown on the worker, so the journal is complete when this
  // returns. The proxies share ownership of the client, so "client destroyed" can come last only
  // if both are gone and nothing else still holds it.
  session.reset();
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"video proxy destroyed", "voice proxy destroyed",
                                                     "cleanupSessionState", "client destroyed"}));
}

TEST_F(MeetingClientSessionTest, ATeardownLeftQueuedAfterTheWaitRunsLaterOnItsOwnReferences) {
  session = makeSession(fakes());
  ASSERT_TRUE(session->initClient());
  // Keeps the destructor's wait short, since the blocked worker makes it run to its end.
  session->setWaitLimits(1, 1);
  Gate gate;
  boost::asio::post(worker.m_ioService, [&] { gate.wait(); });
  gate.waitEntered();
  session.reset();  // returns after its 1 s wait
  // The session is gone, yet nothing has been torn down: the proxies and the client now live on
  // through the queued job.
  EXPECT_TRUE(journal.get().empty());
  gate.release();
  // Waiting for the four lines also keeps the journal alive until the late teardown has finished
  // writing to it.
  EXPECT_TRUE(waitFor([&] { return journal.get().size() == 4; }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"video proxy destroyed", "voice proxy destroyed",
                                                     "cleanupSessionState", "client destroyed"}));
}

}  // namespace meeting_client_session_test

namespace meeting_client_session_test {

TEST_F(MeetingClientSessionTest, TheProxiesWaitedGettersAnswerFromTheWorker) {
  ASSERT_TRUE(engines.voice);
  // The device list is filled on the worker, where the engine is used, and before the session
  // exists, so the lookup below finds it complete.
  ASSERT_TRUE(onWorker([&] { engines.voice->playout = {{"A", "a"}, {"B", "b"}, {"C", "c"}}; }));
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  auto voice = session->voiceEngine();
  // "c" is at position 2. The setter returns at once, and the getter's job queues behind it, so no
  // separate wait is needed between the two.
  voice->setPlayoutDeviceByGuid("c", "");
  EXPECT_EQ(voice->getPlayoutDevice(), 2);  // queued first, so selected before the answer
  // Compared with the engine itself rather than a fixed value, so the test does not depend on its
  // state.
  EXPECT_EQ(voice->isVoiceEngineActivated(), gn::VoE::Engine::instance()->isActivated());
  auto video = session->videoEngine();
  // Works the same way: the getters queue behind the start. The rate is 0 because the camera lists
  // no formats and the wanted size is used alone.
  video->startVideoCapturing(gn::ViE::Device("u", "Cam"), 640, 360);
  EXPECT_EQ(video->getCaptureDevice().name, "Cam");
  EXPECT_EQ(video->getCaptureCapability(), (gn::ViE::VideoFormat{640, 360, 0}));
}

}  // namespace meeting_client_session_test

namespace meeting_client_session_test {

TEST_F(MeetingClientSessionTest, ARetainedCallIsListedByTheWaitedQuery) {
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  CallId id = session->startMeetingSession(qrv_test::validParameters());
  ASSERT_GE(id.value, 0);
  connect(7);
  // An id that belongs to no call is refused and must leave the list empty.
  EXPECT_FALSE(session->retainCall(CallId{id.value + 100}));  // only the active call
  EXPECT_TRUE(session->retainedCalls().empty());
  // Answers after the worker has done it, so the query that follows already lists the call.
  EXPECT_TRUE(session->retainCall(id));
  EXPECT_EQ(session->retainedCalls(), std::vector<CallId>{id});
}

}  // namespace meeting_client_session_test

namespace meeting_client_session_test {

// Builds on the null delegate so that it overrides just the two failures it counts. The counters
// are atomic because the worker raises them while the test thread polls.
class AudioOutcomes : public tb::VoIPNotificationsNullDelegate {
 public:
  void onAudioStartFailed() override { ++startFailed; }
  void onAudioStopFailed() override { ++stopFailed; }
  std::atomic<int> startFailed{0};
  std::atomic<int> stopFailed{0};
};


// A start or stop of computer audio that the client cannot carry out (no
// call is active) is reported, so that whoever asked stops waiting.
TEST_F(MeetingClientSessionTest, AnAudioStartOrStopWithoutACallIsReportedAsFailed) {
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  AudioOutcomes outcomes;
  // The client gets a plain pointer to a local object, and the delegate is set on the worker,
  // where it is also called.
  ASSERT_TRUE(onWorker([&] { session->client()->setVoIPNotificationsDelegate(&outcomes); }));
  // A client exists but no meeting was started, so there is no call to carry the audio. The
  // start's failure is awaited before the stop is asked for, which ties each count to its own
  // request.
  session->startAudioCall();
  EXPECT_TRUE(waitFor([&] { return outcomes.startFailed == 1; }));
  session->stopAudioCall();
  EXPECT_TRUE(waitFor([&] { return outcomes.stopFailed == 1; }));
  // The session outlives this function but the local delegate does not, so it is taken off, and
  // the call waits until the worker has done so.
  ASSERT_TRUE(onWorker([&] { session->client()->setVoIPNotificationsDelegate(nullptr); }));
}

}  // namespace meeting_client_session_test
