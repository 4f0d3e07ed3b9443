/*
 * Turns the video controller's state into script values, and script calls into controller calls.
 * The layout getters wrap each slot they report in a new VideoSlot, which keeps just the stream
 * number and finds the live slot again whenever it is asked. Details about the person go on from
 * that slot's owner through the attendee manager, and the avatar ends up in a FetchResult. Modes,
 * counts and sizes from a page are converted and clamped here, before the controller gets them.
 */
#include "om/meeting/MeetingVideo.h"

#include <algorithm>
#include <string_view>

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "i18n/Translate.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "om/meeting/attendee/ConferenceAttendee.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ui/engine/Binding.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace OM {

namespace {

using Video::SlotType;
using Video::ViewMode;

// Matches against the same Video::modeWord table that modeValue writes from, so a word read out of
// getState can be handed back. Text that matches no word gives none.
ViewMode modeFromText(std::string_view text) {
  for (ViewMode m : {ViewMode::activeSpeaker, ViewMode::gallery, ViewMode::compact})
    if (text == Video::modeWord(m)) return m;
  return ViewMode::none;
}

// A text by the mode words; a number 1 to 3 is the mode itself.
ViewMode modeFromValue(const uie::Value& v) {
  // A string is never tried as a number: it matches a mode word or gives none.
  if (v.isString()) return modeFromText(v.toUtf8());
  const auto n = v.intReading();
  // The range is tested before the cast, so no number outside the enum's modes gets through: 2
  // becomes the mode with value 2, while 0, 4 and a value without an integer reading become none.
  return n && *n >= 1 && *n <= 3 ? static_cast<ViewMode>(*n) : ViewMode::none;
}

// No mode goes out as undefined rather than as a word.
uie::Value modeValue(ViewMode mode) {
  return mode == ViewMode::none ? uie::Value() : uie::Value(Video::modeWord(mode));
}

// These labels go to analytics and are kept apart from the words of Video::modeWord, which the
// pages read. Changing one here changes the reported events, not the script interface.
const char* modeLabel(ViewMode mode) {
  switch (mode) {
    case ViewMode::activeSpeaker: return "active_speaker";
    case ViewMode::gallery: return "gallery";
    case ViewMode::compact: return "compact";
    default: return "";
  }
}

// The analytics controller can be absent; the event is then dropped and the caller carries on.
void postInMeeting(const char* action, const char* label) {
  if (auto* analytics = Application::App::getAnalyticsController()) analytics->postInMeetingEvent(action, label);
}

// Reads a flag through its integer reading: 0 and a value without such a reading are false, and
// other numbers, -1 included, are true.
bool flagOf(const uie::Value& v) {
  const auto n = v.intReading();
  return n && *n != 0;
}

// The slot must not be null; callers test it first. Only its stream number is copied, and the
// controller is stored as a weak pointer, so a page holding the object does not keep the
// controller alive.
uie::Value slotValue(const std::shared_ptr<Video::VideoController>& controller, const Video::Slot* slot) {
  return uie::Value::asset(new VideoSlot(controller, slot->stream));
}

// Null grid entries are skipped, so an array index is not a grid position: a grid of A, null, B
// gives [A, B], with B at index 1.
uie::Value gridValue(const std::shared_ptr<Video::VideoController>& controller) {
  uie::Value slots = uie::Value::array();
  for (const Video::Slot* s : controller->state().grid)
    if (s) slots.append(slotValue(controller, s));
  return slots;
}

// Used by both the active speaker and the gallery layout. "slots" is set even for an empty grid,
// as an empty array.
uie::Value galleryMap(const std::shared_ptr<Video::VideoController>& controller) {
  uie::Value m = uie::Value::map();
  m.set("slots", gridValue(controller));
  m.set("hasMore", uie::Value(controller->state().hasMoreSlots));
  return m;
}

}  // namespace

// ---- MeetingVideo ----

uie::Value MeetingVideo::getState() {
  // The local shared pointer keeps the controller alive while its state is read; the other methods
  // here rely on the same pattern.
  auto video = Video::currentVideoController();
  if (!video) return uie::Value();
  const auto& s = video->state();
  uie::Value m = uie::Value::map();
  m.set("has_more_slots", uie::Value(s.hasMoreSlots));
  m.set("sidebar_closed", uie::Value(s.sidebarClosed));
  m.set("screen_sharing", uie::Value(s.screenSharing));
  m.set("screen_sharing_paused", uie::Value(s.screenSharingPaused));
  m.set("requested_slots", uie::Value(static_cast<int32_t>(s.requestedSlots)));
  m.set("mode", modeValue(s.mode));
  m.set("before_compact_mode", modeValue(s.modeBeforeCompact));
  return m;
}

// Both options may be left out: a missing mode is passed on as none and a missing count as 0. For
// example {mode: 2, requestedSlots: -3} reaches the controller as mode 2 with 0 slots.
void MeetingVideo::changeView(uie::Value options) {
  auto video = Video::currentVideoController();
  if (!video) return;
  const uie::Value* mode = options.get("mode");
  const uie::Value* slots = options.get("requestedSlots");
  const ViewMode m = mode ? modeFromValue(*mode) : ViewMode::none;
  const int32_t n = slots ? slots->intReading().value_or(0) : 0;
  // The clamp has to come before the cast, since -1 cast to uint32_t would ask for 4294967295
  // slots.
  video->changeView(m, static_cast<uint32_t>(std::max(n, 0)));
}

// Only reports the change and does not make it. It compares with the mode in force, so it has to
// run before changeView: once the state carries the new mode, nothing is posted.
void MeetingVideo::trackChangeView(uie::Value mode) {
  auto video = Video::currentVideoController();
  if (!video) return;
  const ViewMode m = modeFromText(mode.toUtf8());
  if (m != video->state().mode) postInMeeting("change_video_view", modeLabel(m));
}

void MeetingVideo::setSlotSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
  auto video = Video::currentVideoController();
  if (!video) return;
  // Each measure is clamped on its own, so (-5, 90, 320, 180) is passed on as (0, 90, 320, 180).
  auto u = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
  video->setSlotSize(u(minWidth), u(minHeight), u(maxWidth), u(maxHeight));
}

