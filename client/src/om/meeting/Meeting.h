// The script object "Meeting" that ScriptOM hands out: the pages' handle on
// the meeting controller (a controller adaptor over
// Meeting::MeetingController). It keeps no meeting state of its own; every
// member reads or drives the controller, the running conference or a
// controller reached through them at the moment of the call.
//
// It also hands out the in-meeting script objects, each made on the first
// read of its property and kept: the audio, video-call, screen-sharing,
// bubble, statistics and lobby objects live as long as this object; the
// attendee list, the attendee-count watcher and the video layout object
// belong to one conference and are dropped before "meeting-end". Objects of
// features not built yet read as undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting {
class MeetingController;
class MeetingEventsHelper;
}  // namespace Meeting

namespace OM {

class AttendeeList;
class Chat;
class AudioControl;
class Dialout;
class InMeetingInvite;
class InMeetingBubble;
class Lobby;
class MeetingVideo;
class Rooms;
class Broadcaster;
class ScreenSharing;
class Statistic;
class VideoCall;

// Reactions as scripts name them: 1 "raisehand" to 6 "agree"; the empty
// text and any other text is 0 (none), and 0 or an unknown number reads as
// undefined.
int32_t reactionFromText(const std::string& text);
uie::Value reactionToValue(int32_t reaction);

class Meeting : public ControllerAdaptor<Meeting, ::Meeting::MeetingController> {
 public:
  explicit Meeting(std::shared_ptr<::Meeting::MeetingController> controller);

  // Methods.
  uie::Value getState();
  void toggleAttendeeList(uie::Value show);
  void toggleAttendeeChat(uie::Value show);
  void toggleAttendeeChatsOff();
  void closeEndMeetingNotification();
  uie::Value getVolumes(uie::Value ids);
  bool stop(uie::Value keepChatDraft);
  void enterSecurityCode(std::string code, bool cancel);
  void showInMeetingInvite(std::string from);
  void toggleRecording();
  void reactWithEmoji(uie::Value reaction);
  int32_t getCurrentTime();
  void sendInMeetingDTMF(std::string digits);

  // Properties.
  uie::Value attendeeList();
  uie::Value attendeeChat();
  uie::Value video();
  uie::Value lobby();
  uie::Value audio();
  uie::Value videoCall();
  uie::Value screenSharing();
  uie::Value inMeetingBubble();
  uie::Value rooms();
  int32_t attendeesCount();
  uie::Value invite();
  uie::Value dialout();
  uie::Value statistic();
  uie::Value recording();
  int32_t duration();
  std::string meetingURL();
  bool inMeeting();
  uie::Value broadcaster();

  // Drops the children bound to the running conference, so that the next
  // meeting makes them afresh; the UI host calls it before "meeting-end".
  void dropConferenceObjects();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Meeting() override;

 private:
  std::unique_ptr<::Meeting::MeetingEventsHelper> countNotifier_;
  uie::AssetHolder<AttendeeList> attendeeList_;
  // The meeting's chat last read; a new one when the meeting's chat changes.
  uie::AssetHolder<Chat> chat_;
  uie::AssetHolder<Lobby> lobby_;
  uie::AssetHolder<MeetingVideo> video_;
  uie::AssetHolder<Rooms> rooms_;
  // Kept across meetings: it holds nothing of one.
  uie::AssetHolder<Broadcaster> broadcaster_;
  uie::AssetHolder<AudioControl> audio_;
  uie::AssetHolder<VideoCall> videoCall_;
  uie::AssetHolder<ScreenSharing> screenSharing_;
  uie::AssetHolder<InMeetingBubble> inMeetingBubble_;
  uie::AssetHolder<Statistic> statistic_;
  uie::AssetHolder<Dialout> dialout_;
  uie::AssetHolder<InMeetingInvite> invite_;
};

}  // namespace OM
