// The broadcast, softphone-recording, breakout-room, dial-out, advanced-call,
// chat and raw real-time message features, and the session operations behind
// them, over a live session on the SDK worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "SessionFixture.h"
#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace broadcast_and_call_features_test {

using tb::types::SessionId;

// The command names and parameters of the lines sent, request ids left out.
std::string withoutId(const std::string& line) {
  auto first = line.find(' ');
  // A line without a space has no id to remove and is returned whole.
  if (first == std::string::npos) return line;
  auto second = line.find(' ', first + 1);
  // The second word is dropped whatever it is: "DIALOUT 17 5550100 Ann" becomes "DIALOUT 5550100
  // Ann", and "RP_STOP 17" becomes "RP_STOP". The second part keeps its leading space, so no new
  // one is added.
  return second == std::string::npos ? line.substr(0, first) : line.substr(0, first) + line.substr(second);
}

class BroadcastAndCallFeaturesTest : public qrv_test::SessionFixture {
 protected:
  // Leaves a session with a configured client and a live connection, which the tests that look at
  // sent lines need. It returns void because the ASSERT macros may only be used in such functions.
  void startConnected() {
    session = makeSession();
    ASSERT_TRUE(session->initClient());
    ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
    connect(7);
  }

  // The lines sent after the first `from`, without request ids, once
  // `count` of them are there.
  std::vector<std::string> sentAfter(size_t from, size_t count) {
    // Lines are sent from the worker, so they may arrive after the calls have returned. If the
    // wait runs out, the check fails but the lines are still returned, so the comparison shows
    // which ones came.
    EXPECT_TRUE(waitFor([&] { return sentLines().size() >= from + count; }));
    auto lines = sentLines();
    std::vector<std::string> out;
    // Everything after from is returned, not just count lines, so a surplus command that has
    // already arrived makes the comparison fail as well.
    for (size_t i = from; i < lines.size(); ++i) out.push_back(withoutId(lines[i]));
    return out;
  }
};

TEST_F(BroadcastAndCallFeaturesTest, FeaturesReachTheMeetingCoreWithTheirCommands) {
  startConnected();
  // The features are reached through the proxy, as a user of the API would, and the test then
  // looks at the two results: the commands sent and the lines logged.
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  // Counts what connecting has already sent, so that only the commands of the calls below are
  // compared.
  size_t before = sentLines().size();
  qrv_test::ScopedCapture log;
  // One call sends two commands, RP_STOP and PP_STOP, which is why seven calls give eight lines.
  proxy.broadcastFeature()->stop();
  // A number of rooms is sent with a plus sign, here +3, while closing all of them sends a lone
  // minus.
  proxy.subConferenceFeature()->createRooms(3);
  proxy.subConferenceFeature()->closeAllRooms();
  proxy.dialoutFeature()->dialout("5550100", "Ann", "x", "");
  proxy.dialoutFeature()->dropDialout(12);
  proxy.broadcastFeature()->seekRecording(120);
  proxy.softphoneRecordingFeature()->stopRecording();
  EXPECT_EQ(sentAfter(before, 8), (std::vector<std::string>{
                                      "RP_STOP",
                                      "PP_STOP",
                                      "SUBCONFERENCE-ROOMS +3",
                                      "SUBCONFERENCE-ROOMS -",
                                      "DIALOUT 5550100 Ann x",
                                      "DIALOUT-DROP 12",
                                      "RP_SEEK 120",
                                      "SPC-RECORDING False",
                                  }));
  std::vector<std::string> lines;
  // Other lines may be logged while the commands are sent, so only those with the API prefix are
  // compared.
  for (auto& m : log->messages())
    if (m.rfind("[SDK][API]", 0) == 0) lines.push_back(m);
  // One line for both stops; the seek position and the dial-out are not written.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[SDK][API][Broadcast] stop ",
                       "[SDK][API][Rooms] createRooms 3 ",
                       "[SDK][API][Rooms] closeAllRooms ",
                       "[SDK][API][Broadcast] seekRecording ",
                       "[SDK][API][SPRec] stopRecording ",
                   }));
}

