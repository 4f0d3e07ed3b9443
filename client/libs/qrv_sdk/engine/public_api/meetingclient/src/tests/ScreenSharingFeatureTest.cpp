// The screen-sharing feature over a session on the SDK worker: each slot's
// "[SDK][API][ScreenSharing]" line and what it reaches, the session's
// warnings without a meeting client, the neutral answers once the session
// is gone, and the presenter queries against the attendee model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace screen_sharing_feature_test {

using tb::meeting::MeetingScreenSharingFeature;
using tb::types::SessionId;
using Lines = std::vector<std::string>;

const std::string kTag = "[SDK][API][ScreenSharing] ";

Lines featureLines(qrv_test::ScopedCapture& log) {
  Lines out;
  for (auto& m : log->messages())
    if (m.rfind(kTag, 0) == 0) out.push_back(m);
  return out;
}

// The feature's lines and the session's warnings, without the worker's own.
Lines featureAndWarningLines(qrv_test::ScopedCapture& log) {
  Lines out;
  for (auto& m : log->messages())
    if (m.rfind(kTag, 0) == 0 || m.find(": meeting client is not configured") != std::string::npos) out.push_back(m);
  return out;
}

class ScreenSharingFeatureTest : public qrv_test::SessionFixture {
 protected:
  // A session in a call as attendee 7.
  void startLive() {
    session = makeSession();
    ASSERT_TRUE(session->initClient());
    ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
    connect(7);
  }
  void attend(uint32_t id, uint32_t media, int32_t room = -1) {
    auto client = session->client();
    onWorker([&] {
      tb::MeetingAttendee a(SessionId{id});
      a.setMediaFlags(media);
      a.setSubconferenceRoom(room);
      client->getAttendeesManager()->addAttendee(a);
    });
  }
  // Waits until the worker ran everything posted before.
  void settle() { ASSERT_TRUE(onWorker([] {})); }
};

