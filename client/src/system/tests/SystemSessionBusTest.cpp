// The session reactions and the sleep guard against a fake logind and a fake
// screen saver on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "PrivateBus.h"
#include "system/SessionWatch.h"
#include "system/SystemSessionController.h"

namespace {

// The fake answers both session lookups with this path and emits Lock and Unlock on it, so
// SessionWatch only hears them if it subscribes to the path it was given.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

// Inhibit answers with type h, which is an index into the descriptor list sent beside the message
// and not a descriptor number.
const char* kManagerXml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface></node>)";

const char* kScreenSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>)";

// logind's inhibitor locks: a pipe whose write end goes to the caller; the
// lock is released when every copy of that end is closed.
class FakeLogind {
 public:
  // One Inhibit call as it arrived. Records stay in the list after the lock is released, and
  // readEnd belongs to FakeLogind, also in the copies that locks() hands out.
  struct Lock {
    std::string what, who, why, mode;
    int readEnd;
  };

  // Both handlers capture this, so the service that calls them has to go before the fake does.
  // They write the same lists the tests read, hence mutex_ on both sides.
  explicit FakeLogind(qrv_test::BusService& service) : service_(service) {
    service.serve("org.freedesktop.login1", "/org/freedesktop/login1", kManagerXml,
                  [this](const std::string& method, GVariant* p, GDBusMethodInvocation* inv) {
                    if (method == "Inhibit") {
                      const gchar *what, *who, *why, *mode;
                      // The &s format borrows pointers into the variant; they are copied into
                      // strings when the lock is recorded.
                      g_variant_get(p, "(&s&s&s&s)", &what, &who, &why, &mode);
                      int ends[2];
                      if (::pipe(ends) != 0) std::abort();
                      GUnixFDList* fds = g_unix_fd_list_new();
                      // The list keeps its own duplicate of the write end. The original has to be
                      // closed here, or the pipe would never hang up and held() would count the
                      // lock for ever.
                      g_unix_fd_list_append(fds, ends[1], nullptr);
                      ::close(ends[1]);
                      {
                        // The lock is recorded before the reply goes out, so a caller that has its
                        // reply is sure to be in the list.
                        std::lock_guard lock(mutex_);
                        locks_.push_back({what, who, why, mode, ends[0]});
                      }
                      // The 0 is the position of the write end in fds.
                      g_dbus_method_invocation_return_value_with_unix_fd_list(inv, g_variant_new("(h)", 0), fds);
                      // The reply holds its own reference to the list; this drops the one from
                      // g_unix_fd_list_new.
                      g_object_unref(fds);
                    } else {
                      // GetSession and GetSessionByPID both end here and get the same path,
                      // whatever id or process they ask about.
                      g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kSessionPath));
                    }
                  });
    service.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml,
                  [this](const std::string& method, GVariant* p, GDBusMethodInvocation* inv) {
                    std::lock_guard lock(mutex_);
                    if (method == "Inhibit") {
                      ++screenSaverInhibits_;
                      // The counter has already gone up, so the first cookie is 41 and the second
                      // 42.
                      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 40u + screenSaverInhibits_));
                    } else {
                      guint32 cookie;
                      g_variant_get(p, "(u)", &cookie);
                      // Every UnInhibit is counted as it comes; screenSaverHeld() works from the
                      // two counts.
                      uninhibited_.push_back(cookie);
                      // A method without results still needs an empty reply to complete the call.
                      g_dbus_method_invocation_return_value(inv, nullptr);
                    }
                  });
  }
  // Only the read ends are closed here; the write ends belong to the callers. service_ is not
  // touched, since it is already deleted by then.
  ~FakeLogind() {
    for (auto& l : locks_) ::close(l.readEnd);
  }

  // Locks of the kind that are held now.
  int held(const std::string& what, const std::string& mode) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& l : locks_) {
      if (l.what != what || l.mode != mode) continue;
      // Nothing is ever written to the pipe, so a held lock makes poll return 0 at once. When the
      // last write end closes, poll returns 1 with POLLHUP.
      pollfd p{l.readEnd, POLLIN, 0};
      const bool released = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
      if (!released) ++n;
    }
    return n;
  }
  // Counts released locks too, from the whole suite, so a test compares it with a value read at
  // its start.
  int taken(const std::string& what, const std::string& mode) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(locks_.begin(), locks_.end(),
                                          [&](const Lock& l) { return l.what == what && l.mode == mode; }));
  }
  // Two Inhibit calls and one UnInhibit give 1.
  int screenSaverHeld() {
    std::lock_guard lock(mutex_);
    return screenSaverInhibits_ - static_cast<int>(uninhibited_.size());
  }
  std::vector<Lock> locks() {
    std::lock_guard lock(mutex_);
    return locks_;
  }

  // logind sends true just before the system sleeps and false after it has woken.
  void emitSleep(bool sleeping) {
    service_.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                  g_variant_new("(b)", sleeping));
  }
  void emitSession(const char* name) {
    service_.emit(kSessionPath, "org.freedesktop.login1.Session", name, nullptr);
  }

 private:
  qrv_test::BusService& service_;
  // Guards locks_, screenSaverInhibits_ and uninhibited_.
  std::mutex mutex_;
  std::vector<Lock> locks_;
  int screenSaverInhibits_ = 0;
  std::vector<guint32> uninhibited_;
};

