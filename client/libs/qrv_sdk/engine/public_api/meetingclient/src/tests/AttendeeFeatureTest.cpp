// The attendee feature, its snapshots and the attendee handles over a live
// session on the SDK worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "SessionFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingAttendeeFeatureImpl.h"
#include "meetingclient/src/proxies/MeetingAttendeeData.h"
#include "meetingclient/src/proxies/MeetingAttendeeImpl.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace attendee_feature_test {

using tb::types::SessionId;

TEST(MeetingAttendeeData, KeepsTheSourceValuesAndDerivesTheTests) {
  tb::MeetingAttendee source(SessionId{5});
  source.setSubconferenceRoom(3);
  source.setMediaFlags(8);
  source.setRole(tb::types::CallRole::Moderator);
  source.setTags(tb::types::CallTags{2});
  source.setName("Ann");
  tb::meeting::MeetingAttendeeData data(source);

  EXPECT_TRUE(data.isInRoom(3));
  EXPECT_FALSE(data.isInRoom(-1));
  EXPECT_TRUE(data.isInRoom(-2));
  EXPECT_TRUE(data.isScreenSharingPresenter());
  EXPECT_FALSE(data.hasAudio() || data.hasScreenSharing() || data.hasVideo() || data.isVideoPresenter());
  EXPECT_EQ(data.getExtraRole(), 129);  // a moderator tagged co-host
  EXPECT_EQ(data.isMuted(), data.isAudioMuted());
  EXPECT_FALSE(data.isBroadcaster());
  EXPECT_FALSE(data.hasReaction());
  data.playerKind = 2;
  data.reaction = tb::types::ReactionType{4};
  EXPECT_TRUE(data.isBroadcaster());
  EXPECT_TRUE(data.hasReaction());

  // A snapshot: later changes of the source do not reach it.
  source.setName("Bob");
  source.setSubconferenceRoom(-1);
  EXPECT_EQ(data.getName(), "Ann");
  EXPECT_EQ(data.getRoom(), 3);
}

class AttendeeFeatureTest : public qrv_test::SessionFixture {
 protected:
  // A real client in a connected call with own id 7.
  void startConnected() {
    session = makeSession();
    ASSERT_TRUE(session->initClient());
    ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
    connect(7);
  }

  std::shared_ptr<tb::MeetingAttendee> addAttendee(uint32_t id, int32_t room = -1) {
    auto record = std::make_shared<tb::MeetingAttendee>(SessionId{id});
    record->setSubconferenceRoom(room);
    record->client = session->client();  // the link its operations are sent through
    EXPECT_TRUE(onWorker([&] { session->client()->getAttendeesManager()->add(record); }));
    return session->getAttendee(SessionId{id});  // the manager's own record
  }

  size_t countSent(const std::string& prefix) {
    auto lines = sentLines();
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  void TearDown() override {
    tb::meeting::clearBundleProxies();
    tb::meeting::clearBridgeProxies();
    SessionFixture::TearDown();
  }
};

TEST_F(AttendeeFeatureTest, OneHandlePerAliveIdAndKindAndIdZeroIsTheLocalUser) {
  startConnected();
  addAttendee(7);
  addAttendee(9);
  std::weak_ptr<tb::MeetingClientSession> weak = session;

  auto bridge = tb::meeting::getBridgeProxy(weak, SessionId{9});
  ASSERT_TRUE(bridge);
  EXPECT_EQ(tb::meeting::getBridgeProxy(weak, SessionId{9}), bridge);
  auto bundle = tb::meeting::getBundleProxy(weak, SessionId{9});
  ASSERT_TRUE(bundle);
  EXPECT_NE(static_cast<void*>(bundle.get()), static_cast<void*>(bridge.get()));

  auto own = tb::meeting::getBridgeProxy(weak, SessionId{0});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->getSessionId(), SessionId{7});
  EXPECT_EQ(tb::meeting::getBridgeProxy(weak, SessionId{7}), own);

  qrv_test::ScopedCapture log;
  EXPECT_FALSE(tb::meeting::getBridgeProxy(weak, SessionId{42}));
  EXPECT_TRUE(log->contains("[SDK][attendee][cache] No attendee found for sessionId=42"));

