// What the video layout needs of the meeting around it. The meeting installs
// these when it makes a conference's layout; tests install their own. An
// empty entry answers nothing (no feature, no attendee, ...).
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/Types.h"

namespace tb {
class MeetingAttendeeReadonly;
}
namespace tb::meeting {
class MeetingVideoFeature;
}
namespace Application {
struct NotificationAdaptors;
}
namespace Streams {
class IStreamsController;
}

namespace Video {

class VideoController;

struct LayoutServices {
  // The active session's video feature.
  std::function<std::shared_ptr<tb::meeting::MeetingVideoFeature>()> videoFeature;
  // The attendee as the current conference knows it, or empty.
  std::function<std::shared_ptr<const tb::MeetingAttendeeReadonly>(tb::types::SessionId)> attendee;
  // The local attendee's id (none while unknown).
  std::function<tb::types::SessionId()> selfId;
  // The preference the view mode is kept in ("AS", "GV").
  std::function<std::string*()> viewerMode;
  std::function<Streams::IStreamsController*()> streams;
  // The current conference's layout controller.
  std::function<std::shared_ptr<VideoController>()> current;
  std::function<void()> toggleFullScreen;
  // The received share: running, and who shares.
  std::function<bool()> sharingActive;
  std::function<tb::types::SessionId()> sharingPresenter;
  // The current broadcaster and its kind (3: a video broadcaster).
  std::function<std::pair<tb::types::SessionId, int32_t>()> broadcaster;
  // The layout kind (0, 1) and the number of receivable streams, when known.
  std::function<bool(int32_t& kind, uint32_t& count)> viewLayout;
  // The monitor shared locally (-1: none) and the one the main window is on.
  std::function<int32_t()> sharedMonitor;
  std::function<int32_t()> mainWindowMonitor;
  // The SDK notification listener sets.
  std::function<Application::NotificationAdaptors*()> adaptors;
  // Connects the meeting's signals (attendee changes, the lobby, local
  // sharing, broadcasters) to the controller through the weak reference.
  std::function<std::vector<boost::signals2::connection>(std::weak_ptr<VideoController>)> connectMeeting;
};

LayoutServices& layoutServices();

// The current conference's controller, or empty.
std::shared_ptr<VideoController> currentVideoController();

}  // namespace Video
