/*
 * Drives the layout controller, and in one test the slots manager alone, through the calls a
 * meeting would make, and compares the resulting state with short texts. The fixture fills the
 * process-wide layout services with lambdas over its own fields, so a test changes a field such as
 * the attendee map or the feature switch and the controller meets it at its next lookup. A test
 * starts a controller, sends it presenter, share, role or click notifications, then reads its
 * state, the modes the fake feature recorded, the posted events and the log. The countdown tests
 * also set a manual clock and step the shared task list themselves.
 */
#include <gtest/gtest.h>

#include <map>

#include "FakeVideoFeature.h"
#include "qrv_test/LogCapture.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "meetingclient/MeetingAttendeeData.h"
#include "ui/UIEvents.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace {

using tb::types::SessionId;
using Video::SlotRole;
using Video::SlotType;
using Video::ViewMode;

// Session id 0 stands for nobody in these tests: an empty place in a chain, or no locked or
// sharing presenter.
SessionId id(uint32_t v) { return SessionId{v}; }

// The meeting around one layout controller: a fake video feature, the
// attendees it knows, the preference and the UI events posted.
class LayoutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = Video::layoutServices();
    // The services object outlives the test, so it is emptied first; a service not set below stays
    // at its default.
    s = {};
    // The switch is read at each call, so a test can take the feature away from a controller that
    // is already running.
    s.videoFeature = [this] { return withFeature ? std::shared_ptr<tb::meeting::MeetingVideoFeature>(feature) : nullptr; };
    // An id outside the map gives null, which is how a test makes an attendee the layout has heard
    // of but doesn't know yet.
    s.attendee = [this](SessionId who) -> std::shared_ptr<const tb::MeetingAttendeeReadonly> {
      auto it = attendees.find(who.value);
      return it == attendees.end() ? nullptr : it->second;
    };
    s.selfId = [] { return id(1); };
    // Hands out the address of the field, not a copy: the controller reads its starting mode from
    // it and writes the mode back, which a test below checks.
    s.viewerMode = [this] { return &viewerMode; };
    s.current = [this] { return controller; };
    s.toggleFullScreen = [this] { ++fullScreenToggles; };
    s.viewLayout = [](int32_t& kind, uint32_t& count) {
      kind = 0;
      count = 4;
      return true;
    };
    // An event is kept as its name, followed by its value when that reads as an integer: a change
    // of slot 1 becomes "meeting-slot-change 1".
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      events.push_back(name + (value.intReading() ? " " + std::to_string(*value.intReading()) : ""));
    });
    // Id 1 is the user's own, as selfId says; 5 to 9 are the others. All have video, so a test
    // that needs an unknown attendee must use another id, as 42 below.
    for (uint32_t who : {1u, 5u, 6u, 7u, 8u, 9u}) join(who, true);
  }
  // The controller stops while the services and the event sink still work; only then are they
  // cleared. The lambdas capture this fixture, so none may stay behind in the process-wide
  // objects.
  void TearDown() override {
    if (controller) controller->stop();
    controller.reset();
    Controllers::setUIEventSink(nullptr);
    Video::layoutServices() = {};
    async::setClock(nullptr);
  }
  // Only fills the map, replacing an entry with the same id. The controller learns of the attendee
  // when the test also calls onAttendeeJoined.
  void join(uint32_t who, bool video) {
    auto a = std::make_shared<tb::meeting::MeetingAttendeeData>();
    a->sessionId = id(who);
    a->mediaFlags = video ? 4u : 0u;
    attendees[who] = a;
  }
  // A controller started with the options whose view has reported its
  // capacity (or not).
  void start(Video::VideoOptions options = {true, false, false, false, false}, bool viewReady = true) {
    // Replaces the controller of the case before, so a test that loops over cases stops the old
    // one at the end of each round.
    controller = std::make_shared<Video::VideoController>(true);
    controller->init(options);
    // Mode none keeps the current mode, and the controller's own requested count is reported back
    // as the view's capacity. Until such a report the controller sends no conference mode.
    if (viewReady) controller->changeView(ViewMode::none, controller->state().requestedSlots);
  }
  // With nothing sent yet this gives a default mode, so a comparison fails instead of reading the
  // back of an empty vector.
  tb::types::ConferenceMode lastMode() { return feature->modes.empty() ? tb::types::ConferenceMode{} : feature->modes.back(); }
  // Gives layout/streams/discard: speaker layout with six streams and the primary stream kept is
  // "0/6/-".
  std::string modeText(const tb::types::ConferenceMode& m) {
    return std::to_string(m.layout) + "/" + std::to_string(m.recvStreams) + "/" + (m.discardPrimaryStream ? "d" : "-");
  }
  // A time on the task list's clock later than any an earlier test used
  // (the process-wide list remembers when its next pass is due).
  static async::TickMs freshTime() {
    static async::TickMs base = 1'000'000;
    // The first caller gets 2,000,000 and the next 3,000,000. A countdown test moves its clock by
    // less than 30,000, so a later start time is beyond what an earlier one reached.
    base += 1'000'000;
    return base;
  }
  std::vector<SessionId> chain(std::initializer_list<uint32_t> ids) {
    std::vector<SessionId> out;
    for (uint32_t v : ids) out.push_back(id(v));
    return out;
  }
  // The layout as "main | grid... | preview", each "stream:owner".
  std::string layout() {
    auto& s = controller->state();
    auto one = [](const Video::Slot* slot) {
      return slot ? std::to_string(slot->stream) + ":" + std::to_string(slot->owner.value) : std::string("-");
    };
    // Empty grid places are skipped, and an empty grid leaves two spaces between the bars, as in
    // "0:5 |  | 256:1".
    std::string grid;
    for (auto* g : s.grid) grid += (grid.empty() ? "" : " ") + one(g);
    return one(s.mainSlot) + " | " + grid + " | " + one(s.previewSlot);
  }

  // A new fixture is built for each test but not for each case of a table, so the recorded calls
  // pile up over the cases unless the test clears them.
  std::shared_ptr<qrv_test::FakeVideoFeature> feature = std::make_shared<qrv_test::FakeVideoFeature>();
  bool withFeature = true;
  std::map<uint32_t, std::shared_ptr<tb::meeting::MeetingAttendeeData>> attendees;
  std::string viewerMode = "AS";
  int fullScreenToggles = 0;
  std::vector<std::string> events;
  std::shared_ptr<Video::VideoController> controller;
};