  // After a clear the next request makes a new handle; the old one still works.
  tb::meeting::clearBridgeProxies();
  auto again = tb::meeting::getBridgeProxy(weak, SessionId{9});
  EXPECT_NE(again, bridge);
  EXPECT_TRUE(bridge->isAlive());
}

TEST_F(AttendeeFeatureTest, IdZeroBeforeTheLocalUserHasAnIdGivesNothingSilently) {
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(tb::meeting::getBundleProxy(std::weak_ptr<tb::MeetingClientSession>(session), SessionId{0}));
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("[SDK][attendee][cache]"), std::string::npos) << m;
}

TEST_F(AttendeeFeatureTest, ConcurrentRequestsForOneNewIdShareOneHandle) {
  startConnected();
  addAttendee(9);
  std::weak_ptr<tb::MeetingClientSession> weak = session;
  for (int round = 0; round < 20; ++round) {
    tb::meeting::clearBridgeProxies();
    std::shared_ptr<tb::meeting::BridgeProxy> got[4];
    std::vector<std::thread> threads;
    for (auto& slot : got) threads.emplace_back([&slot, weak] { slot = tb::meeting::getBridgeProxy(weak, SessionId{9}); });
    for (auto& t : threads) t.join();
    for (auto& g : got) EXPECT_EQ(g, got[0]) << "round " << round;
    EXPECT_EQ(tb::meeting::getBridgeProxy(weak, SessionId{9}), got[0]);
  }
}

TEST_F(AttendeeFeatureTest, ADepartedAttendeeRefusesOperationsButKeepsItsValues) {
  startConnected();
  auto record = addAttendee(9);
  record->setName("Ann");
  auto handle = tb::meeting::getBridgeProxy(std::weak_ptr<tb::MeetingClientSession>(session), SessionId{9});
  ASSERT_TRUE(handle);
  ASSERT_TRUE(onWorker([&] { session->client()->getAttendeesManager()->removeAttendee(SessionId{9}); }));
  ASSERT_FALSE(handle->isAlive());

  size_t mutesBefore = countSent("MUTE ");
  qrv_test::ScopedCapture log;
  handle->mute();
  EXPECT_FALSE(handle->isInLobby());
  EXPECT_EQ(handle->getName(), "Ann");
  EXPECT_TRUE(log->contains("function  mute cannot be handled as attendee 9 is not alive"));
  EXPECT_TRUE(log->contains("function  isInLobby cannot be handled as attendee 9 is not alive"));
  auto lines = log->messages();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& m) { return m.find("is not alive") != std::string::npos; }),
            2);
  ASSERT_TRUE(onWorker([] {}));  // anything queued has run by now
  EXPECT_EQ(countSent("MUTE "), mutesBefore);
}

TEST_F(AttendeeFeatureTest, OnTheWorkerDispatchedOperationsRunAtOnceAndQueuedOnesAfterTheTask) {
  startConnected();
  addAttendee(9);
  auto handle = tb::meeting::getBridgeProxy(std::weak_ptr<tb::MeetingClientSession>(session), SessionId{9});
  ASSERT_TRUE(handle);
  size_t admitsInside = 0, mutesInside = 0;
  size_t mutesBefore = countSent("MUTE ");
  ASSERT_TRUE(onWorker([&] {
    handle->mute();
    handle->lobbyAdmit();
    admitsInside = countSent("LOBBY-ADMIT ");
    mutesInside = countSent("MUTE ");
  }));
  EXPECT_EQ(admitsInside, 1u);
  EXPECT_EQ(mutesInside, mutesBefore);
  EXPECT_TRUE(waitFor([&] { return countSent("MUTE ") == mutesBefore + 1; }));
}

