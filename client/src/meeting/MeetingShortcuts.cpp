#include "meeting/MeetingShortcuts.h"

#include <optional>

#include "analytics/AnalyticsController.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/MeetingController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/recording/RecordingController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "registry/AppRegistry.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "shortcuts/ShortcutCommand.h"

namespace Meeting {

namespace {

void countHotkey(const char* what) {
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("in_meeting_hotkey", what);
}

}  // namespace

bool runShortcut(uint32_t command) {
  using namespace Shortcuts;
  auto meeting = Application::App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  switch (command) {
    case kToggleMute:
      if (auto audio = currentAudioController()) {
        countHotkey("Mute");
        audio->toggleMute();
      }
      return true;
    case kAnnotateWithPen:
    case kEraseAnnotations:
      if (auto sharing = currentScreenSharingController())
        if (auto board = sharing->whiteboardController()) {
          countHotkey(command == kAnnotateWithPen ? "Pen" : "Erase All");
          if (command == kEraseAnnotations)
            board->erase(true);
          else if (board->hasPainter())
            board->setTool(WhiteboardController::Pen);
        }
      return true;
    case kShowInvite:
      if (auto invite = conference ? conference->inMeetingInvite() : nullptr) {
        auto screen = Screen::screenControl();
        invite->show(!(screen && screen->isModalShown(Screen::ModalBoxType::in_meeting_invite)));
      }
      return true;
    case kToggleAttendeeList:
      if (meeting) meeting->setAttendeeListShown(std::optional<bool>());
      return true;
    case kToggleChat:
      if (meeting) meeting->setAttendeeChatShown(std::optional<bool>());
      return true;
    case kToggleRecording:
      if (auto recording = conference ? conference->recordingController() : nullptr) recording->toggleRecording();
      return true;
    default:
      return false;
  }
}

}  // namespace Meeting