TEST_F(BroadcastAndCallFeaturesTest, SessionWithoutClientWarnsOnceForEachGuardedOperation) {
  // initClient() is left out on purpose: the session exists but has no client, which is the state
  // each guarded operation has to recognise.
  session = makeSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* sp = proxy.softphoneRecordingFeature();
  auto* bc = proxy.broadcastFeature();
  auto* rooms = proxy.subConferenceFeature();
  // neutral calls the operation and tells whether its answer was the default one. An operation
  // without a result uses the comma operator to return true, so for it only the warning is
  // checked.
  struct Case {
    const char* warned;  // the operation named in the warning
    std::function<bool()> neutral;
  };
  // The warning names the session's operation, not the feature's method: playRecording() is
  // reported as playRecordingBroadcast. An entry therefore also proves which session call the
  // feature leads to.
  std::vector<Case> cases = {
      // The own attendee's id without a client is 0, and 0 is what is asked.
      {"isSpcRecordingActive", [&] { return !sp->isRecordingActive(); }},
      {"isSpcRecordingActive", [&] { return !sp->isRecordingActive(SessionId{4}); }},
      {"toggleSpcRecording", [&] { return sp->toggleRecording(), true; }},
      {"startSpcRecording", [&] { return sp->startRecording("a", "b", "c"), true; }},
      {"getBroadcastingState", [&] { return bc->getBroadcastingState() == 0; }},
      {"getBroadcasterOwnerId", [&] { return bc->getBroadcasterOwnerId() == SessionId{0}; }},
      {"getRecordingBroadcastDuration", [&] { return bc->getRecordingBroadcastDuration() == 0; }},
      {"getRecordingBroadcastProgress", [&] { return bc->getRecordingBroadcastProgress() == 0; }},
      {"getBroadcastResourceAudioUrl", [&] { return bc->getBroadcastResourceAudioUrl().empty(); }},
      {"getBroadcastResourceGlintorUrl", [&] { return bc->getBroadcastResourceGlintorUrl().empty(); }},
      {"getPresentationUrl", [&] { return bc->getPresentationUrl().empty(); }},
      {"getPresentationPageUrl", [&] { return bc->getPresentationPageUrl().empty(); }},
      {"startRecordingBroadcast", [&] { return bc->startRecording("u", true, "s", "t"), true; }},
      {"playRecordingBroadcast", [&] { return bc->playRecording(), true; }},
      {"pauseRecordingBroadcast", [&] { return bc->pauseRecording(), true; }},
      {"startPresentationBroadcast", [&] { return bc->startPresentation("p", "q"), true; }},
      {"showPresentationPage", [&] { return bc->showPresentationPage("2"), true; }},
      {"updateSubConferenceRooms", [&] { return rooms->updateRooms({}), true; }},
      {"setSubConferenceRoomTimeout", [&] { return rooms->setRoomTimeout(30, 2, true), true; }},
      {"getAbstractAttendee", [&] { return session->getAbstractAttendee(SessionId{4}) == nullptr; }},
      {"getAttendeesCount", [&] { return session->getAttendeesCount(-2) == 0; }},
      {"isBroadcaster", [&] { return !session->isBroadcaster(SessionId{4}); }},
      {"announceActiveSpeaker", [&] { return session->announceActiveSpeaker(true, false), true; }},
  };
  for (const auto& c : cases) {
    // A fresh capture per case keeps the warnings of earlier cases out of the count.
    qrv_test::ScopedCapture log;
    LOG_INF("case %s", c.warned);  // the logger folds repeated lines
    EXPECT_TRUE(c.neutral()) << c.warned;
    auto lines = log->messages();
    // Exactly one is required, so an operation that checks for the client twice, or calls another
    // guarded one on the way, would fail here.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.warned) + ": meeting client is not configured"),
              1)
        << c.warned;
  }
  // The call features stay silent without a client.
  qrv_test::ScopedCapture log;
  proxy.dialoutFeature()->dialout("a", "b", "c", "d");
  // The refusal shows only in the return value, since nothing is logged for it.
  EXPECT_FALSE(session->setSelfHold(true, 0));
  for (auto& m : log->messages()) EXPECT_EQ(m.find("not configured"), std::string::npos) << m;
}

TEST_F(BroadcastAndCallFeaturesTest, InfoLinesOfTheRoomsAndWithTheSessionGone) {
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy proxy(nullptr, gone);
  // Drops the test's reference after the proxy was built. The calls below then give defaults
  // without the "not configured" warning of a session that lacks a client, so the proxy does not
  // keep the session alive.
  gone.reset();
  qrv_test::ScopedCapture log;
  proxy.subConferenceFeature()->setRoomTimeout(30, 2, true);
  proxy.subConferenceFeature()->updateRooms({});
  proxy.broadcastFeature()->startRecording("https://rec", true, "s", "t");
  // The getters and the retained-call functions answer with defaults and must log nothing, as the
  // complete log is compared below.
  EXPECT_EQ(proxy.broadcastFeature()->getBroadcasterOwnerId(), SessionId{0});
  EXPECT_EQ(proxy.broadcastFeature()->getBroadcastResourceGlintorUrl(), "");
  EXPECT_FALSE(proxy.advancedCallFeature()->hasRetainedCalls());
  EXPECT_TRUE(proxy.advancedCallFeature()->retainedCalls().empty());
  EXPECT_FALSE(proxy.advancedCallFeature()->retainCall(tb::types::CallId{3}));
  EXPECT_FALSE(proxy.softphoneRecordingFeature()->isRecordingActive());
  // The line is written even though no session is there to act on the call. Room settings appear
  // with their values, true as 1, whereas the recording's address and texts are left out.
  EXPECT_EQ(log->messages(), (std::vector<std::string>{
                                 "[SDK][API][Rooms] setRoomTimeout 30 2 1 ",
                                 "[SDK][API][Rooms] updateRooms ",
                                 "[SDK][API][Broadcast] startRecording ",
                             }));
}

