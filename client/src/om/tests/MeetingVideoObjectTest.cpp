// The meeting's video script objects over a real conference on a fake SDK
// session, reached as a page reaches them: "videoCall" (the state, the
// button and "Disable All Video") and "video" (the view, the slot count,
// the layout maps and their slots, before and after the conference ends).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VideoFixture.h"
#include "om/meeting/Meeting.h"
#include "ui/engine/Binding.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace qrv_test {
namespace {

using uie::Value;

class MeetingVideoObjectTest : public VideoMeetingFixture {
 protected:
  void SetUp() override {
    VideoMeetingFixture::SetUp();
    object.reset(new OM::Meeting(meeting));
  }
  void TearDown() override {
    object.reset(nullptr);
    VideoMeetingFixture::TearDown();
  }
  uie::som_asset_t* child(const char* name) { return uie::getProperty(object.get(), name).assetValue(); }
  Value videoCall(const char* method, std::vector<Value> args = {}) {
    return uie::callMethod(child("videoCall"), method, args);
  }
  Value video(const char* method, std::vector<Value> args = {}) { return uie::callMethod(child("video"), method, args); }
  Value options(std::initializer_list<std::pair<const char*, Value>> entries) {
    Value m = Value::map();
    for (const auto& [k, v] : entries) m.set(k, v);
    return m;
  }
  // Attendees 43 (Ann Lee, audio and video) and 44 (Bob Ray, video, no
  // audio) beside the local one.
  void enterWithTwo() {
    enter({{43, 1 | 4 | 16}, {44, 4 | 16}}, false, [this] {
      attendeeSdk->attendees[43]->setPrimaryIdentifier("Ann Lee");
      attendeeSdk->attendees[44]->setPrimaryIdentifier("Bob Ray");
      attendeeSdk->attendees[44]->setMuted(true);
    });
    ASSERT_TRUE(Video::currentVideoController());
  }
  // The user's choice of view, then the page's report of its room.
  void showView(const char* mode) {
    video("changeView", {options({{"mode", Value(mode)}})});
    video("changeView", {options({{"requestedSlots", Value(9)}})});
  }
  // The SDK's presenters chain for the layout kind (1: gallery); the
  // conference's first chain only tells the layout has arrived.
  void presenters(Video::VideoController& layout, int32_t kind, std::vector<uint32_t> ids) {
    std::vector<tb::types::SessionId> chain;
    for (uint32_t id : ids) chain.push_back(tb::types::SessionId{id});
    if (!layout.state().layoutReceived) layout.onVideoPresentersChanged(kind, chain, 9);
    layout.onVideoPresentersChanged(kind, chain, 9);
  }
  int analytics(const std::string& text) {
    int n = 0;
    for (const auto& m : log->messages()) n += m.find(text) != std::string::npos;
    return n;
  }