TEST_F(LayoutFixture, TheConferenceModeFollowsModeSidebarShareLockAndSlots) {
  struct Case {
    const char* name;
    ViewMode mode;
    bool sidebarClosed, sharing, locked;
    uint32_t slots;
    const char* expected;  // layout/recvStreams/discard
  };
  // Speaker view asks for one stream more than the slots, for the main picture: 5 gives 6, while
  // 25 stays 25. A closed sidebar needs 2. An unlocked share takes the main place, so the primary
  // stream is discarded and 5 remain; a lock brings it back and gives 6. Gallery asks for just its
  // slots, sidebar or not, and compact for 1.
  const Case cases[] = {
      {"speaker", ViewMode::activeSpeaker, false, false, false, 5, "0/6/-"},
      {"speaker, sidebar closed", ViewMode::activeSpeaker, true, false, false, 5, "0/2/-"},
      {"speaker, 25 slots", ViewMode::activeSpeaker, false, false, false, 25, "0/25/-"},
      {"speaker, share", ViewMode::activeSpeaker, false, true, false, 5, "0/5/d"},
      {"speaker, share, locked", ViewMode::activeSpeaker, false, true, true, 5, "0/6/-"},
      {"gallery", ViewMode::gallery, false, false, false, 9, "1/9/-"},
      {"gallery, sidebar closed", ViewMode::gallery, true, false, false, 9, "1/9/-"},
      {"compact", ViewMode::compact, false, true, false, 9, "0/1/-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before start, which takes the starting mode from it. Compact is no starting mode
    // here, so that case enters it from speaker view afterwards.
    viewerMode = c.mode == ViewMode::gallery ? "GV" : "AS";
    start();
    if (c.mode == ViewMode::compact) controller->changeMode(ViewMode::compact);
    controller->changeView(ViewMode::none, c.slots);
    if (c.sharing) controller->screenSharingChanged(true);
    if (c.locked) controller->toggleLockedPresenter(id(7));
    controller->setSidebarClosed(c.sidebarClosed);
    controller->refresh();
    EXPECT_EQ(modeText(controller->conferenceMode()), c.expected);
    // The first check covers the mode as computed, this one the last mode that reached the
    // feature; both must agree.
    EXPECT_EQ(modeText(lastMode()), c.expected);
    controller->stop();
  }
}

TEST_F(LayoutFixture, ViewLayoutFlagsFollowPolicyRoleAndMuteMode) {
  struct Case {
    Video::VideoOptions options;
    int32_t flags;
  };
  // A cleared policy bit gives 4 even for a moderator. With the bit set, Q&A or lecture mode gives
  // 4, unless the user is a moderator or, in the lecture row, sits in a sub-conference.
  const Case cases[] = {
      {{true, false, false, false, false}, 0},  {{true, false, true, false, false}, 4},
      {{true, false, false, true, false}, 4},   {{true, true, true, false, false}, 0},
      {{true, false, false, true, true}, 0},    {{false, true, false, false, false}, 4},
      {{false, false, false, false, false}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options.videoPolicyBit << c.options.selfModerator << c.options.qaMode
                                    << c.options.lectureMode << c.options.inSubConference);
    start(c.options);
    EXPECT_EQ(controller->viewLayoutFlags(), c.flags);
    ASSERT_FALSE(feature->flagCalls.empty());
    EXPECT_EQ(feature->flagCalls.back(), c.flags);
    controller->stop();
  }
  // Notifications move the flags: Q&A on, then the moderator role.
  start();
  controller->onQAModeChanged(true);
  EXPECT_EQ(controller->viewLayoutFlags(), 4);
  controller->onSelfRoleChanged(1);
  EXPECT_EQ(controller->viewLayoutFlags(), 0);
  // The result is 4 although the role set just before had brought it to 0, like the table row of a
  // moderator without the policy bit.
  controller->onConferenceAttributeChanged(3, 0);
  EXPECT_EQ(controller->viewLayoutFlags(), 4);
}

TEST_F(LayoutFixture, StartingModeRequestedSlotsAndTheLineSentToTheSdk) {
  qrv_test::ScopedCapture log;
  struct Case {
    const char* viewer;
    ViewMode mode;
    uint32_t slots;
    const char* written;
  };
  // An empty preference starts in gallery, and "GV" is then written into it.
  const Case cases[] = {{"AS", ViewMode::activeSpeaker, 5, "AS"},
                        {"GV", ViewMode::gallery, 9, "GV"},
                        {"", ViewMode::gallery, 9, "GV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    viewerMode = c.viewer;
    // The feature is shared by the three cases, so the modes of the previous one must go before
    // the check that nothing was sent.
    feature->modes.clear();
    start({true, false, false, false, false}, false);
    EXPECT_EQ(controller->state().mode, c.mode);
    EXPECT_EQ(controller->state().requestedSlots, c.slots);
    // Before the view reports its capacity the SDK gets nothing.
    EXPECT_TRUE(feature->modes.empty());
    // A count of 0 keeps the stored one, yet it counts as the view's first report and so releases
    // exactly one mode, a forced one.
    controller->changeView(ViewMode::none, 0);
    ASSERT_EQ(feature->modes.size(), 1u);
    EXPECT_TRUE(feature->modes[0].force);
    EXPECT_EQ(viewerMode, c.written);
    controller->stop();
  }
  // This line comes from the first case: speaker view with 5 slots asks for 6.
  EXPECT_TRUE(log->contains("[video] setConferenceMode mode=0 slots=6 discard=0 flags=0"));

  struct Slots {
    uint32_t asked, stored;
  };
  start();
  // The order matters, because 0 keeps whatever the step before stored. Counts are held between 5
  // and 25: 3 becomes 5 and 40 becomes 25, then 0 leaves 25; 12 is taken as it is, and the last 0
  // leaves 12.
  for (Slots s : {Slots{3, 5}, Slots{40, 25}, Slots{0, 25}, Slots{12, 12}, Slots{0, 12}}) {
    controller->changeView(ViewMode::none, s.asked);
    EXPECT_EQ(controller->state().requestedSlots, s.stored) << s.asked;
  }
  // Without a feature the mode is kept but nothing is sent.
  withFeature = false;
  controller->setSidebarClosed(true);
  EXPECT_TRUE(log->contains("No valid TB video found"));
}

// The page reports the stage's room (a resize, a panel opened): the count is
// kept either way; it reaches the meeting's video when there is one, and a
// meeting without its video (its session closed to leave it, or a session
// without video) is said at the fault level.
TEST_F(LayoutFixture, ARoomReportWithoutTheVideoIsKeptAndSaidAsAFault) {
  struct Case {
    const char* name;
    bool withFeature;
    bool sent, fault;
  } cases[] = {
      {"in the meeting", true, true, false},
      {"without the meeting's video", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture per case, so that a line logged in one case can't satisfy or spoil the check of
    // another.
    qrv_test::ScopedCapture log;
    // The controller starts with the feature in both cases; it is taken away only after the count
    // of sent modes is noted, so the difference comes from the report alone.
    withFeature = true;
    start();
    const size_t before = feature->modes.size();
    withFeature = c.withFeature;
    controller->changeView(ViewMode::none, 12);
    EXPECT_EQ(controller->state().requestedSlots, 12u);
    EXPECT_EQ(feature->modes.size(), before + (c.sent ? 1u : 0u));
    EXPECT_EQ(log->contains("No valid TB video found"), c.fault);
    bool faulted = false;
    // The text check above doesn't look at the level, so the entries are searched for one at fault
    // level or higher.
    for (const auto& e : log->entries()) faulted = faulted || e.level == Log::FLT || e.level == Log::PNC;
    EXPECT_EQ(faulted, c.fault);
    controller->stop();
    controller.reset();
  }
}

TEST_F(LayoutFixture, PresentersFillMainGridAndPreviewByMode) {
  struct Case {
    const char* name;
    const char* viewer;
    bool sidebarClosed, selfVideo;
    std::initializer_list<uint32_t> chain;
    const char* expected;
  };
  // A slot's stream is its owner's place in the chain: in {7, 0, 9} the empty place is skipped but
  // 9 keeps stream 2. The own preview is stream 256. With only two presenters the speaker grid
  // stays empty even with the sidebar open, and the preview shows the user's own video if there is
  // one.
  const Case cases[] = {
      {"speaker, sidebar open", "AS", false, false, {5, 6, 8}, "0:5 | 1:6 2:8 | -"},
      {"speaker, sidebar closed, own video", "AS", true, true, {5, 6, 8}, "0:5 |  | 256:1"},
      {"speaker, sidebar closed, no own video", "AS", true, false, {5, 6}, "0:5 |  | -"},
      {"speaker, two presenters", "AS", false, true, {5, 6}, "0:5 |  | 256:1"},
      {"gallery", "GV", false, false, {7, 0, 9}, "- | 0:7 2:9 | -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewerMode = c.viewer;
    start();
    controller->setSidebarClosed(c.sidebarClosed);
    controller->setSelfVideo(c.selfVideo);
    // Presenter notifications name their layout kind, 1 for gallery and 0 for speaker, and the
    // controller takes only those of its current mode.
    const int32_t kind = controller->state().mode == ViewMode::gallery ? 1 : 0;
    controller->onVideoPresentersChanged(kind, chain(c.chain), 9);
    EXPECT_EQ(layout(), c.expected);
    // A notification of the other layout kind changes nothing.
    controller->onVideoPresentersChanged(1 - kind, chain({9}), 9);
    EXPECT_EQ(layout(), c.expected);
    controller->stop();
  }
}

TEST_F(LayoutFixture, SlotsManagerPlaceholdersAndTheSharedScreen) {
  Video::LayoutState state;
  state.selfId = id(1);
  // The manager works on the state given here and the test reads the results from it, so the state
  // is declared first and outlives the manager.
  Video::SlotsManager slots(state);
  auto text = [&] {
    auto one = [](const Video::Slot* s) {
      return s ? std::to_string(s->stream) + ":" + std::to_string(s->owner.value) + ":" + Video::slotTypeWord(s->type)
               : std::string("-");
    };
    std::string grid;
    for (auto* g : state.grid) grid += (grid.empty() ? "" : " ") + one(g);
    return one(state.mainSlot) + " | " + grid + " | " + one(state.previewSlot);
  };
  struct Case {
    const char* name;
    ViewMode mode;
    bool sharing, locked, sidebarClosed;
    std::initializer_list<uint32_t> chain;
    uint32_t count;
    bool fill;
    const char* expected;
  };
  // Filling adds fakes from the end of the chain up to the count: {7, 0, 9} with count 4 gains
  // only stream 3, and the hole at 1 stays out. A chain longer than the count isn't cut. The
  // shared screen, stream 300, takes the main slot; a locked presenter moves it to the preview,
  // but with an empty chain there is nobody to put in its place. With the sidebar closed, the
  // first presenter goes to the preview.
  const Case cases[] = {
      {"gallery, fill", ViewMode::gallery, false, false, false, {7, 0, 9}, 4, true,
       "- | 0:7:video 2:9:video 3:0:fake | -"},
      {"gallery, no fill", ViewMode::gallery, false, false, false, {7, 0, 9}, 4, false,
       "- | 0:7:video 2:9:video | -"},
      {"empty chain, fill", ViewMode::gallery, false, false, false, {}, 3, true, "- | 0:0:fake 1:0:fake 2:0:fake | -"},
      {"chain at count, fill", ViewMode::gallery, false, false, false, {7, 9, 5}, 2, true,
       "- | 0:7:video 1:9:video 2:5:video | -"},
      {"share, open, not locked", ViewMode::activeSpeaker, true, false, false, {5, 6}, 4, false,
       "300:8:screen-sharing | 0:5:video 1:6:video | -"},
      {"share, open, locked", ViewMode::activeSpeaker, true, true, false, {7, 6}, 4, false,
       "0:7:video | 1:6:video | 300:8:screen-sharing"},
      {"share, locked, empty chain", ViewMode::activeSpeaker, true, true, false, {}, 4, false,
       "300:8:screen-sharing |  | -"},
      {"share, closed, not locked", ViewMode::activeSpeaker, true, false, true, {5, 6}, 4, false,
       "300:8:screen-sharing |  | 0:5:video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.mode = c.mode;
    state.screenSharing = c.sharing;
    state.sharingPresenter = c.sharing ? id(8) : id(0);
    state.lockedPresenter = c.locked ? id(7) : id(0);
    state.sidebarClosed = c.sidebarClosed;
    // One manager serves all the cases, so an update must leave no slot over from the case before.
    slots.update(chain(c.chain), c.count, c.fill);
    EXPECT_EQ(text(), c.expected);
  }
  qrv_test::ScopedCapture log;
  EXPECT_EQ(slots.slotByStream(301), nullptr);
  EXPECT_TRUE(log->contains("[video] Requested slot with wrong stream_id: 301"));
}

TEST_F(LayoutFixture, AnUnknownOwnerWaitsAsPendingUntilItJoins) {
  viewerMode = "GV";
  start();
  // 42 isn't in the map, so its slot is a fake one for now and the controller remembers that it
  // waits for somebody.
  controller->onVideoPresentersChanged(1, chain({7, 42}), 9);
  auto* slot = controller->slots()->slotByStream(1);
  EXPECT_EQ(slot->type, SlotType::fake);
  EXPECT_TRUE(controller->hasPending());
  // The map entry must exist before the notification, since the controller looks the attendee up
  // when told of the join. Without video the slot becomes an avatar.
  join(42, false);
  events.clear();
  controller->onAttendeeJoined(id(42));
  // The pointer taken before the join still serves: the slot is changed in place, and only its own
  // stream is announced.
  EXPECT_EQ(slot->type, SlotType::avatar);
  EXPECT_FALSE(controller->hasPending());
  EXPECT_EQ(events, (std::vector<std::string>{"meeting-slot-change 1"}));
  // A black stream turns a video slot into an avatar.
  controller->onBlackScreenChanged(0, true);
  EXPECT_EQ(controller->slots()->slotByStream(0)->type, SlotType::avatar);
  controller->onBlackScreenChanged(0, false);
  EXPECT_EQ(controller->slots()->slotByStream(0)->type, SlotType::video);
}

TEST_F(LayoutFixture, ShareSwitchesGalleryToSpeakerAndBack) {
  viewerMode = "GV";
  start();
  // Stream 300 is the shared screen's. Its start alone switches the mode, with no call to
  // screenSharingChanged.
  controller->onStreamingStarted(300);
  EXPECT_EQ(controller->state().mode, ViewMode::activeSpeaker);
  EXPECT_TRUE(controller->state().screenSharing);
  controller->screenSharingChanged(false);
  EXPECT_EQ(controller->state().mode, ViewMode::gallery);
  // A mode the user chose during the share stays.
  controller->onStreamingStarted(300);
  controller->changeView(ViewMode::compact, 0);
  controller->screenSharingChanged(false);
  EXPECT_EQ(controller->state().mode, ViewMode::compact);
  // Back from compact to the mode it was entered from.
  controller->refreshConferenceLayout();
  // Compact was entered while the share had the layout in speaker view, so that is the mode to
  // return to, not the gallery the test began with.
  EXPECT_EQ(controller->state().mode, ViewMode::activeSpeaker);
}

TEST_F(LayoutFixture, ABroadcasterLocksInSpeakerViewAndGalleryReturns) {
  viewerMode = "GV";
  start();
  controller->onBroadcasterChanged(id(9), 3, true);
  EXPECT_EQ(controller->state().mode, ViewMode::activeSpeaker);
  EXPECT_EQ(controller->state().lockedPresenter, id(9));
  ASSERT_FALSE(feature->selections.empty());
  // The pair is the stream and the chosen session: 9 on the main stream 0. Ending the broadcast
  // sends session 0, which gives the choice back.
  EXPECT_EQ(feature->selections.back(), (std::pair<uint32_t, uint32_t>{0, 9}));
  controller->onBroadcasterChanged(id(9), 3, false);
  EXPECT_FALSE(controller->state().presenterLocked);
  EXPECT_EQ(controller->state().mode, ViewMode::gallery);
  EXPECT_EQ(feature->selections.back(), (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST_F(LayoutFixture, DoubleClicksLockForTwentySecondsWithACountdown) {
  async::TickMs now = freshTime();
  async::setClock([&] { return now; });
  start();
  controller->onVideoPresentersChanged(0, chain({5, 6, 8}), 9);
  qrv_test::ScopedCapture log;
  // The main slot in speaker view toggles full screen.
  controller->onSlotDoubleClick(controller->state().mainSlot);
  EXPECT_EQ(fullScreenToggles, 1);
  controller->onSlotDoubleClick(nullptr);
  EXPECT_TRUE(log->contains("[video] Clicked on undefined slot."));

  // In the chain {5, 6, 8} stream 1 belongs to 6.
  controller->onSlotDoubleClick(controller->slots()->slotByStream(1));
  EXPECT_EQ(controller->state().lockedPresenter, id(6));
  EXPECT_EQ(controller->state().timedUnlockTarget, id(6));
  // The SDK puts the locked attendee first.
  controller->onVideoPresentersChanged(0, chain({6, 5, 8}), 9);
  const Video::Slot* main = controller->state().mainSlot;
  // A timed lock starts at 99; 100 is the value of a lock without a countdown, as the next test
  // shows.
  EXPECT_EQ(controller->lockIndicator(main), 99);

  events.clear();
  // The clock hasn't moved since the double click, so this is also the time of the lock.
  const async::TickMs clicked = now;
  std::vector<std::pair<async::TickMs, int32_t>> ticks;
  // The 25 s limit ends the loop if the lock never goes; the check after it then fails instead of
  // the test hanging.
  while (controller->state().presenterLocked && now - clicked < 25000) {
    now += 10;
    // A step that posted an event is taken as a countdown tick and stored with its time since the
    // click and the indicator's value.
    const size_t before = events.size();
    async::task_list::global().step();
    if (events.size() > before) ticks.push_back({now - clicked, controller->lockIndicator(main)});
  }
  EXPECT_FALSE(controller->state().presenterLocked);
  // Ticks come every 600 ms and may be up to 130 ms late. At the slowest, 20,000 / 730 still gives
  // 27 of them, so more than 25 must be seen.
  ASSERT_GT(ticks.size(), 25u);
  EXPECT_GE(ticks[0].first, 600u);
  EXPECT_LT(ticks[0].first, 600u + 130u);
  // 600 ms are 3 % of the 20 s, so the first tick has brought the indicator from 99 to 96 or 97.
  EXPECT_LE(ticks[0].second, 97);
  EXPECT_GE(ticks[0].second, 96);
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i].first - ticks[i - 1].first, 600u);
    EXPECT_LT(ticks[i].first - ticks[i - 1].first, 600u + 130u);
    EXPECT_LE(ticks[i].second, ticks[i - 1].second);
  }
  // The unlock may come one late tick after the 20 s, at 20,730 ms at most.
  EXPECT_LE(now - clicked, 20000u + 130u + 600u);
  for (auto& e : events) EXPECT_EQ(e, "meeting-slot-change 0");
  EXPECT_TRUE(log->contains("[video] Timely unlock"));
}

TEST_F(LayoutFixture, TheLockButtonKeepsACountdownLockThenRemovesIt) {
  async::TickMs now = freshTime();
  async::setClock([&] { return now; });
  start();
  controller->onVideoPresentersChanged(0, chain({5, 6, 8}), 9);
  controller->onSlotDoubleClick(controller->slots()->slotByStream(2));
  controller->onVideoPresentersChanged(0, chain({8, 5, 6}), 9);
  // One second in steps of 10 ms, enough for the first 600 ms tick to lower the indicator below
  // 99.
  for (int i = 0; i < 100; ++i) {
    now += 10;
    async::task_list::global().step();
  }
  Video::Slot* main = controller->state().mainSlot;
  EXPECT_LT(controller->lockIndicator(main), 99);
  // On a lock that is counting down, the button removes the countdown and keeps the lock; only the
  // next click, on a lasting lock, unlocks.
  controller->onSlotLockClick(main);
  EXPECT_EQ(controller->lockIndicator(main), 100);
  EXPECT_TRUE(controller->state().presenterLocked);
  // The countdown is gone: after 20 s the lock stays.
  for (int i = 0; i < 250; ++i) {
    now += 100;
    async::task_list::global().step();
  }
  EXPECT_TRUE(controller->state().presenterLocked);
  controller->onSlotLockClick(main);
  EXPECT_FALSE(controller->state().presenterLocked);
  EXPECT_EQ(controller->lockIndicator(main), 0);
}

}  // namespace
