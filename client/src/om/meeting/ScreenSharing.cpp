/*
 * Passes script calls on to the running conference's sharing controller and copies that
 * controller's state into a map. Stopping someone else's presentation is the exception: the
 * controller is asked whether it may happen, and the sharing feature carries it out. The object
 * also owns five sub-objects, which are created on first read and handed out as the same instance
 * from then on.
 */
#include "om/meeting/ScreenSharing.h"

#include "meeting/screensharing/ScreenSharingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "om/meeting/Director.h"
#include "om/meeting/ShareWindows.h"
#include "om/meeting/Si2s.h"
#include "om/meeting/SoundSharing.h"
#include "om/meeting/Whiteboard.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using Controller = ::Meeting::ScreenSharingController;

// The two modes in which someone else presents, and so the ones in which stopRemotePresenting
// acts.
bool isWatching(int32_t mode) { return mode == Controller::WatchingScreen || mode == Controller::WatchingWhiteboard; }

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares Si2s,
// Director and the others, and the holders need the complete types to release them.
ScreenSharing::ScreenSharing() = default;
ScreenSharing::~ScreenSharing() = default;

// Pages compare these words, so they are part of the script interface. 0 and unknown numbers give
// "none".
std::string ScreenSharing::modeName(int32_t mode) {
  switch (mode) {
    case 1:
      return "presenting-screen";
    case 2:
      return "presenting-whiteboard";
    case 3:
      return "watching-screen";
    case 4:
      return "watching-whiteboard";
    default:
      return "none";
  }
}

uie::Value ScreenSharing::getState() {
  auto c = ::Meeting::currentScreenSharingController();
  if (!c) return uie::Value();
  const auto& s = c->state();
  uie::Value v = uie::Value::map();
  v.set("visible", uie::Value(s.visible));
  v.set("disabled", uie::Value(s.disabled));
  v.set("withChevron", uie::Value(s.withChevron));
  // The mode goes out as a word. "none" means a conference without sharing, while an undefined
  // state means there is no controller.
  v.set("mode", uie::Value(modeName(s.mode)));
  v.set("paused", uie::Value(s.paused));
  v.set("ssPolicy", uie::Value(s.ssPolicy));
  v.set("managed", uie::Value(s.managed));
  v.set("previewEnabled", uie::Value(s.previewEnabled));
  v.set("previewWindowShown", uie::Value(s.previewWindowShown));
  return v;
}

void ScreenSharing::showSi2s() {
  if (auto c = ::Meeting::currentScreenSharingController()) c->shareScreen();
}

void ScreenSharing::stopPresenting() {
  if (auto c = ::Meeting::currentScreenSharingController()) c->stopPresenting();
}

// The controller's own pause and resume: while presenting, the feature's
// pause is toggled when it is not yet in that state, and the sound follows.
void ScreenSharing::pausePresenting() {
  if (auto c = ::Meeting::currentScreenSharingController()) c->pauseSharing();
}

void ScreenSharing::resumePresenting() {
  if (auto c = ::Meeting::currentScreenSharingController()) c->resumeSharing();
}

void ScreenSharing::stopRemotePresenting() {
  auto c = ::Meeting::currentScreenSharingController();
  // Leaves the user's own presentation alone: in "presenting-screen" the method returns here, and
  // stopPresenting is the call to use.
  if (!c || !isWatching(c->state().mode)) return;
  auto* feature = ::Meeting::getScreenSharingFeature();
  // The feature is a separate object that can be absent even when the controller exists.
  // Permission is asked at the moment of the call, because the policy can change during a meeting.
  if (feature && c->isSharingAllowed()) feature->stopPresenter();
}

void ScreenSharing::setSSPolicy(std::string policy) {
  if (auto c = ::Meeting::currentScreenSharingController()) c->setSharingPolicy(policy);
}

void ScreenSharing::enablePreview(bool enable) {
  if (auto c = ::Meeting::currentScreenSharingController()) c->enablePreview(enable);
}

// The holder keeps its own reference, so the object survives when a page drops the value, and
// repeated reads give the same one. The four getters below work alike.
uie::Value ScreenSharing::si2s() {
  if (!si2s_) si2s_.reset(new Si2s);
  return uie::Value::asset(si2s_.get());
}

uie::Value ScreenSharing::whiteboard() {
  if (!whiteboard_) whiteboard_.reset(new Whiteboard);
  return uie::Value::asset(whiteboard_.get());
}

uie::Value ScreenSharing::shareWindows() {
  if (!shareWindows_) shareWindows_.reset(new ShareWindows);
  return uie::Value::asset(shareWindows_.get());
}

uie::Value ScreenSharing::soundSharing() {
  if (!soundSharing_) soundSharing_.reset(new SoundSharing);
  return uie::Value::asset(soundSharing_.get());
}

uie::Value ScreenSharing::director() {
  if (!director_) director_.reset(new Director);
  return uie::Value::asset(director_.get());
}

const uie::Passport* ScreenSharing::asset_get_passport() const {
  // The sub-objects are bound as properties, so merely reading "director" creates the Director.
  static const uie::Passport p = uie::PassportBuilder<ScreenSharing>("ScreenSharing")
      .method<&ScreenSharing::getState>("getState")
      .method<&ScreenSharing::showSi2s>("showSi2s")
      .method<&ScreenSharing::stopPresenting>("stopPresenting")
      .method<&ScreenSharing::pausePresenting>("pausePresenting")
      .method<&ScreenSharing::resumePresenting>("resumePresenting")
      .method<&ScreenSharing::stopRemotePresenting>("stopRemotePresenting")
      .method<&ScreenSharing::setSSPolicy>("setSSPolicy")
      .method<&ScreenSharing::enablePreview>("enablePreview")
      .property<&ScreenSharing::si2s>("si2s")
      .property<&ScreenSharing::whiteboard>("whiteboard")
      .property<&ScreenSharing::soundSharing>("soundSharing")
      .property<&ScreenSharing::shareWindows>("shareWindows")
      .property<&ScreenSharing::director>("director")
      .build();
  return &p;
}

}  // namespace OM