// Has three kinds of answer: undefined without a controller, 0 when there are no further slots,
// and otherwise whatever the controller's rewind returns.
uie::Value MeetingVideo::rewind(uie::Value forward) {
  auto video = Video::currentVideoController();
  if (!video) return uie::Value();
  const auto& s = video->state();
  // Returning before the event is posted keeps paging attempts that cannot move out of the
  // analytics.
  if (!s.hasMoreSlots) return uie::Value(0);
  postInMeeting("paginate_video_view", s.isSpeakerLike() ? "active_speaker" : "gallery");
  return uie::Value(video->rewind(flagOf(forward)));
}

// The flat layout map, which does not name the view mode. A missing main slot, preview slot or
// grid leaves its key out, while "hasMore" is set every time.
uie::Value MeetingVideo::getSlotsLayout() {
  auto video = Video::currentVideoController();
  if (!video) return uie::Value();
  const auto& s = video->state();
  uie::Value m = uie::Value::map();
  if (s.mainSlot) m.set("main", slotValue(video, s.mainSlot));
  if (!s.grid.empty()) m.set("grid", gridValue(video));
  if (s.previewSlot) m.set("preview", slotValue(video, s.previewSlot));
  m.set("hasMore", uie::Value(s.hasMoreSlots));
  return m;
}

// The layout map by view mode. "mode" is also the name of the key that holds the parts, so a page
// can read layout[layout.mode]: with mode "as" the slots are under "as".
uie::Value MeetingVideo::getSlotsLayout2() {
  auto video = Video::currentVideoController();
  if (!video) return uie::Value();
  const auto& s = video->state();
  uie::Value m = uie::Value::map();
  switch (s.mode) {
    case ViewMode::activeSpeaker: {
      uie::Value as = uie::Value::map();
      if (s.mainSlot) as.set("main", slotValue(video, s.mainSlot));
      as.set("gallery", galleryMap(video));
      if (s.previewSlot) as.set("preview", slotValue(video, s.previewSlot));
      m.set("mode", uie::Value("as"));
      m.set("as", std::move(as));
      return m;
    }
    case ViewMode::gallery:
      m.set("mode", uie::Value("gallery"));
      m.set("gallery", galleryMap(video));
      return m;
    case ViewMode::compact: {
      uie::Value compact = uie::Value::map();
      // Here "main" is present even without a main slot, as null, whereas the active speaker map
      // leaves the key out.
      compact.set("main", s.mainSlot ? slotValue(video, s.mainSlot) : uie::Value::null());
      m.set("mode", uie::Value("compact"));
      m.set("compact", std::move(compact));
      return m;
    }
    // Without a mode the answer is undefined, the same as without a controller.
    default:
      return uie::Value();
  }
}

uie::Value MeetingVideo::dumpState() {
  auto video = Video::currentVideoController();
  return video ? uie::Value(video->state().print()) : uie::Value();
}

void MeetingVideo::restoreFromCompact() {
  // No mode is passed along; which view comes back is up to the controller's refresh.
  if (auto video = Video::currentVideoController()) video->refreshConferenceLayout();
}

// False means either an open sidebar or no running controller.
bool MeetingVideo::sidebarClosed() {
  auto video = Video::currentVideoController();
  return video && video->state().sidebarClosed;
}