TEST_F(AttendeeFeatureTest, FeatureForwardsHoldAndQueriesWithSnapshots) {
  startConnected();
  addAttendee(7);
  addAttendee(9, 3);
  auto console = std::make_shared<tb::MeetingAttendee>(SessionId{11});
  console->setConnectionKind(1);
  console->updateCallingNumber("Moderator-Console");
  ASSERT_TRUE(onWorker([&] { session->client()->getAttendeesManager()->add(console); }));

  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* feature = proxy.attendeeFeature();
  ASSERT_NE(feature, nullptr);

  // The application's standard query: every room, moderator consoles left out.
  tb::types::AttendeeQuery standard{0, -2, false, true, true, 0};
  std::vector<uint32_t> seen;
  EXPECT_TRUE(feature->queryAbstractAttendees(standard, [&](const tb::meeting::MeetingAttendeeData& a) {
    seen.push_back(a.getSessionId().value);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<uint32_t>{7, 9}));
  seen.clear();
  EXPECT_TRUE(feature->queryAbstractAttendees(standard, [&](const tb::meeting::MeetingAttendeeData& a) {
    seen.push_back(a.getSessionId().value);
    return false;
  }));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_THROW(feature->queryAbstractAttendees(standard, nullptr), std::bad_function_call);

  qrv_test::ScopedCapture log;
  feature->holdSelfAttendee(1);
  feature->unholdSelfAttendee(0);
  EXPECT_TRUE(log->contains("[SDK][API][Attendee] holdSelfAttendee 1 "));
  EXPECT_TRUE(log->contains("[SDK][API][Attendee] unholdSelfAttendee 0 "));
  EXPECT_TRUE(waitFor([&] { return countSent("HOLD-SELF ") == 2; }));
  std::vector<std::string> holds;
  for (auto& l : sentLines())
    if (l.rfind("HOLD-SELF ", 0) == 0) holds.push_back(l.substr(l.find(' ', 10)));
  EXPECT_EQ(holds, (std::vector<std::string>{" True 7 novoice", " False 7"}));

  feature->setAttendeeSpeakerState(SessionId{9}, 2);
  EXPECT_EQ(feature->getAttendeeSpeakerState(SessionId{9}), 2);
  EXPECT_EQ(feature->getAttendeeSpeakerState(SessionId{42}), 0);
  feature->setAttendeeSpeakerState(SessionId{42}, 1);  // nobody: nothing changes
  EXPECT_TRUE(log->contains("[SDK][API][Attendee] setAttendeeSpeakerState 42 1 "));

  // Closing the session empties both handle caches, bundles first.
  ASSERT_TRUE(feature->bridge(SessionId{9}));
  ASSERT_TRUE(feature->bundle(SessionId{9}));
  proxy.close();
  auto lines = log->messages();
  auto bundleLine = std::find(lines.begin(), lines.end(), "[SDK][attendee][cache][bundle] cleaned");
  auto bridgeLine = std::find(lines.begin(), lines.end(), "[SDK][attendee][cache][bridge] cleaned");
  ASSERT_NE(bundleLine, lines.end());
  ASSERT_NE(bridgeLine, lines.end());
  EXPECT_LT(bundleLine, bridgeLine);
}

TEST(AttendeeFeatureWithoutSession, NeutralValuesAndOnlyTheInfoLines) {
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy proxy(nullptr, gone);
  gone.reset();
  auto* feature = proxy.attendeeFeature();
  qrv_test::ScopedCapture log;
  bool called = false;
  EXPECT_FALSE(feature->queryAbstractAttendees({}, [&](const tb::meeting::MeetingAttendeeData&) {
    return called = true;
  }));
  EXPECT_FALSE(called);
  EXPECT_EQ(feature->getSpeakerLevel(SessionId{3}), 0);
  EXPECT_EQ(feature->getAttendeeSpeakerState(SessionId{3}), 0);
  EXPECT_EQ(feature->getActiveSpeakerAttendee(), SessionId{0});
  EXPECT_TRUE(feature->getActiveSpeakers(3).empty());
  EXPECT_FALSE(feature->bundle(SessionId{3}));
  feature->holdSelfAttendee(2);
  EXPECT_EQ(log->messages(), std::vector<std::string>{"[SDK][API][Attendee] holdSelfAttendee 2 "});
}

}  // namespace attendee_feature_test
