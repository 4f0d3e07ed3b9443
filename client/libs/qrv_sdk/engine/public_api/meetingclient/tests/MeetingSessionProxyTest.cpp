/*
 * Drives the session proxy mostly with no live session behind it, the state an application meets
 * when it keeps a proxy after the client has stopped. The proxy does not keep its session alive,
 * so a test reaches that state by dropping the last owner. The tests then check three things:
 * feature objects are made per kind and cached per slot, calls fall back to neutral values, and
 * closing works both with and without a session. Log lines are compared as exact text in the large
 * table, so a changed log format fails there even when the returned values are right.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace meeting_session_proxy_test {

using tb::meeting::MeetingFeature;
using tb::meeting::MeetingSessionProxy;

// Builds the expected log text with the attribute's own stream operator, so the table below checks
// that the attribute is logged without fixing its format.
std::string text(const tb::meeting::Attribute& attribute) {
  std::ostringstream out;
  out << attribute;
  return out.str();
}

// A proxy whose session object is already gone, as after the client stopped
// while the application still holds the session.
std::unique_ptr<MeetingSessionProxy> orphanProxy() {
  // This local pointer is the session's only owner. It goes when the function returns, and the
  // proxy is left with nothing to reach.
  auto session = std::make_shared<tb::MeetingClientSession>();
  return std::make_unique<MeetingSessionProxy>(nullptr, session);
}

TEST(MeetingFeatureFactory, MakesOneFeaturePerKindAndNothingOutside) {
  auto proxy = orphanProxy();
  std::set<MeetingFeature*> seen;
  for (int32_t kind = 0; kind < tb::meeting::kFeatureKindCount; ++kind) {
    auto made = MeetingSessionProxy::createFeature(kind, proxy.get());
    // A fatal check, because the next lines dereference the feature.
    ASSERT_NE(made, nullptr) << kind;
    EXPECT_EQ(made->session(), proxy.get()) << kind;
    EXPECT_EQ(made->configuration(), nullptr) << kind;  // no client behind this proxy
    seen.insert(made.get());
  }
  // The literal 11 ties this test to the number of kinds. A new kind changes this count, and the
  // values tried below as out of range must move with it.
  EXPECT_EQ(seen.size(), 11u);
  // Valid kinds run from 0 to 10, so -1 and 11 are the nearest values outside. The two int
  // extremes would expose a lookup that does arithmetic on the kind before checking its range.
  for (int32_t kind : {-1, 11, 12, INT_MIN, INT_MAX})
    EXPECT_EQ(MeetingSessionProxy::createFeature(kind, proxy.get()), nullptr) << kind;
}

TEST(MeetingSessionProxy, EachSlotCachesItsOwnKind) {
  auto proxy = orphanProxy();
  // The getters have different return types. Wrapping each in a function that returns the base
  // pointer lets one loop treat them alike.
  struct Case {
    const char* slot;
    std::function<MeetingFeature*()> get;
  };
  // The lambdas copy this raw pointer, which stays valid because the proxy lives until the end of
  // the test.
  auto* p = proxy.get();
  std::vector<Case> cases = {
      {"voip", [p] { return p->voipFeature(); }},
      {"screenSharing", [p] { return p->screenSharingFeature(); }},
      {"broadcast", [p] { return p->broadcastFeature(); }},
      {"video", [p] { return p->videoFeature(); }},
      {"chat", [p] { return p->chatFeature(); }},
      {"attendee", [p] { return p->attendeeFeature(); }},
      {"rawRT", [p] { return p->rawRTMessagesFeature(); }},
      {"dialout", [p] { return p->dialoutFeature(); }},
      {"softphoneRecording", [p] { return p->softphoneRecordingFeature(); }},
      {"subConference", [p] { return p->subConferenceFeature(); }},
      {"advancedCall", [p] { return p->advancedCallFeature(); }},
  };
  std::set<MeetingFeature*> seen;
  for (const auto& c : cases) {
    MeetingFeature* first = c.get();
    ASSERT_NE(first, nullptr) << c.slot;
    // A second call must give the same object. A getter that made a new feature each time would
    // fail here.
    EXPECT_EQ(c.get(), first) << c.slot;
    EXPECT_EQ(first->session(), p) << c.slot;
    // Every feature must also offer the private hook interface; the cast gives null for an object
    // that does not.
    auto* hooks = dynamic_cast<tb::meeting::MeetingFeaturePrivate*>(first);
    ASSERT_NE(hooks, nullptr) << c.slot;
    seen.insert(first);
  }
  // Two slots sharing one object would leave fewer addresses in the set than there are cases.
  EXPECT_EQ(seen.size(), cases.size());
  // The slots ask for kinds out of kind order: each gives its own interface.
  EXPECT_NE(dynamic_cast<tb::meeting::MeetingBroadcastFeature*>(p->broadcastFeature()), nullptr);
  EXPECT_NE(dynamic_cast<tb::meeting::MeetingVideoFeature*>(p->videoFeature()), nullptr);
  EXPECT_NE(dynamic_cast<tb::meeting::MeetingAttendeeFeature*>(p->attendeeFeature()), nullptr);
  EXPECT_NE(dynamic_cast<tb::meeting::RawRTMessagesFeature*>(p->rawRTMessagesFeature()), nullptr);
  EXPECT_NE(dynamic_cast<tb::meeting::SubConferenceFeature*>(p->subConferenceFeature()), nullptr);
  EXPECT_NE(dynamic_cast<tb::meeting::MeetingAdvancedCallFeature*>(p->advancedCallFeature()), nullptr);
}

// Every slot with the session object gone: its neutral value, and no line
// but its own info line (none for the silent getters).
TEST(MeetingSessionProxy, SessionGoneGivesNeutralValuesAndOnlyTheInfoLine) {
  auto proxy = orphanProxy();
  auto* p = proxy.get();
  tb::MeetingSessionParameters parameters;
  // The logger folds a line equal to the one before it: the two starts differ.
  tb::MeetingSessionParameters other;
  other.email = "a@b.c";
  // The same attribute id is written and then read back in the table. With no session the read
  // gives Attribute(0, 0), not the value 5 written before it.
  tb::meeting::Attribute attribute(3844, 5);
  struct Case {
    const char* slot;
    // Slots that return nothing simply answer true, so for them the log line is the real check.
    std::function<bool()> neutral;  // runs the slot; true when the result is neutral
    std::string line;               // the only line expected; empty for none
  };
  using tb::types::CallRole;
  // Each expected line ends with a space after its last argument. Flags and enums print as
  // numbers, so holdGroup(true, Speaker) gives "holdGroup 1 2 ", while the password and the
  // setModerator argument print as ***. Large values such as 4000000000 and 18446744073709551615
  // would come out wrong if an argument were narrowed or treated as signed.
  std::vector<Case> cases = {
      {"start", [&] { return !p->start(parameters); }, ""},
      {"startCall", [&] { return p->startCall(other) == tb::types::CallId{}; }, ""},
      {"providePassword", [&] { return !p->providePassword("s3cret"); }, "[SDK][API][Session] providePassword *** "},
      {"close", [&] { return !p->close(); }, "[SDK][API][Session] close "},
      {"isSessionStarted", [&] { return !p->isSessionStarted(); }, ""},
      {"stopConference", [&] { return !p->stopConference(); }, "[SDK][API][Session] stopConference "},
      {"toggleRecording", [&] { p->toggleRecording(); return true; }, "[SDK][API][Session] toggleRecording "},
      {"isRecording", [&] { return !p->isRecording(); }, ""},
      {"toggleLock", [&] { p->toggleLock(); return true; }, "[SDK][API][Session] toggleLock "},
      {"isLocked", [&] { return !p->isLocked(); }, ""},
      {"isRecordingActive", [&] { return !p->isRecordingActive(); }, ""},
      {"getAttendeesCount", [&] { return p->getAttendeesCount(-2) == 0; }, ""},
      {"muteGroup", [&] { p->muteGroup(tb::types::MutePolicy::Strict, CallRole::Listener); return true; },
       "[SDK][API][Session] muteGroup 1 4 "},
      {"holdGroup", [&] { p->holdGroup(true, CallRole::Speaker); return true; },
       "[SDK][API][Session] holdGroup 1 2 "},
      {"getGroupState",
       [&] {
         // The state is copied once, so all its fields are judged from a single call and a single
         // log line.
         auto s = p->getGroupState(CallRole::Listener);
         return s.group == 0 && s.mutePolicy == 0 && !s.flagA && !s.flagB && !s.flagC;
       },
       "[SDK][API][Session] getGroupState 4 "},
      {"setQAMode", [&] { p->setQAMode(false); return true; }, "[SDK][API][Session] setQAMode 0 "},
      {"isQAMode", [&] { return !p->isQAMode(); }, ""},
      {"qaTalkNext", [&] { p->qaTalkNext(); return true; }, "[SDK][API][Session] qaTalkNext "},
      {"qaClearQueue", [&] { p->qaClearQueue(); return true; }, "[SDK][API][Session] qaClearQueue "},
      {"qaRequest", [&] { p->qaRequest({4000000000u}, true); return true; },
       "[SDK][API][Session] qaRequest 4000000000 1 "},
      {"qaAllowTalk", [&] { p->qaAllowTalk({7}, false); return true; }, "[SDK][API][Session] qaAllowTalk 7 0 "},
      {"setModerator", [&] { p->setModerator("1234"); return true; }, "[SDK][API][Session] setModerator *** "},
      {"getMeetingId", [&] { return p->getMeetingId().empty(); }, ""},
      {"getConferenceId", [&] { return p->getConferenceId() == 0; }, ""},
      {"getConferenceNumber", [&] { return p->getConferenceNumber() == 0; }, ""},
      {"getSessionId", [&] { return p->getSessionId() == tb::types::SessionId{}; }, ""},
      {"getGUID", [&] { return p->getGUID().empty(); }, ""},
      {"getRole", [&] { return p->getRole() == 0; }, ""},
      {"getExtendedRole", [&] { return p->getExtendedRole() == 0; }, ""},
      {"getMedia", [&] { return p->getMedia() == 0; }, ""},
      {"hasMedia", [&] { return !p->hasMedia(); }, ""},
      {"getCallingName", [&] { return p->getCallingName().empty(); }, ""},
      {"isOnHold", [&] { return !p->isOnHold(); }, ""},
      {"setConferenceAttribute", [&] { p->setConferenceAttribute(attribute); return true; },
       "[SDK][API][Session] setConferenceAttribute " + text(attribute) + " "},
      {"getConferenceAttribute",
       [&] { return p->getConferenceAttribute(3844) == tb::meeting::Attribute(0, 0); }, ""},
      {"getCreationDateTime", [&] { return p->getCreationDateTime() == 0; }, ""},
      {"setCallDropTimer", [&] { p->setCallDropTimer(4294967295u, 12); return true; },
       "[SDK][API][Session] setCallDropTimer 4294967295 12 "},
      {"setConferenceDropTimer", [&] { p->setConferenceDropTimer(30); return true; },
       "[SDK][API][Session] setConferenceDropTimer 30 "},
      {"deleteTimer", [&] { p->deleteTimer(18446744073709551615ull); return true; },
       "[SDK][API][Session] deleteTimer 18446744073709551615 "},
      {"setLobbyMode", [&] { p->setLobbyMode(tb::types::LobbyMode::wait); return true; },
       "[SDK][API][Session] setLobbyMode 2 "},
      {"setAppData", [&] { p->setAppData("x=1"); return true; }, "[SDK][API][Session] setAppData x=1 "},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the lines of earlier slots out of the comparison.
    qrv_test::ScopedCapture capture;
    EXPECT_TRUE(c.neutral()) << c.slot;
    auto lines = capture->messages();
    // A prefix test that matches just "start" and "startCall" in this table. A new slot whose name
    // begins with "start" would take this branch too, and its line field would be ignored.
    if (std::string(c.slot).rfind("start", 0) == 0) {
      // startCall writes its line with the parameters' own text form.
      ASSERT_EQ(lines.size(), 1u) << c.slot;
      // Both slots are expected to log under the name startCall, so start has no line of its own.
      EXPECT_EQ(lines[0].rfind("[SDK][API][Session] startCall ", 0), 0u) << c.slot;
      // Even the name of the token field must be missing from the line, not just its value.
      EXPECT_EQ(lines[0].find("wsToken"), std::string::npos) << c.slot;
      continue;
    }
    std::vector<std::string> expected;
    if (!c.line.empty()) expected.push_back(c.line);
    // Comparing whole vectors catches a missing line, an extra line and a wrong order at once.
    EXPECT_EQ(lines, expected) << c.slot;
  }
}

TEST(MeetingSessionProxy, CloseStopsALiveSessionAndTheDestructorCloses) {
  // Here the test keeps the owning pointer, so the first close finds a live session.
  auto session = std::make_shared<tb::MeetingClientSession>();
  {
    MeetingSessionProxy proxy(nullptr, session);
    EXPECT_NE(proxy.advancedCallFeature(), nullptr);  // its hook runs on close
    EXPECT_TRUE(proxy.close());
    // Opened after the first close has returned, so the line found below comes from the second
    // one.
    qrv_test::ScopedCapture capture;
    // Drops the last owner while the proxy still exists. From here close has no session to stop
    // and returns false.
    session.reset();
    EXPECT_FALSE(proxy.close());  // hooks still run; nothing to stop
    EXPECT_TRUE(capture->contains("[SDK][API][Session] close "));
  }
}

TEST(MeetingSessionProxy, DestroyingTheProxyWritesTheCloseLine) {
  // The capture must exist before the proxy does, and the inner braces destroy the proxy before
  // the log is read.
  qrv_test::ScopedCapture capture;
  { auto proxy = orphanProxy(); }
  EXPECT_TRUE(capture->contains("[SDK][API][Session] close "));
}

}  // namespace meeting_session_proxy_test
