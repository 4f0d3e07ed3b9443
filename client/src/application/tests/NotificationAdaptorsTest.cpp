// The adaptors between the meeting client's notifications and the UI
// thread's listeners: real SDK-side threads post, the test thread runs the
// message loop.
#include "application/NotificationAdaptors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/tests/NullScreenCapture.h"

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "libglintor/WhiteBoardPainter.h"

namespace notification_adaptors_test {

using namespace Application;

// Runs everything posted so far on this (the UI) thread.
void drain() {
  // The quit is queued behind what was posted earlier, so the loop runs those callables and
  // returns when it reaches the quit. This lets one thread play the UI thread without a second one
  // to stop it.
  postQuitMessage(0);
  runMessageLoop();
}

// One listener of several interfaces that records what reaches it and on
// which thread.
class Recorder : public tb::SessionNotificationsNullDelegate,
                 public tb::VideoNotificationsNullDelegate,
                 public tb::VoIPNotificationsNullDelegate,
                 public tb::BundledAttendeeNotificationsNullDelegate,
                 public tb::AttendeeNotificationsNullDelegate,
                 public tb::ScreenSharingNotificationsNullDelegate {
 public:
  void onCallStartFailed(int code) override { note("callStartFailed " + std::to_string(code)); }
  void onSessionStarted() override { note("13"); }
  void onConferenceUpdated() override { note("14"); }
  void onTimerSet(uint64_t id, unsigned seconds, const std::string& action,
                  const std::vector<std::string>& parameters) override {
    // Joins all arguments with spaces, so id 5, 60 seconds, "close" and the parameters "room1" and
    // "x" give "timer 5 60 close room1 x"; a lost or damaged argument shows in the text.
    std::string text = "timer " + std::to_string(id) + " " + std::to_string(seconds) + " " + action;
    for (const auto& p : parameters) text += " " + p;
    note(text);
  }
  void onVideoCaptureFailed(bool failed) override { note(std::string("captureFailed ") + (failed ? "1" : "0")); }
  void onViewLayoutSlotsChanged(gn::ViE::ViewLayout, const std::vector<unsigned>& slots, unsigned count) override {
    note("slots " + std::to_string(slots.size()) + "/" + std::to_string(count));
  }
  void onMuteFailed(int code) override { note("muteFailed " + std::to_string(code)); }
  void onAttendeeRoleChanged(const tb::types::SessionId& id, tb::types::CallRole) override {
    note("roleChanged " + std::to_string(id.value));
  }
  void onSetCallingNumberFailed(const tb::types::SessionId&, unsigned) override { note("7"); }
  void onAttendeeAudioKeyChanged(const tb::types::SessionId&, const tb::types::AudioKey& key) override {
    note("audioKey " + std::to_string(key.value));
  }
  void onDirectorMouseData(int kind, int button, int clicks, int x, int y, unsigned flags) override {
    // The six values are summed, so a call with all ones is recorded as "mouse 6".
    note("mouse " + std::to_string(kind + button + clicks + x + y + static_cast<int>(flags)));
  }
  void onWhiteboardPainterReady(const RefObj::Ptr& painter) override {
    // Reads the count while the delivery is running; the parameter is a reference and adds nothing
    // to it.
    note("painter refs " + std::to_string(painter ? painter.get()->refCount() : 0));
  }

  // The two vectors grow together, so threads[i] is the thread that made calls[i]. There is no
  // lock, as the calls are expected on the UI thread alone.
  void note(const std::string& what) {
    threads.push_back(std::this_thread::get_id());
    calls.push_back(what);
  }

  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
};

class NotificationAdaptorsTest : public ::testing::Test {
 protected:
  // Declared before the adaptors, so the window exists when they are built and outlives them. It
  // is made on the test thread, which thereby becomes the UI thread.
  MessageWindow window;
  NotificationAdaptors adaptors;
};

TEST_F(NotificationAdaptorsTest, CallsReachEveryListenerOnTheUIThreadInPostingOrderWithCopiedArguments) {
  Recorder first, second;
  for (Recorder* r : {&first, &second}) {
    adaptors.session.subscribe(r);
    adaptors.video.subscribe(r);
    adaptors.voip.subscribe(r);
  }
  std::thread sdk([this] {
    // The SDK's argument objects are gone before the UI thread runs.
    {
      // These strings die at the end of the block, before anything is delivered, so the expected
      // timer text can only come from copies held by the posted call.
      std::string action = "close";
      std::vector<std::string> parameters{"room1", "x"};
      adaptors.session.onTimerSet(5, 60, action, parameters);
    }
    // The calls alternate between the session, video and voip adaptors on purpose: the expected
    // order holds only if all of them post to one queue.
    adaptors.session.onCallStartFailed(7);
    adaptors.video.onVideoCaptureFailed(true);
    adaptors.voip.onMuteFailed(3);
    adaptors.session.onSessionStarted();
    adaptors.session.onConferenceUpdated();
    adaptors.video.onViewLayoutSlotsChanged(gn::ViE::ViewLayout{}, std::vector<unsigned>{1, 2, 3}, 3);
  });
  // Joined before the drain, so all seven notifications are queued ahead of its quit.
  sdk.join();
  EXPECT_TRUE(first.calls.empty());  // nothing runs on the SDK thread
  drain();

  const std::vector<std::string> expected{"timer 5 60 close room1 x", "callStartFailed 7", "captureFailed 1",
                                          "muteFailed 3", "13", "14", "slots 3/3"};
  EXPECT_EQ(first.calls, expected);
  EXPECT_EQ(second.calls, expected);
  for (const auto& id : first.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A listener is called only if it was subscribed when the delivery began and still is when its
// turn comes. In the first delivery l[0] removes itself, l[1] removes l[2] before its turn, and
// l[3] adds late, which has to wait. In the second, l[1], l[3] and late are called.
TEST_F(NotificationAdaptorsTest, DeliveryWalksASnapshotOfTheListeners) {
  // Listeners in one array: the set orders them by address, so by index.
  struct Listener : tb::VoIPNotificationsNullDelegate {
    // Runs inside the notification, after the call is counted, so a test can change the set of
    // listeners in mid-delivery.
    std::function<void()> onCall;
    int calls = 0;
    void onAudioStarted() override {
      ++calls;
      if (onCall) onCall();
    }
  };
  Listener l[4];
  auto& voip = adaptors.voip;
  for (auto& listener : l) voip.subscribe(&listener);
  voip.subscribe(&l[0]);  // held once
  l[0].onCall = [&] { voip.unsubscribe(&l[0]); };  // itself
  l[1].onCall = [&] { voip.unsubscribe(&l[2]); };  // a later one
  Listener late;
  l[3].onCall = [&] {
    voip.subscribe(&late);  // not called for this notification
    l[3].onCall = nullptr;
  };

  voip.onAudioStarted();
  drain();
  EXPECT_EQ(l[0].calls, 1);
  EXPECT_EQ(l[1].calls, 1);
  EXPECT_EQ(l[2].calls, 0);
  EXPECT_EQ(l[3].calls, 1);
  EXPECT_EQ(late.calls, 0);

  // l[1] still has its hook and unsubscribes l[2] a second time; removing a listener that is no
  // longer held changes nothing.
  voip.onAudioStarted();
  drain();
  EXPECT_EQ(l[0].calls, 1);  // one unsubscribe removed it although subscribed twice
  EXPECT_EQ(l[1].calls, 2);
  EXPECT_EQ(l[3].calls, 2);
  EXPECT_EQ(late.calls, 1);
  voip.unsubscribe(&l[1]);
  voip.unsubscribe(&l[3]);
  voip.unsubscribe(&late);
}

TEST_F(NotificationAdaptorsTest, AListenerGoneBeforeDeliveryIsNotTouched) {
  // The delivery looks at the listeners when it runs, not when it was posted:
  // one that left in between is not called, whether it is still alive (its
  // record shows it) or freed (AddressSanitizer reports any use), while one
  // that stayed proves the delivery did run.
  Recorder stays, left;
  auto freed = std::make_unique<Recorder>();
  for (Recorder* r : {&stays, &left, freed.get()}) adaptors.session.subscribe(r);
  // Called on the UI thread, yet still only queued, so the unsubscribes and the reset below all
  // happen before the delivery.
  adaptors.session.onCallStartFailed(1);
  adaptors.session.unsubscribe(&left);
  adaptors.session.unsubscribe(freed.get());
  // Freed only after its unsubscribe, because the adaptor keeps plain pointers that do not hold a
  // listener alive.
  freed.reset();
  drain();
  EXPECT_EQ(stays.calls, std::vector<std::string>{"callStartFailed 1"});
  EXPECT_TRUE(left.calls.empty());
  adaptors.session.unsubscribe(&stays);
}

TEST_F(NotificationAdaptorsTest, OperationsTheAdaptorLeavesToItsNullDelegateReachNobody) {
  Recorder r;
  adaptors.attendee.subscribe(&r);
  adaptors.bundledAttendee.subscribe(&r);
  const tb::types::SessionId id{42};
  // Attendee adaptor: only joining, leaving and mute changes are passed on.
  static_cast<tb::AttendeeNotifications&>(adaptors.attendee).onAttendeeRoleChanged(id, tb::types::CallRole{});
  // Bundled-attendee adaptor: all but the seventh operation.
  tb::BundleNotifications& bundle = adaptors.bundledAttendee;
  // Recorder would note "7" for this call, so the missing entry below shows that it was not passed
  // on.
  bundle.onSetCallingNumberFailed(id, 5);
  bundle.onAttendeeRoleChanged(id, tb::types::CallRole{});
  bundle.onAttendeeAudioKeyChanged(id, tb::types::AudioKey{3});
  drain();
  // Recorder has one onAttendeeRoleChanged for both interfaces, so a call let through by the
  // attendee adaptor would add a second "roleChanged 42". The single entry comes from the
  // bundled-attendee adaptor.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"roleChanged 42", "audioKey 3"}));
  adaptors.attendee.unsubscribe(&r);
  adaptors.bundledAttendee.unsubscribe(&r);
}

// Answers the two cursor questions; the rest of the module does nothing.
class FakeCapture : public capture_test::NullScreenCapture {
 public:
  void getCursorPosition(CursorPosition& position) override { position = {11, 22, true}; }
  // The two bytes come back from queryCursorImage as the image, and the 3 as x.
  bool getCursorShape(CursorShape& shape) override {
    shape = {{9, 9}, 3, 4};
    return true;
  }
};

// Serves as both the screen sharing view and the director view, so a single list shows the order
// of calls across the two interfaces. Only updateSnapshot records its thread.
class View : public IScreenSharingView, public IDirectorView {
 public:
  void updateSnapshot(const uint8_t*, int width, int height, const tb::types::Rect&, int, int) override {
    calls.push_back("snapshot " + std::to_string(width) + "x" + std::to_string(height));
    threads.push_back(std::this_thread::get_id());
  }
  void updateCursorPosition(const std::vector<int>& positions) override {
    calls.push_back("cursor " + std::to_string(positions.size()));
  }
  void updateCursorImage(const std::vector<uint8_t>& image, int, int) override {
    calls.push_back("cursorImage " + std::to_string(image.size()));
  }
  // Leaves the third argument alone; the format and the bytes of "hi" are what
  // queryDirectorClipboard has to hand back.
  void getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>&) override {
    format = 1;
    text = {'h', 'i'};
  }
  void setClipboardContent(int format, const std::vector<uint8_t>& text, const std::vector<uint8_t>&) override {
    calls.push_back("clipboard " + std::to_string(format) + " " + std::string(text.begin(), text.end()));
  }
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
};

// Snapshots, cursor data and clipboard content go straight to the view on the calling thread,
// while remote-control events such as the mouse are posted to the listeners. The view's record can
// therefore be checked before any drain, the listener's only after one.
TEST_F(NotificationAdaptorsTest, ScreenSharingHandsSomeOperationsOverOnTheSDKThread) {
  auto& ss = adaptors.screenSharing;
  Recorder listener;
  ss.subscribe(&listener);
  View view;
  std::shared_ptr<tb::capture::ScreenCapture> module;
  // Captures the variable by reference, so assigning module further down takes effect without
  // setting the source again.
  ss.setCaptureModuleSource([&module] { return module; });

  // Makes the five calls on a fresh thread and joins it, so the view's record and module can be
  // used on the test thread between runs without a lock.
  auto sdkCalls = [&] {
    std::thread sdk([&] {
      const uint8_t pixels[4] = {};
      ss.onSnapshotUpdated(pixels, 2, 1, tb::types::Rect{0, 0, 2, 1}, 8, 1);
      ss.onPresenterCursorPosition({1, 2, 3});
      ss.onPresenterCursor({1, 2, 3, 4}, 0, 0);
      ss.onDirectorClipboardData(2, {'o', 'k'}, {});
      ss.onDirectorMouseData(1, 1, 1, 1, 1, 1);  // posted like the other remote-control events
    });
    sdk.join();
  };

  // Without views and module nothing happens and the out-arguments stay.
  sdkCalls();
  // Start values that no answer produces, so an out-argument that was written to would show.
  int x = -1, y = -1, format = -1;
  bool changed = false;
  std::vector<uint8_t> bytes{7}, data;
  ss.queryCursorPosition(x, y, changed);
  ss.queryCursorImage(bytes, x, y);
  ss.queryDirectorClipboard(format, bytes, data);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(format, -1);
  EXPECT_EQ(bytes, std::vector<uint8_t>{7});

  ss.setScreenSharingView(&view);
  ss.setDirectorView(&view);
  module = std::make_shared<FakeCapture>();
  sdkCalls();
  // One entry for each direct call of the second run; the first run had no view to reach. The
  // mouse event is absent because it is still waiting in the queue.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"snapshot 2x1", "cursor 3", "cursorImage 4", "clipboard 2 ok"}));
  EXPECT_NE(view.threads.at(0), std::this_thread::get_id());
  ss.queryCursorPosition(x, y, changed);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 22);
  EXPECT_TRUE(changed);
  ss.queryCursorImage(bytes, x, y);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(x, 3);
  ss.queryDirectorClipboard(format, bytes, data);
  EXPECT_EQ(format, 1);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'h', 'i'}));

  drain();
  // Two entries, one from each run: posting to listeners does not depend on a view being set.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"mouse 6", "mouse 6"}));
  // The views are cleared before the local View goes out of scope, since the adaptor was given
  // only its address.
  ss.setScreenSharingView(nullptr);
  ss.setDirectorView(nullptr);
  ss.unsubscribe(&listener);
}