// Answers the flag as it was read from the argument, even when there is no controller to store it.
// To learn the state in force, read the property.
bool MeetingVideo::setSidebarClosed(uie::Value closed) {
  const bool flag = flagOf(closed);
  if (auto video = Video::currentVideoController()) video->setSidebarClosed(flag);
  return flag;
}

const uie::Passport* MeetingVideo::asset_get_passport() const {
  using M = MeetingVideo;
  // Built once on the first call and shared by all instances; being static, it stays valid after
  // its address is returned. The quoted names are what scripts use, so renaming one breaks pages
  // even though the C++ still compiles.
  static const uie::Passport p = uie::PassportBuilder<M>("MeetingVideo")
                                     .method<&M::getState>("getState")
                                     .method<&M::changeView>("changeView")
                                     .method<&M::trackChangeView>("trackChangeView")
                                     .method<&M::setSlotSize>("setSlotSize")
                                     .method<&M::rewind>("rewind")
                                     .method<&M::getSlotsLayout>("getSlotsLayout")
                                     .method<&M::getSlotsLayout2>("getSlotsLayout2")
                                     .method<&M::dumpState>("dumpState")
                                     .method<&M::restoreFromCompact>("restoreFromCompact")
                                     .property<&M::sidebarClosed, &M::setSidebarClosed>("sidebarClosed")
                                     .build();
  return &p;
}

// ---- VideoSlot ----

VideoSlot::VideoSlot(std::weak_ptr<Video::VideoController> controller, int32_t stream)
    : controller_(std::move(controller)), stream_(stream) {}

// The returned pointer belongs to the controller, so the caller must keep holder alive for as long
// as it uses the slot. That is why holder is handed out and not kept local.
Video::Slot* VideoSlot::slot(std::shared_ptr<Video::VideoController>& holder) const {
  // The lock gives null once the controller is gone. The null test below must stay first: with no
  // conference running, the current controller is null too, so the comparison alone would let a
  // null holder through to be dereferenced.
  holder = controller_.lock();
  // A controller that is no longer the conference's has stopped: its slots
  // show nothing any more.
  if (!holder || holder != Video::currentVideoController() || !holder->slots()) return nullptr;
  // Looked up by stream number on every call, so the object follows changes to the slot's record
  // instead of keeping an old pointer.
  return holder->slots()->slotByStream(stream_);
}

// The common step behind most properties. Null covers a lost slot, a fake slot, a slot without an
// owner and a missing attendee manager; the properties turn it into false, empty or undefined.
std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> VideoSlot::conferenceAttendee() const {
  std::shared_ptr<Video::VideoController> holder;
  const Video::Slot* s = slot(holder);
  if (!s || s->type == SlotType::fake || Video::isNone(s->owner)) return nullptr;
  auto manager = ::Meeting::currentAttendeeManager();
  return manager ? manager->getAttendee(s->owner) : nullptr;
}

uie::Value VideoSlot::type() {
  std::shared_ptr<Video::VideoController> holder;
  const Video::Slot* s = slot(holder);
  if (!s) return uie::Value();
  const auto t = static_cast<int32_t>(s->type);
  // A type number outside 0 to 3 answers undefined and never reaches slotTypeWord.
  return t >= 0 && t <= 3 ? uie::Value(Video::slotTypeWord(s->type)) : uie::Value();
}

// Answered from the object itself, so it still holds after the controller has gone.
int32_t VideoSlot::streamId() { return stream_; }

std::string VideoSlot::primaryIdentifier() {
  std::shared_ptr<Video::VideoController> holder;
  const Video::Slot* s = slot(holder);
  auto a = conferenceAttendee();
  // Both are needed: a fake slot is found but has no attendee, and then the text is empty.
  if (!s || !a) return {};
  // "Broadcaster" for the broadcaster, else the name.
  const std::string name = a->primaryIdentifier();
  // Tested before the audio, so a shared screen is never marked "(no audio)". With the name John
  // Smith the untranslated text is "John Smith's screen", whether or not he has audio.
  if (s->type == SlotType::screenSharing)
    return ::I18n::fillPlaceholder(::I18n::translateContext("John Smith's screen", "%s's screen"), "%s", name);
  if (a->hasAudio()) return name;
  return ::I18n::fillPlaceholder(::I18n::translateContext("John Smith (no audio)", "%s (no audio)"), "%s", name);
}

std::string VideoSlot::secondaryIdentifier() {
  auto a = conferenceAttendee();
  return a ? a->secondaryIdentifier() : std::string();
}

// False also when no attendee is found, so it does not prove that someone can be heard.
bool VideoSlot::isMuted() {
  auto a = conferenceAttendee();
  return a && a->isMuted();
}