  uie::AssetHolder<OM::Meeting> object;
};

TEST_F(MeetingVideoObjectTest, TheVideoCallStateAndTheDisableAllVideoSwitch) {
  EXPECT_TRUE(videoCall("getState").isUndefined());
  EXPECT_TRUE(videoCall("toggleCall").isUndefined());
  EXPECT_TRUE(videoCall("disableInMeetingVideo", {Value(true)}).isUndefined());
  enter();
  const Value s = videoCall("getState");
  EXPECT_EQ(mapKeys(s), (std::vector<std::string>{"disabled", "disabledReason", "inMeetingVideoDisabled",
                                                 "videoInProgress", "videoStarted", "selfVideoStarted", "withChevron",
                                                 "audioOnly"}));
  EXPECT_EQ(s.getOr("disabledReason"), Value("none"));
  EXPECT_EQ(s.getOr("withChevron"), Value(true));

  struct Step {
    const char* name;
    Value value;
    bool on;
    int events;  // usage events posted so far
  };
  const Step steps[] = {
      {"true turns it on", Value(true), true, 1},
      {"the same value posts nothing", Value(1), true, 1},
      {"a text reads as off", Value("yes"), false, 2},
      {"a number other than 0 is on", Value(7), true, 3},
      {"undefined reads as off", Value(), false, 4},
  };
  for (const auto& step : steps) {
    videoCall("disableInMeetingVideo", {step.value});
    const Value now = videoCall("getState");
    EXPECT_EQ(now.getOr("inMeetingVideoDisabled"), Value(step.on)) << step.name;
    EXPECT_EQ(now.getOr("disabledReason"), Value(step.on ? "by-user" : "none")) << step.name;
    EXPECT_EQ(now.getOr("disabled"), Value(step.on)) << step.name;
    EXPECT_EQ(analytics("in_meeting/change_video_view label \"disable_all\""), step.events) << step.name;
  }
  videoCall("toggleCall");
  EXPECT_EQ(videoCall("getState").getOr("selfVideoStarted"), Value(true));
  leave();
  EXPECT_TRUE(videoCall("getState").isUndefined());
}

TEST_F(MeetingVideoObjectTest, SlotCountsAreClampedAndAModeChoiceIgnoresTheCount) {
  enter();
  auto layout = Video::currentVideoController();
  ASSERT_TRUE(layout);
  struct Case {
    const char* name;
    Value options;
    const char* mode;
    int32_t slots;
  };
  const Case cases[] = {
      {"3 is raised to 5", options({{"requestedSlots", Value(3)}}), nullptr, 5},
      {"40 is lowered to 25", options({{"requestedSlots", Value(40)}}), nullptr, 25},
      {"9 stays", options({{"requestedSlots", Value(9)}}), nullptr, 9},
      {"0 keeps the count", options({{"requestedSlots", Value(0)}}), nullptr, 9},
      {"a mode with a count ignores the count", options({{"mode", Value("gallery")}, {"requestedSlots", Value(16)}}),
       "gallery", 9},
      {"a number is the mode itself", options({{"mode", Value(1)}}), "as", 9},
      {"a mode text in capitals is a count report", options({{"mode", Value("Gallery")}, {"requestedSlots", Value(12)}}),
       "as", 12},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(video("changeView", {c.options}).isUndefined()) << c.name;
    const Value s = video("getState");
    EXPECT_EQ(s.getOr("requested_slots"), Value(c.slots)) << c.name;
    if (c.mode) {
      EXPECT_EQ(s.getOr("mode"), Value(c.mode)) << c.name;
    }
  }
  EXPECT_EQ(mapKeys(video("getState")), (std::vector<std::string>{"has_more_slots", "sidebar_closed", "screen_sharing",
                                                                  "screen_sharing_paused", "requested_slots", "mode",
                                                                  "before_compact_mode"}));
  // The view of the choice already shown posts no usage event.
  video("trackChangeView", {Value("as")});
  EXPECT_EQ(analytics("change_video_view label \"active_speaker\""), 0);
  video("trackChangeView", {Value("compact")});
  EXPECT_EQ(analytics("change_video_view label \"compact\""), 1);
  // The sidebar property passes the flag and reads it back.
  EXPECT_TRUE(uie::setProperty(child("video"), "sidebarClosed", Value(true)));
  EXPECT_EQ(uie::getProperty(child("video"), "sidebarClosed"), Value(true));
}

// The page reports its room (a resize just before the leave) after the
// leave has closed the session and before the conference has ended: the
// count is kept, nothing goes to the SDK, and the missing video is logged
// once as the fault line it is; the same for a session that is there
// without its video.
TEST_F(MeetingVideoObjectTest, ARoomReportWithoutTheMeetingsVideoKeepsTheCountAndSaysSo) {
  enterWithTwo();
  auto layout = Video::currentVideoController();
  presenters(*layout, 0, {43, 44});
  video("changeView", {options({{"requestedSlots", Value(9)}})});
  auto& sent = static_cast<FakeVideoFeature&>(*videoSession->feature).modes;
  ASSERT_FALSE(sent.empty());
  const size_t before = sent.size();
  const auto missing = [this] {
    int n = 0;
    for (const auto& e : log->entries()) n += e.level == Log::FLT && e.message == "No valid TB video found";
    return n;
  };

  videoSession->active = false;  // what the session's close does
  video("changeView", {options({{"requestedSlots", Value(16)}})});
  EXPECT_EQ(video("getState").getOr("requested_slots"), Value(16));
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(missing(), 1);

  videoSession->active = true;
  videoSession->withFeature = false;
  video("changeView", {options({{"requestedSlots", Value(12)}})});
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(missing(), 2);
  videoSession->withFeature = true;
}

TEST_F(MeetingVideoObjectTest, TheLayoutMapsFollowTheViewAndCaptionTheirSlots) {
  enterWithTwo();
  auto layout = Video::currentVideoController();
  showView("gallery");
  presenters(*layout, 1, {43, 44});
  const Value gallery = video("getSlotsLayout2");
  EXPECT_EQ(mapKeys(gallery), (std::vector<std::string>{"mode", "gallery"}));
  EXPECT_EQ(gallery.getOr("mode"), Value("gallery"));
  const Value slots = gallery.getOr("gallery").getOr("slots");
  ASSERT_EQ(slots.length(), 2u);

  struct Caption {
    const char* type;
    const char* primary;
    bool muted, audio;
    int32_t attendee;
  };
  const Caption captions[] = {
      {"video", "Ann Lee", false, true, 43},
      {"video", "Bob Ray (no audio)", true, false, 44},
  };
  for (size_t i = 0; i < 2; ++i) {
    uie::som_asset_t* slot = slots.at(i).assetValue();
    const Caption& c = captions[i];
    EXPECT_EQ(uie::getProperty(slot, "type"), Value(c.type)) << i;
    EXPECT_EQ(uie::getProperty(slot, "primaryIdentifier"), Value(c.primary)) << i;
    EXPECT_EQ(uie::getProperty(slot, "isMuted"), Value(c.muted)) << i;
    EXPECT_EQ(uie::getProperty(slot, "hasAudio"), Value(c.audio)) << i;
    EXPECT_EQ(uie::getProperty(slot, "hasSpeakerControl"), Value(c.audio)) << i;
    EXPECT_EQ(uie::getProperty(slot, "attendeeId"), Value(c.attendee)) << i;
    EXPECT_EQ(uie::getProperty(slot, "isSelf"), Value(false)) << i;
    EXPECT_TRUE(uie::getProperty(slot, "attendee").isAsset()) << i;
    EXPECT_TRUE(uie::getProperty(slot, "avatar").isAsset()) << i;
    // No grid slot carries the presenter lock.
    EXPECT_EQ(uie::getProperty(slot, "locked"), Value(0)) << i;
  }

  showView("as");
  presenters(*layout, 0, {43, 44});
  const Value as = video("getSlotsLayout2");
  EXPECT_EQ(as.getOr("mode"), Value("as"));
  const Value asMap = as.getOr("as");
  ASSERT_TRUE(asMap.get("main"));
  EXPECT_EQ(uie::getProperty(asMap.get("main")->assetValue(), "attendeeId"), Value(43));
  EXPECT_TRUE(asMap.getOr("gallery").getOr("slots").isArray());
  // The first form has the same main slot and always says whether more exist.
  const Value first = video("getSlotsLayout");
  EXPECT_TRUE(first.get("main"));
  EXPECT_TRUE(first.get("hasMore"));

  video("changeView", {options({{"mode", Value("compact")}})});
  const Value compact = video("getSlotsLayout2");
  EXPECT_EQ(compact.getOr("mode"), Value("compact"));
  EXPECT_EQ(mapKeys(compact.getOr("compact")), std::vector<std::string>{"main"});
  video("restoreFromCompact");
  EXPECT_EQ(video("getState").getOr("mode"), Value("as"));
  EXPECT_TRUE(video("dumpState").isString());
}

TEST_F(MeetingVideoObjectTest, AnAttendeeReadsLockedWhileTheMainViewIsLockedOnIt) {
  enterWithTwo();
  auto layout = Video::currentVideoController();
  showView("gallery");
  presenters(*layout, 1, {43, 44});
  const Value slots = video("getSlotsLayout2").getOr("gallery").getOr("slots");
  ASSERT_EQ(slots.length(), 2u);
  auto lockedOf = [&](size_t i) {
    return uie::getProperty(uie::getProperty(slots.at(i).assetValue(), "attendee").assetValue(), "locked");
  };
  EXPECT_EQ(lockedOf(0), Value(false));
  layout->toggleLockedPresenter(tb::types::SessionId{43});
  EXPECT_EQ(lockedOf(0), Value(true));
  EXPECT_EQ(lockedOf(1), Value(false));
  layout->unlockPresenter();
  EXPECT_EQ(lockedOf(0), Value(false));
}

TEST_F(MeetingVideoObjectTest, ASlotKeptPastItsConferenceAnswersAsAnEmptySlot) {
  enterWithTwo();
  auto layout = Video::currentVideoController();
  showView("gallery");
  presenters(*layout, 1, {43});
  const Value slots = video("getSlotsLayout2").getOr("gallery").getOr("slots");
  ASSERT_GE(slots.length(), 1u);
  const Value slot = slots.at(0);
  ASSERT_EQ(uie::getProperty(slot.assetValue(), "primaryIdentifier"), Value("Ann Lee"));
  layout.reset();
  // Held here, so the new object cannot take its address.
  const Value videoObject = uie::getProperty(object.get(), "video");
  leave();
  object->dropConferenceObjects();

  EXPECT_TRUE(uie::getProperty(slot.assetValue(), "type").isUndefined());
  EXPECT_EQ(uie::getProperty(slot.assetValue(), "primaryIdentifier"), Value(""));
  EXPECT_EQ(uie::getProperty(slot.assetValue(), "attendeeId"), Value(0));
  EXPECT_EQ(uie::getProperty(slot.assetValue(), "locked"), Value(0));
  EXPECT_TRUE(uie::getProperty(slot.assetValue(), "attendee").isUndefined());
  EXPECT_TRUE(uie::callMethod(slot.assetValue(), "onDoubleClick", {}).isUndefined());
  EXPECT_TRUE(uie::callMethod(slot.assetValue(), "onLockClick", {}).isUndefined());
  // The meeting hands out a new layout object, which answers as outside a
  // meeting.
  EXPECT_NE(child("video"), videoObject.assetValue());
  EXPECT_TRUE(video("getState").isUndefined());
  EXPECT_TRUE(video("getSlotsLayout2").isUndefined());
  EXPECT_TRUE(video("rewind", {Value(true)}).isUndefined());
  EXPECT_EQ(uie::getProperty(child("video"), "sidebarClosed"), Value(false));
}

}  // namespace
}  // namespace qrv_test