// Once setScreenSharingView(nullptr) returns, no call into the old view may still be running;
// otherwise the owner could destroy the view under the SDK thread.
TEST_F(NotificationAdaptorsTest, ClearingAViewWaitsForACallInProgress) {
  auto& ss = adaptors.screenSharing;
  class SlowView : public View {
   public:
    void updateSnapshot(const uint8_t*, int, int, const tb::types::Rect&, int, int) override {
      // A promise can be set only once, so this view can take a single snapshot.
      entered.set_value();
      // Holds the call open long enough that a clear which did not wait would record "cleared"
      // first and reverse the expected order.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> lock(m);
      order.push_back("call returned");
    }
    std::promise<void> entered;
    std::mutex m;
    std::vector<std::string> order;
  } view;
  ss.setScreenSharingView(&view);
  auto entered = view.entered.get_future();
  std::thread sdk([&] { ss.onSnapshotUpdated(nullptr, 0, 0, tb::types::Rect{}, 0, 0); });
  // Without this wait the view might be cleared before the SDK thread reached it, and there would
  // be no call in progress to wait for.
  entered.wait();
  ss.setScreenSharingView(nullptr);
  {
    std::lock_guard<std::mutex> lock(view.m);
    view.order.push_back("cleared");
  }
  sdk.join();
  EXPECT_EQ(view.order, (std::vector<std::string>{"call returned", "cleared"}));
}

TEST_F(NotificationAdaptorsTest, APostedPainterStaysAliveUntilEveryListenerHasSeenIt) {
  Recorder r;
  adaptors.screenSharing.subscribe(&r);
  auto* painter = new WhiteBoard::LocalPainter(1, 1, 4, 4, 0);  // the creator's reference
  // Takes over the creator's reference without adding one, so the count is 1 here.
  RefObj::Ptr mine = RefObj::Ptr::adopt(painter);
  std::thread sdk([&] {
    RefObj::Ptr sdkCopy(mine);
    // The count is 2 with sdkCopy and 3 once the call is posted; when the thread ends sdkCopy goes
    // and 2 remain. If the posted call kept no reference of its own, only 1 would be left after
    // the join.
    adaptors.screenSharing.onWhiteboardPainterReady(sdkCopy);
  });
  sdk.join();
  EXPECT_EQ(painter->refCount(), 2);  // ours and the posted call's
  drain();
  EXPECT_EQ(r.calls, std::vector<std::string>{"painter refs 2"});
  EXPECT_EQ(painter->refCount(), 1);  // the posted call has been released
  adaptors.screenSharing.unsubscribe(&r);
}

}  // namespace notification_adaptors_test
