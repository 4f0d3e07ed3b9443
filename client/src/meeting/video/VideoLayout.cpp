#include "meeting/video/VideoLayout.h"

#include "registry/AppRegistry.h"
#include "meeting/Conference.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "preferences/Preferences.h"
#include "ui/UIHost.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace Meeting {

namespace {

std::shared_ptr<IConference> runningConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

}  // namespace

void installVideoLayoutServices() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto& s = Video::layoutServices();
  s.videoFeature = [] { return getVideoFeature(); };
  s.attendee = [](tb::types::SessionId id) -> std::shared_ptr<const tb::MeetingAttendeeReadonly> {
    auto manager = currentAttendeeManager();
    return manager ? manager->getAttendee(id) : nullptr;
  };
  s.selfId = [] {
    auto manager = currentAttendeeManager();
    return manager && manager->selfAttendee ? manager->selfAttendee->sessionId : tb::types::SessionId{};
  };
  s.viewerMode = []() -> std::string* {
    auto* preferences = Application::App::getPreferences();
    return preferences ? &preferences->viewer_mode : nullptr;
  };
  s.streams = [] { return Application::App::getStreamsController(); };
  s.current = []() -> std::shared_ptr<Video::VideoController> {
    auto conference = runningConference();
    return conference ? conference->videoController() : nullptr;
  };
  s.toggleFullScreen = [] {
    if (auto host = Application::App::getUIHost()) host->toggleMainWindowFullScreen();
  };
  s.sharingActive = [] {
    auto conference = std::dynamic_pointer_cast<Conference>(runningConference());
    return conference && conference->presenterId() != tb::types::SessionId{};
  };
  s.sharingPresenter = [] {
    auto conference = std::dynamic_pointer_cast<Conference>(runningConference());
    return conference ? conference->presenterId() : tb::types::SessionId{};
  };
  s.broadcaster = []() -> std::pair<tb::types::SessionId, int32_t> {
    auto manager = currentAttendeeManager();
    if (!manager) return {};
    return {manager->broadcaster(), manager->broadcasterKind()};
  };
  // The SDK keeps the receive layout it was last asked for.
  s.viewLayout = [](int32_t& kind, uint32_t& count) {
    auto feature = getVideoFeature();
    if (!feature) return false;
    const auto mode = feature->getConferenceMode();
    kind = mode.layout;
    count = mode.recvStreams;
    return true;
  };
  s.adaptors = [] { return &notificationAdaptors(); };
  s.connectMeeting = [](std::weak_ptr<Video::VideoController> weak) {
    std::vector<boost::signals2::connection> out;
    // The lobby is kept across meetings; the view follows it while it lives.
    if (auto meeting = Application::App::getMeetingController()) {
      out.push_back(meeting->lobbyController()->lobbyShownChanged.connect([weak](bool shown) {
        if (auto self = weak.lock()) self->onLobbyShownChanged(shown);
      }));
    }
    auto manager = currentAttendeeManager();
    if (!manager) return out;
    out.push_back(manager->attendeeChanged.connect([weak](tb::types::SessionId id, auto reason) {
      if (auto self = weak.lock()) self->onAttendeeChanged(id, static_cast<int32_t>(reason));
    }));
    out.push_back(manager->broadcasterChanged.connect([weak](tb::types::SessionId id, int32_t kind, bool present) {
      if (auto self = weak.lock()) self->onBroadcasterChanged(id, kind, present);
    }));
    return out;
  };
}

}  // namespace Meeting