bool VideoSlot::hasAudio() {
  auto a = conferenceAttendee();
  return a && a->hasAudio();
}

// Tied to hasAudio, so a change there changes this property as well.
bool VideoSlot::hasSpeakerControl() { return hasAudio(); }

uie::Value VideoSlot::attendee() {
  auto a = conferenceAttendee();
  // Each read makes a new wrapper, so pages should compare attendees by id and not by object.
  return a ? uie::Value::asset(new ConferenceAttendee(a)) : uie::Value();
}

// Takes the owner straight from the slot without asking the attendee manager, so it can give a
// number while "attendee" is undefined. 0 stands for a lost slot.
int32_t VideoSlot::attendeeId() {
  std::shared_ptr<Video::VideoController> holder;
  const Video::Slot* s = slot(holder);
  return s ? static_cast<int32_t>(s->owner.value) : 0;
}

uie::Value VideoSlot::avatar() {
  auto a = conferenceAttendee();
  // Never undefined: without an attendee, the null makes FetchResult use its default avatar. No
  // record is passed, so the heart badge is off for these results.
  return uie::Value::asset(new FetchResult(a ? a->avatar() : nullptr));
}

bool VideoSlot::isSelf() {
  auto a = conferenceAttendee();
  return a && a->isSelf();
}

bool VideoSlot::isVideoBroadcaster() {
  auto a = conferenceAttendee();
  // The role is compared by number, so renumbering the roles would change this answer without a
  // compile error.
  return a && static_cast<int32_t>(a->role) == 3;
}

int32_t VideoSlot::locked() {
  std::shared_ptr<Video::VideoController> holder;
  const Video::Slot* s = slot(holder);
  // A slot that was found implies that holder is set, so it can be used without a test of its own;
  // the click handlers below rely on this too.
  return s ? holder->lockIndicator(s) : 0;
}

void VideoSlot::onDoubleClick() {
  std::shared_ptr<Video::VideoController> holder;
  if (Video::Slot* s = slot(holder)) holder->onSlotDoubleClick(s);
}

void VideoSlot::onLockClick() {
  std::shared_ptr<Video::VideoController> holder;
  if (Video::Slot* s = slot(holder)) holder->onSlotLockClick(s);
}

const uie::Passport* VideoSlot::asset_get_passport() const {
  using S = VideoSlot;
  // These properties are bound with a getter alone, unlike "sidebarClosed" above, which also names
  // a setter.
  static const uie::Passport p = uie::PassportBuilder<S>("VideoSlot")
                                     .property<&S::type>("type")
                                     .property<&S::streamId>("streamId")
                                     .property<&S::primaryIdentifier>("primaryIdentifier")
                                     .property<&S::secondaryIdentifier>("secondaryIdentifier")
                                     .property<&S::isMuted>("isMuted")
                                     .property<&S::hasAudio>("hasAudio")
                                     .property<&S::hasSpeakerControl>("hasSpeakerControl")
                                     .property<&S::attendee>("attendee")
                                     .property<&S::attendeeId>("attendeeId")
                                     .property<&S::avatar>("avatar")
                                     .property<&S::isSelf>("isSelf")
                                     .property<&S::isVideoBroadcaster>("isVideoBroadcaster")
                                     .property<&S::locked>("locked")
                                     .method<&S::onDoubleClick>("onDoubleClick")
                                     .method<&S::onLockClick>("onLockClick")
                                     .build();
  return &p;
}

// ---- FetchResult ----

// Without a record the built-in default avatar stands in, so that every
// result has one.
FetchResult::FetchResult(std::shared_ptr<::Meeting::Attendee::Avatar> avatar,
                         std::shared_ptr<::RemoteFile::AvatarFile> record)
    : avatar_(avatar ? std::move(avatar) : std::make_shared<::Meeting::Attendee::Avatar>()), record_(std::move(record)) {}

std::string FetchResult::status() {
  // avatar_ needs no null test here or in path(), because the constructor always fills it. States
  // other than 0 and 3 count as pending, so 1 gives "pending".
  switch (avatar_->state) {
    case 0: return "ready";
    case 3: return "missing";
    default: return "pending";
  }
}

double FetchResult::progress() { return 0.0; }
// Empty for a built-in avatar and while the picture loads.
std::string FetchResult::path() { return avatar_->path; }
// The record is optional and must be tested before it is read.
bool FetchResult::showHeartBadge() { return record_ && record_->hasHeartBadge(); }

const uie::Passport* FetchResult::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<FetchResult>("FetchResult")
                                     .property<&FetchResult::status>("status")
                                     .property<&FetchResult::progress>("progress")
                                     .property<&FetchResult::path>("path")
                                     .property<&FetchResult::showHeartBadge>("show_heart_badge")
                                     .build();
  return &p;
}

}  // namespace OM