// The conference's sharing as the session lock reaches it: presenting, so
// that a lock pauses and an unlock resumes.
class PresentingSharing : public Meeting::ScreenSharingController {
 public:
  // Does nothing unless sharing is set, so a test must set that before it emits a lock.
  void pauseSharing() override {
    if (sharing) paused = true;
  }
  void resumeSharing() override {
    if (sharing) paused = false;
  }
  bool sharing = false;
  bool paused = false;
};

// A conference whose local attendee has session id 5. Tests signal changes for 5 to reach the
// local attendee and for another id to miss it.
class FakeConference : public Meeting::IConference {
 public:
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return nullptr; }
  uint32_t isLocalParticipantActive() const override { return active; }
  tb::types::SessionId localSessionId() const override { return {5}; }
  std::shared_ptr<Meeting::ScreenSharingController> screenSharingController() const override { return sharing; }
  // With 0 the attendee does not count as active, and joining leaves the sleep guard off.
  uint32_t active = 1;
  std::shared_ptr<PresentingSharing> sharing = std::make_shared<PresentingSharing>();
};

// The bus, the service and the fake live for the whole suite, while the meeting and the controller
// are new for each test. What the fake has recorded therefore carries over from test to test.
class SystemSessionBusTest : public ::testing::Test {
 protected:
  // The order matters: the address exists only once the bus is up, and the environment variable
  // must be set before anything connects to the session bus.
  static void SetUpTestSuite() {
    bus_ = new qrv_test::PrivateBus;
    // The screen saver is reached on the session bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    service_ = new qrv_test::BusService(bus_->address());
    logind_ = new FakeLogind(*service_);
  }
  static void TearDownTestSuite() {
    // The service first: its handlers use the fake.
    delete service_;
    delete logind_;
    delete bus_;
  }

  void SetUp() override {
    meeting = std::make_shared<Meeting::MeetingController>();
    controller = std::make_shared<Controllers::SystemSessionController>();
    // The controller stores the callback, so a weak pointer keeps it from prolonging the meeting's
    // life.
    std::weak_ptr<Meeting::MeetingController> weakMeeting = meeting;
    const std::string address = bus_->address();
    // The three callbacks give the controller its meeting, count the phone reconnects, and build a
    // sleep guard that talks to the private bus instead of the real system.
    controller->setNeighbours({[weakMeeting] { return weakMeeting.lock(); },
                               [this] { ++reconnects; },
                               [address] { return std::make_shared<Controllers::SleepGuardLinux>(address); }});
    // As the application's registry connects it.
    std::weak_ptr<Controllers::SystemSessionController> weak = controller;
    connection = meeting->meetingActivity.connect([weak](bool active) {
      if (auto c = weak.lock()) c->onMeetingActive(active);
    });
  }

  // The conference and the state are set before the signal, because its slots run inside the call
  // and the controller looks at the meeting from there.
  void join(std::shared_ptr<FakeConference> conference) {
    meeting->setCurrentMeeting(conference);
    meeting->setState(2);
    meeting->meetingActivity(true);
  }
  // As in join(), the signal comes last, so that the controller already finds the meeting gone.
  void leave() {
    meeting->setState(0);
    meeting->setCurrentMeeting(nullptr);
    meeting->meetingActivity(false);
  }

  static inline qrv_test::PrivateBus* bus_ = nullptr;
  static inline qrv_test::BusService* service_ = nullptr;
  static inline FakeLogind* logind_ = nullptr;

  std::shared_ptr<Meeting::MeetingController> meeting;
  std::shared_ptr<Controllers::SystemSessionController> controller;
  // Declared after the meeting and the controller, so it is destroyed, and the slot disconnected,
  // before either of them.
  boost::signals2::scoped_connection connection;
  int reconnects = 0;
};