// The API lines of `log`, in order.
std::vector<std::string> apiLines(qrv_test::ScopedCapture& log) {
  std::vector<std::string> lines;
  for (auto& m : log->messages())
    if (m.rfind("[SDK][API]", 0) == 0) lines.push_back(m);
  return lines;
}

TEST_F(BroadcastAndCallFeaturesTest, ChatAndRawMessagesGoOutWithTheirTextsKeptOutOfTheLog) {
  // The messages have to be sent for real, so this test needs the connected session, unlike the
  // one that follows.
  startConnected();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* chat = proxy.chatFeature();
  auto* raw = proxy.rawRTMessagesFeature();
  size_t before = sentLines().size();
  qrv_test::ScopedCapture log;
  // The returned number is a message id: nonzero on success, and larger for each later message.
  const uint32_t first = chat->sendPrivateMessage(SessionId{42}, "my PIN is 4711");
  // (Another recipient: the logger folds a line repeated at once.)
  const uint32_t second = chat->sendPrivateMessage(SessionId{43}, "abc");
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);
  // The 5 is a set of roles that goes out by name as Moderator,Listener. A room message is
  // addressed as SC: and the room number, where -1 is sent as it is.
  EXPECT_GT(chat->sendBroadcastMessage(5, "abc"), second);
  EXPECT_GT(chat->sendRoomMessage(-1, "abc"), second);
  // A raw message is sent as it stands, without a request id. withoutId() still removes its second
  // word, so 4711 is absent from the expected line although it was sent.
  raw->sendMessage("NOTE 4711 secret");
  // An empty raw message sends nothing, which is why six calls give five lines, but its API line
  // is still logged.
  raw->sendMessage("");
  // Chat texts travel in Base64, so abc appears as YWJj and blanks in a text cannot break up the
  // command.
  EXPECT_EQ(sentAfter(before, 5), (std::vector<std::string>{
                                      "CHAT-SEND 42 bXkgUElOIGlzIDQ3MTE=",
                                      "CHAT-SEND 43 YWJj",
                                      "CHAT-SEND Moderator,Listener YWJj",
                                      "CHAT-SEND SC:-1 YWJj",
                                      "NOTE secret",
                                  }));
  // A text is replaced by three stars, and of a raw message only the first word is kept. An empty
  // text stays empty instead of being starred.
  EXPECT_EQ(apiLines(log), (std::vector<std::string>{
                               "[SDK][API][Chat] sendPrivateMessage 42 *** ",
                               "[SDK][API][Chat] sendPrivateMessage 43 *** ",
                               "[SDK][API][Chat] sendBroadcastMessage 5 *** ",
                               "[SDK][API][Chat] sendRoomMessage -1 *** ",
                               "[SDK][API][RT] sendMessage NOTE *** ",
                               "[SDK][API][RT] sendMessage  ",
                           }));
  // Searches the whole log and not just the API lines, because the sending code below the API
  // could write the text too.
  for (auto& m : log->messages()) EXPECT_EQ(m.find("4711"), std::string::npos) << m;
}

TEST_F(BroadcastAndCallFeaturesTest, ChatWithTheSessionGoneAnswers0AndWritesOnlyItsLine) {
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy proxy(nullptr, gone);
  gone.reset();
  qrv_test::ScopedCapture log;
  // 0 can stand for "not sent" because ids of messages that were sent are greater than 0.
  EXPECT_EQ(proxy.chatFeature()->sendPrivateMessage(SessionId{3}, "hi"), 0u);
  EXPECT_EQ(proxy.chatFeature()->sendRoomMessage(2, ""), 0u);
  // A raw message of one word has nothing after it to hide, so it is logged in full and without
  // stars.
  proxy.rawRTMessagesFeature()->sendMessage("PING");
  // The complete log is compared, so a warning about the session that is gone would fail the test.
  EXPECT_EQ(log->messages(), (std::vector<std::string>{
                                 "[SDK][API][Chat] sendPrivateMessage 3 *** ",
                                 "[SDK][API][Chat] sendRoomMessage 2  ",
                                 "[SDK][API][RT] sendMessage PING ",
                             }));
}

}  // namespace broadcast_and_call_features_test