TEST_F(ScreenSharingFeatureTest, EachSlotLogsItsLineAndReachesTheController) {
  startLive();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  MeetingScreenSharingFeature& f = *proxy.screenSharingFeature();
  struct Case {
    const char* name;
    std::function<void()> call;
    Lines lines;
    std::string reached;  // a line of the meeting core, or empty
  };
  const std::vector<Case> cases = {
      {"setWhiteboardMode", [&] { f.setWhiteboardMode(); }, {kTag + "setWhiteboardMode "}, ""},
      {"setScreenMode", [&] { f.setScreenMode(); }, {kTag + "setScreenMode "}, ""},
      {"setWhiteboardSize", [&] { f.setWhiteboardSize(640, 480); }, {kTag + "setWhiteboardSize 640 480 "}, ""},
      {"setRemoteWhiteboardAllowed", [&] { f.setRemoteWhiteboardAllowed(true); },
       {kTag + "setRemoteWhiteboardAllowed 1 "}, ""},
      {"requestWhiteboardAction", [&] { f.requestWhiteboardAction(SessionId{9}, tb::types::WhiteboardAction{7}); },
       {kTag + "requestWhiteboardAction 9 7 "},
       "ScreenSharingController::requestWhiteboardAction: unknown action 7, nothing sent"},
      {"requestPainter", [&] { f.requestPainter(SessionId{9}); }, {kTag + "requestPainter 9 "}, ""},
      {"startWatching", [&] { f.startWatching(); }, {kTag + "startWatching "}, ""},
      {"stopWatching", [&] { EXPECT_TRUE(f.stopWatching()); }, {kTag + "stopWatching ", kTag + "stop "}, ""},
      {"togglePause", [&] { f.togglePause(); }, {kTag + "togglePause "}, ""},
      {"toggleSuspended", [&] { f.toggleSuspended(); }, {kTag + "toggleSuspended "}, ""},
      {"setDesktopSharingEnabled", [&] { f.setDesktopSharingEnabled(true); },
       {kTag + "setDesktopSharingEnabled 1 "}, "ScreenSharingController::enableDesktopSharing 1"},
      {"updateDisplayConfiguration", [&] { f.updateDisplayConfiguration(); }, {kTag + "updateDisplayConfiguration "},
       ""},
      {"setCapturingEnabled", [&] { f.setCapturingEnabled(true); }, {kTag + "setCapturingEnabled 1 "}, ""},
      {"promoteAsPresenter", [&] { f.promoteAsPresenter(SessionId{9}); }, {kTag + "promoteAsPresenter 9 "}, ""},
      {"promoteAsPresenterAndTakeControl", [&] { f.promoteAsPresenterAndTakeControl(SessionId{9}); },
       {kTag + "promoteAsPresenterAndTakeControl 9 "}, ""},
      {"cancelPresenterPromotion", [&] { f.cancelPresenterPromotion(); }, {kTag + "cancelPresenterPromotion "}, ""},
      {"stopPresenterPromotion", [&] { f.stopPresenterPromotion(); }, {kTag + "stopPresenterPromotion "}, ""},
      {"takeBackPresenting", [&] { f.takeBackPresenting(); }, {kTag + "takeBackPresenting "}, ""},
      {"stopPresenter", [&] { f.stopPresenter(); }, {kTag + "stopPresenter "}, ""},
      {"directorRequest", [&] { f.directorRequest(SessionId{9}); }, {kTag + "directorRequest 9 "}, ""},
      {"directorPromote", [&] { f.directorPromote(SessionId{9}); }, {kTag + "directorPromote 9 "}, ""},
      {"directorPromoteStatus", [&] { f.directorPromoteStatus(SessionId{9}, 2); },
       {kTag + "directorPromoteStatus 9 2 "}, ""},
      {"sendDirectorMouseData", [&] { f.sendDirectorMouseData(SessionId{9}, 1, 0, 1, 5, 6, 0); }, {}, ""},
      {"directorCancelRemoteControl", [&] { f.directorCancelRemoteControl(SessionId{9}); },
       {kTag + "directorCancelRemoteControl 9 "}, ""},
      {"presenterTakeControl", [&] { f.presenterTakeControl(SessionId{9}); }, {kTag + "presenterTakeControl 9 "}, ""},
      {"presenterReleaseControl", [&] { f.presenterReleaseControl(SessionId{9}); },
       {kTag + "presenterReleaseControl 9 "}, ""},
      {"startPresenting", [&] { EXPECT_TRUE(f.startPresenting(false)); }, {kTag + "startPresenting "},
       "startScreenSharingMedia bPresenter = 1 bForce = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    // The logger folds a line equal to the one before it.
    LOG_INF("slot %s", c.name);
    c.call();
    settle();
    EXPECT_EQ(featureLines(log), c.lines);
    if (!c.reached.empty()) {
      EXPECT_TRUE(log->contains(c.reached));
    }
  }
  EXPECT_TRUE(f.isScreenSharingEnabled());
  EXPECT_TRUE(f.isDesktopSharingEnabled());
  EXPECT_TRUE(f.getCapturingEnable());
  EXPECT_TRUE(f.isScreenMode());
  EXPECT_FALSE(f.isWhiteboardMode());
}

TEST_F(ScreenSharingFeatureTest, WithoutAClientTheSessionWarnsWithItsOwnNames) {
  session = makeSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  MeetingScreenSharingFeature& f = *proxy.screenSharingFeature();
  struct Case {
    const char* name;
    std::function<void()> call;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"togglePause", [&] { f.togglePause(); },
       {kTag + "togglePause ", "toggleScreenSharingPause: meeting client is not configured"}},
      {"takeBackPresenting", [&] { f.takeBackPresenting(); },
       {kTag + "takeBackPresenting ", "initiateTakeBackSequence: meeting client is not configured"}},
      {"cancelPresenterPromotion", [&] { f.cancelPresenterPromotion(); },
       {kTag + "cancelPresenterPromotion ", "cancelBroadcastPromotion: meeting client is not configured"}},
      {"isPresenter", [&] { EXPECT_FALSE(f.isPresenter()); }, {"isPresenter: meeting client is not configured"}},
      {"hasPresenter", [&] { EXPECT_FALSE(f.hasPresenter()); }, {"getPresenterId: meeting client is not configured"}},
      {"getDirectorId", [&] { EXPECT_EQ(f.getDirectorId(), SessionId{0}); },
       {"getDirectorId: meeting client is not configured"}},
      {"setDesktopSharingEnabled", [&] { f.setDesktopSharingEnabled(false); },
       {kTag + "setDesktopSharingEnabled 0 ", "enableDesktopSharing: meeting client is not configured"}},
      {"updateDisplayConfiguration", [&] { f.updateDisplayConfiguration(); },
       {kTag + "updateDisplayConfiguration ", "updateDisplayConfiguration: meeting client is not configured"}},
      // Silent: the promotion state, the modes and the painter, and what
      // posts without a check.
      {"getPromotionState", [&] { EXPECT_EQ(f.getPromotionState(), 0); }, {}},
      {"isScreenMode", [&] { EXPECT_FALSE(f.isScreenMode()); }, {}},
      {"isRemoteWhiteboardAllowed", [&] { EXPECT_FALSE(f.isRemoteWhiteboardAllowed()); }, {}},
      {"getPainter", [&] { EXPECT_FALSE(f.getPainter()); }, {}},
      {"startWatching", [&] { f.startWatching(); }, {kTag + "startWatching "}},
      {"startPresenting", [&] { EXPECT_TRUE(f.startPresenting(true)); }, {kTag + "startPresenting "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    c.call();
    settle();
    EXPECT_EQ(featureAndWarningLines(log), c.lines);
  }
}

TEST_F(ScreenSharingFeatureTest, AfterTheSessionEveryAnswerIsNeutral) {
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy orphan(nullptr, gone);
  gone.reset();
  MeetingScreenSharingFeature& f = *orphan.screenSharingFeature();
  qrv_test::ScopedCapture log;
  LOG_INF("after the session");  // the logger folds a line equal to the one before it
  EXPECT_FALSE(f.startPresenting(false));
  EXPECT_FALSE(f.stop());
  EXPECT_FALSE(f.stopWatching());
  EXPECT_FALSE(f.isScreenMode() || f.isWhiteboardMode() || f.isRemoteWhiteboardAllowed() || f.isPresenter() ||
               f.isScreenSharingEnabled() || f.hasPresenter() || f.isScreenSharingPaused() ||
               f.isDesktopSharingEnabled() || f.getCapturingEnable() || f.isDirector() ||
               f.isBroadcaster(SessionId{9}));
  EXPECT_FALSE(f.getPainter());
  EXPECT_EQ(f.getPromotionState(), 0);
  for (SessionId id : {f.getPresenterId(), f.getPresenterId(2, {}), f.getPromotedId(), f.getDirectorId()})
    EXPECT_EQ(id, SessionId{0});
  // Only the feature's own lines.
  EXPECT_EQ(featureLines(log), (Lines{kTag + "startPresenting ", kTag + "stop ", kTag + "stopWatching ", kTag + "stop "}));
}

TEST_F(ScreenSharingFeatureTest, PresenterQueriesFollowTheAttendeesOfTheRoom) {
  startLive();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  MeetingScreenSharingFeature& f = *proxy.screenSharingFeature();
  // Nobody presents: the empty id, and nobody counts as presenting.
  EXPECT_FALSE(f.hasPresenter());
  EXPECT_EQ(f.getPresenterId(), SessionId{0});
  EXPECT_FALSE(f.isPresenter());

  attend(20, 2 | 8, 2);
  attend(21, 2 | 8, 2);
  attend(22, 2 | 8, 1);
  attend(23, 2, 2);
  struct Case {
    std::vector<SessionId> skip;
    uint32_t presenter;
  } cases[] = {{{}, 20}, {{SessionId{20}}, 21}, {{SessionId{20}, SessionId{21}}, 0}};
  for (auto& c : cases) EXPECT_EQ(f.getPresenterId(2, c.skip), SessionId{c.presenter}) << c.skip.size();
}

TEST_F(ScreenSharingFeatureTest, StopEndsPresentingOrWatching) {
  startLive();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  MeetingScreenSharingFeature& f = *proxy.screenSharingFeature();
  attend(7, 0);
  attend(9, 2 | 8);
  struct Case {
    uint32_t presenter;
    const char* sequence;
  } cases[] = {{7, "performStopPresentingSequence"}, {9, "performStopSharingSequence"}};
  f.startWatching();
  for (auto& c : cases) {
    SCOPED_TRACE(c.presenter);
    rt("NOTIFY-BROADCAST-START " + std::to_string(c.presenter) + " x");
    ASSERT_TRUE(waitFor([&] { return f.getPresenterId() == SessionId{c.presenter}; }));
    EXPECT_EQ(f.isPresenter(), c.presenter == 7);
    qrv_test::ScopedCapture log;
    EXPECT_TRUE(f.stop());
    settle();
    EXPECT_TRUE(log->contains(c.sequence));
    EXPECT_EQ(f.getPresenterId(), SessionId{0});
    // The media stop the sequence asked for has ended.
    auto client = session->client();
    onWorker([&] {
      client->getAttendeesManager()->getAttendee(SessionId{7})->setMediaFlags(2);
      client->onOwnMediaFlagsChanged(0);
      client->getAttendeesManager()->getAttendee(SessionId{7})->setMediaFlags(0);
      client->onOwnMediaFlagsChanged(2);
    });
  }
}

}  // namespace screen_sharing_feature_test