// D-Bus signals arrive asynchronously, so each step waits for its log line before the effects are
// checked and the next signal is sent.
TEST_F(SystemSessionBusTest, LockUnlockSuspendAndResumeFromLogindReachTheControllerInOrder) {
  qrv_test::ScopedCapture log;
  controller->start();
  auto conference = std::make_shared<FakeConference>();
  conference->sharing->sharing = true;
  join(conference);

  Controllers::SessionWatch watch(bus_->address(), [this] { return controller.get(); });
  ASSERT_TRUE(watch.start());
  EXPECT_EQ(watch.sessionPath(), kSessionPath);
  // The path is known when start() returns, but the delay lock arrives with a later reply and has
  // to be waited for.
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return watch.holdsDelayLock(); }));
  EXPECT_EQ(logind_->held("sleep", "delay"), 1);

  logind_->emitSession("Lock");
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return log->contains("[system session] locked"); }));
  EXPECT_TRUE(conference->sharing->paused);
  logind_->emitSession("Unlock");
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return log->contains("[system session] unlocked"); }));
  EXPECT_FALSE(conference->sharing->paused);

  const std::string suspendText =
      "OS power state event: Suspend Event ( PBT_APMSUSPEND ) Occurred & Captured Possibly due to "
      "Stand-By/Hibernate/Sleep Operation.\nSystem is transiting to suspended state";
  logind_->emitSleep(true);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return log->contains(suspendText); }));
  auto messages = log->messages();
  // Both iterators point into the same copy of the log, so comparing them compares the order of
  // logging.
  auto suspended = std::find(messages.begin(), messages.end(), "[system session] suspended");
  ASSERT_NE(suspended, messages.end());
  EXPECT_LT(suspended, std::find(messages.begin(), messages.end(), suspendText));
  // The joined meeting was left, then the system was let go to sleep.
  ASSERT_TRUE(meeting->stopRequest());
  EXPECT_EQ(meeting->stopRequest()->reason, 8);
  EXPECT_EQ(meeting->stopRequest()->flags, 17);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return logind_->held("sleep", "delay") == 0; }));

  logind_->emitSleep(false);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return log->contains("[system session] resumed"); }));
  EXPECT_EQ(reconnects, 1);
  // Ready for the next suspend.
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return logind_->held("sleep", "delay") == 1; }));
  controller->stop();
}

TEST_F(SystemSessionBusTest, TheSleepGuardIsHeldOnceWhileJoinedAndActiveAndReleasedOnLeavingAndOnStop) {
  qrv_test::ScopedCapture log;
  controller->start();
  // Earlier tests may have left records in the shared fake, so the counts below are relative to
  // this one.
  const int before = logind_->taken("sleep:idle", "block");

  // Joining while not counting as active takes nothing.
  auto passive = std::make_shared<FakeConference>();
  passive->active = 0;
  join(passive);
  EXPECT_TRUE(log->contains("[system session] disable sleep guard"));
  leave();

  auto conference = std::make_shared<FakeConference>();
  join(conference);
  EXPECT_TRUE(log->contains("[system session] enable sleep guard"));
  // Enabled again before and after the reply: still one lock.
  meeting->attendeeChangedSignal(tb::types::SessionId{5}, 2);
  // The guard takes two locks, one from logind and one from the screen saver, and the replies may
  // come in either order.
  ASSERT_TRUE(qrv_test::pumpUntil([&] {
    return logind_->held("sleep:idle", "block") == 1 && logind_->screenSaverHeld() == 1;
  }));
  meeting->attendeeChangedSignal(tb::types::SessionId{5}, 2);
  meeting->attendeeChangedSignal(tb::types::SessionId{6}, 2);  // not the local attendee: ignored
  EXPECT_EQ(logind_->taken("sleep:idle", "block"), before + 1);
  // No SessionWatch is made in this test, so the newest record is the guard's.
  auto lock = logind_->locks().back();
  EXPECT_EQ(lock.who, "Quorvane");

  leave();
  ASSERT_TRUE(qrv_test::pumpUntil([&] {
    return logind_->held("sleep:idle", "block") == 0 && logind_->screenSaverHeld() == 0;
  }));

  // Joining again asks for a new lock, the second of this test.
  join(conference);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return logind_->held("sleep:idle", "block") == 1; }));
  // Stopping in the middle of a meeting must release both locks without a leave.
  controller->stop();
  // The result is kept so that a failure can print how many locks of each sort were still held.
  const bool released = qrv_test::pumpUntil([&] {
    return logind_->held("sleep:idle", "block") == 0 && logind_->screenSaverHeld() == 0;
  });
  ASSERT_TRUE(released) << logind_->held("sleep:idle", "block") << " " << logind_->screenSaverHeld();
  // One lock for each of the two active joins and none for the passive one.
  EXPECT_EQ(logind_->taken("sleep:idle", "block"), before + 2);
}

TEST_F(SystemSessionBusTest, SuspendOutsideAJoinedMeetingOnlyLogsAndEveryResumeReconnectsThePhone) {
  qrv_test::ScopedCapture log;
  controller->start();
  // The controller is called directly here, without a SessionWatch. EXPECT rather than ASSERT lets
  // the loop go on to the other states after a failure.
  for (int state : {0, 1, 3}) {
    meeting->setState(state);
    controller->onSuspend();
    EXPECT_FALSE(meeting->stopRequest()) << "state " << state;
  }
  // Two resumes with no suspend between them still reconnect twice.
  controller->onResume();
  controller->onResume();
  EXPECT_EQ(reconnects, 2);
  controller->onSessionLocked();  // no meeting: only the log line
  EXPECT_TRUE(log->contains("[system session] locked"));
  controller->stop();
}

}  // namespace
