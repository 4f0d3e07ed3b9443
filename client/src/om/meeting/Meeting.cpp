/*
 * Gives scripts the meeting's state and commands, and makes the child objects for its features.
 * Commands go from the controller to its conference and on to a feature controller, and stop
 * quietly at the first one that is absent. Children come in two kinds: some are made
 * unconditionally on first read, while the attendee list, chat, invitation and dial-out wait until
 * what they bind to exists, so an early read is simply tried again later. dropConferenceObjects()
 * must run between meetings, or the next one would be given children bound to the last.
 */
#include "om/meeting/Meeting.h"

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/MeetingController.h"
#include "meeting/MeetingEventsHelper.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/recording/RecordingController.h"
#include "meeting/securitycode/SecurityCodeController.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "om/chat/Chat.h"
#include "om/meeting/AudioControl.h"
#include "om/meeting/Dialout.h"
#include "om/meeting/InMeetingInvite.h"
#include "om/meeting/InMeetingBubble.h"
#include "om/meeting/Lobby.h"
#include "om/meeting/ScreenSharing.h"
#include "om/meeting/Statistic.h"
#include "om/meeting/Broadcaster.h"
#include "om/meeting/MeetingVideo.h"
#include "om/meeting/VideoCall.h"
#include "om/meeting/attendee/AttendeeList.h"
#include "om/meeting/attendee/Rooms.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// A reaction's number is its index here plus one, which leaves 0 for none: "dislike" at index 2 is
// 3. Reordering or inserting entries changes the numbers passed to the conference.
constexpr const char* kReactions[] = {"raisehand", "like", "dislike", "laugh", "encourage", "agree"};

// An optional flag: undefined (or nothing) is no flag; anything else is read
// by the boolean rule.
std::optional<bool> optionalFlag(const uie::Value& v) {
  // Tested before the conversion, because a bool has no third state: a call without an argument
  // would otherwise reach the controller as a definite true or false.
  if (v.isUndefined()) return std::nullopt;
  return uie::fromValue<bool>(v);
}

// Makes the object on the first read and keeps it.
template <class T, class Make>
uie::Value held(uie::AssetHolder<T>& holder, Make make) {
  // The maker runs only while the holder is empty, so repeated reads give scripts the same object.
  // Whatever the maker captured on the first read stays in use until the holder is reset.
  if (!holder) holder.reset(make());
  return uie::Value::asset(holder.get());
}

}  // namespace

int32_t reactionFromText(const std::string& text) {
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kReactions)); ++i)
    if (text == kReactions[i]) return i + 1;
  return 0;
}

uie::Value reactionToValue(int32_t reaction) {
  // The range is checked before 1 is subtracted, since 0 would index before the table and 7 past
  // its end.
  if (reaction < 1 || reaction > static_cast<int32_t>(std::size(kReactions))) return uie::Value();
  return uie::Value(kReactions[reaction - 1]);
}

Meeting::Meeting(std::shared_ptr<::Meeting::MeetingController> controller)
    : ControllerAdaptor(std::move(controller)) {}

// Defined here because the header only forward-declares MeetingEventsHelper, and unique_ptr needs
// the complete type to delete it. The explicit resets also set the order: the count watcher goes
// first, whereas plain member destruction runs in reverse declaration order and would leave it
// until last.
Meeting::~Meeting() {
  countNotifier_.reset();
  attendeeList_.reset(nullptr);
  chat_.reset(nullptr);
  lobby_.reset(nullptr);
  video_.reset(nullptr);
  rooms_.reset(nullptr);
  audio_.reset(nullptr);
  videoCall_.reset(nullptr);
  screenSharing_.reset(nullptr);
  inMeetingBubble_.reset(nullptr);
  statistic_.reset(nullptr);
  dialout_.reset(nullptr);
  invite_.reset(nullptr);
}

uie::Value Meeting::getState() {
  if (!controller) return uie::Value();
  const ::Meeting::MeetingState& d = controller->currentMeetingData();
  // Position is what ties a flag to its name: the first entry takes the first key of
  // kMeetingStateKeys, and so on. A flag added, removed or moved here needs the same change in
  // that table, or later values appear under the wrong names.
  const bool flags[] = {d.host,
                        d.hostExtra,
                        d.inMeeting,
                        d.joining,
                        d.leaving,
                        d.chatCall,
                        d.outgoingCall,
                        d.incomingCall,
                        d.hasSubscription,
                        d.attendeeListShownCompact,
                        d.attendeeChatShownCompact,
                        d.attendeeListShownViewer,
                        d.attendeeChatShownViewer,
                        d.chatEnabled,
                        d.lobbyShown,
                        d.roomTimerShown,
                        d.endMeetingTimerShown,
                        d.endMeetingNotificationShown};
  uie::Value m = uie::Value::map();
  size_t i = 0;
  for (bool flag : flags) m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(flag));
  // The index carries on from the loop: the 18 flags use keys 0 to 17, so the total time takes key
  // 18 and "reconnecting" data takes key 21, which means the table needs at least 22 keys.
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(static_cast<int32_t>(d.totalTime)));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(d.attendeeCountShown));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(d.broadcasterControlShown));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(d.reconnecting));
  return m;
}

void Meeting::toggleAttendeeList(uie::Value show) {
  if (controller) controller->setAttendeeListShown(optionalFlag(show));
}

void Meeting::toggleAttendeeChat(uie::Value show) {
  if (controller) controller->setAttendeeChatShown(optionalFlag(show));
}

void Meeting::toggleAttendeeChatsOff() {
  if (controller) controller->hideAttendeeChats();
}

void Meeting::closeEndMeetingNotification() {
  if (controller) controller->closeEndMeetingNotification();
}

uie::Value Meeting::getVolumes(uie::Value idsValue) {
  uie::Value out = uie::Value::array();
  // Without an attendee manager the result is an empty array, so pages can loop over it without
  // testing for undefined.
  if (!::Meeting::currentAttendeeManager()) return out;
  std::vector<tb::types::SessionId> ids;
  // Session ids are unsigned but pass through scripts as signed 32-bit numbers. An id of
  // 4294967295 appears there as -1, and the casts here and below turn it back and forth without
  // loss.
  for (int32_t id : uie::fromValue<std::vector<int32_t>>(idsValue)) ids.push_back({static_cast<uint32_t>(id)});
  for (const auto& [id, level] : ::Meeting::Attendee::speakerLevels(ids)) {
    // The result is flat, with each id followed by its level: two speakers give four entries, and
    // pages must step through them in pairs.
    out.append(uie::Value(static_cast<int32_t>(id.value)));
    out.append(uie::Value(level));
  }
  return out;
}

bool Meeting::stop(uie::Value keepChatDraft) {
  if (!controller) return false;
  auto conference = controller->conference();
  if (!conference) return false;
  ::Meeting::StopRequest request;
  // A participant leaves without the program asking; a host is asked there
  // (leave or end for all while others are in).
  if (!conference->isModerator()) request.flags |= 1;
  // The flags combine: a participant who keeps the draft sends 1 | 2 = 3, and a moderator who does
  // not sends 0. A value with no integer reading counts as 0.
  if (keepChatDraft.intReading().value_or(0) != 0) request.flags |= 2;
  return controller->stopMeeting(request);
}

void Meeting::enterSecurityCode(std::string code, bool cancel) {
  // The security code controller is looked up on each call. A cancel is forwarded together with
  // the code, so one that comes when there is no such controller only logs the warning.
  auto codes = controller ? controller->securityCodeController() : nullptr;
  if (!codes) {
    LOG_WRN("[meeting] No security code task is in progress");
    return;
  }
  codes->enterSecurityCode(code, cancel);
}

void Meeting::showInMeetingInvite(std::string from) {
  if (!controller) return;
  auto conference = controller->conference();
  if (!conference) return;
  if (auto invite = conference->inMeetingInvite()) invite->show(true);
  // The caller's own label wins; only an empty one is replaced, by the view in use. The event is
  // posted even if the conference had no invitation to show.
  const std::string label = !from.empty() ? from : controller->compactView() ? "compact" : "main";
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("attendee_list_invite", label);
}

void Meeting::toggleRecording() {
  auto conference = controller ? controller->conference() : nullptr;
  if (auto recording = conference ? conference->recordingController() : nullptr) recording->toggleRecording();
}

void Meeting::reactWithEmoji(uie::Value reaction) {
  if (!controller) return;
  // Unknown text is not stopped here: it becomes 0 and still goes to the conference.
  if (auto conference = controller->conference())
    conference->reactWithEmoji(reactionFromText(uie::valueToUtf8String(reaction)));
}

// Returns -1 without a controller, so that case can be told from a time of 0; duration() gives 0
// instead.
int32_t Meeting::getCurrentTime() { return controller ? controller->currentMeetingTime() : -1; }

void Meeting::sendInMeetingDTMF(std::string digits) {
  if (controller) controller->sendDTMF(digits);
}

uie::Value Meeting::attendeeList() {
  // The list is made only once the conference has its attendee list controller. Until then the
  // holder stays empty and the next read tries again.
  if (!attendeeList_ && controller) {
    if (auto conference = controller->conference())
      if (auto list = conference->attendeeListController()) attendeeList_.reset(new AttendeeList(list));
  }
  return uie::Value::asset(attendeeList_.get());
}

// The team-chat controller's chat of the running meeting. The object made
// for it stays while that chat stays (by the two halves of its id) and while
// the controller has none; the meeting's end lets it go.
uie::Value Meeting::attendeeChat() {
  auto teamChat = Application::App::getTeamChatController();
  Team::TeamChat* chat = teamChat ? teamChat->activeCallChat() : nullptr;
  // This local hides the held() helper inside the function.
  Team::TeamChat* held = chat_ ? chat_->chat() : nullptr;
  // Ids are compared, not pointers: going from id halves 1 and 5 to 1 and 6 makes a new object,
  // while another chat object with 1 and 5 keeps the present one. With no active chat the test
  // fails first, and the object already made is returned.
  if (chat && (!held || held->id().high != chat->id().high || held->id().low != chat->id().low))
    chat_.reset(new Chat(chat, teamChat));
  return chat_ ? uie::Value::asset(chat_.get()) : uie::Value();
}

// Made on the first read and kept until the meeting ends.
uie::Value Meeting::video() {
  return held(video_, [] { return new MeetingVideo; });
}
// Bound to the rooms controller of the conference running at the first read.
uie::Value Meeting::rooms() {
  return held(rooms_, [] { return new Rooms(::Meeting::currentRoomsController()); });
}
uie::Value Meeting::invite() {
  // Made on the first read while a conference runs; bound to that
  // conference's invitation until the meeting ends.
  if (!invite_) {
    auto conference = controller ? controller->conference() : nullptr;
    auto invitation = conference ? conference->inMeetingInvite() : nullptr;
    // Returning before the reset keeps the holder empty, so a read made too early does not settle
    // the result for the rest of the meeting. held() cannot be used here, as it stores whatever
    // its maker returns.
    if (!invitation) return uie::Value();
    invite_.reset(new InMeetingInvite(std::move(invitation)));
  }
  return uie::Value::asset(invite_.get());
}
uie::Value Meeting::dialout() {
  // Made once the meeting controller has its dial-out controller (from the
  // lobby's start); kept until the meeting ends.
  if (!dialout_) {
    auto dialoutController = controller ? controller->dialoutController() : nullptr;
    // As in invite(), undefined here is temporary: a later read succeeds once the controller
    // exists.
    if (!dialoutController) return uie::Value();
    dialout_.reset(new Dialout(std::move(dialoutController)));
  }
  return uie::Value::asset(dialout_.get());
}
uie::Value Meeting::broadcaster() {
  return held(broadcaster_, [] { return new Broadcaster; });
}

uie::Value Meeting::lobby() {
  // Asked on every read: the meeting controller makes its lobby on first use.
  auto lobbyController = controller ? controller->lobbyController() : nullptr;
  // Only the first read passes the controller on to a new Lobby; on later reads the call above
  // still runs, but its result is not used.
  return held(lobby_, [&] { return new Lobby(lobbyController); });
}

uie::Value Meeting::audio() {
  return held(audio_, [] { return new AudioControl; });
}

uie::Value Meeting::videoCall() {
  return held(videoCall_, [] { return new VideoCall; });
}

uie::Value Meeting::screenSharing() {
  return held(screenSharing_, [] { return new ScreenSharing; });
}

uie::Value Meeting::inMeetingBubble() {
  return held(inMeetingBubble_, [] { return new InMeetingBubble; });
}

uie::Value Meeting::statistic() {
  return held(statistic_, [] { return new Statistic; });
}

int32_t Meeting::attendeesCount() {
  // Reading the count is also what creates the watcher, so it exists only in meetings where a page
  // has asked for the count. dropConferenceObjects() removes it, and the next read makes another.
  if (!countNotifier_) countNotifier_ = std::make_unique<::Meeting::MeetingEventsHelper>(controller);
  // Until the watcher is connected the count is 0, even if an attendee manager is already there.
  if (!countNotifier_->connected()) return 0;
  auto attendees = ::Meeting::currentAttendeeManager();
  return attendees ? static_cast<int32_t>(attendees->attendeesCount()) : 0;
}

uie::Value Meeting::recording() {
  auto conference = controller ? controller->conference() : nullptr;
  auto recording = conference ? conference->recordingController() : nullptr;
  // Undefined means there is no recording controller; a map with "on" false means there is one and
  // it is not recording.
  if (!recording) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("on", uie::Value(recording->recording()));
  m.set("progress", uie::Value(recording->pending()));
  return m;
}

int32_t Meeting::duration() {
  auto conference = controller ? controller->conference() : nullptr;
  return conference ? conference->duration() : 0;
}

std::string Meeting::meetingURL() {
  auto conference = controller ? controller->conference() : nullptr;
  return conference ? conference->meetingURL() : std::string();
}

// Uses the same field that getState() reports, so the two agree.
bool Meeting::inMeeting() { return controller && controller->currentMeetingData().inMeeting; }

// Releases the watcher and the six children tied to one conference. The lobby, audio, video call,
// screen sharing, bubble, statistics and broadcaster objects stay. A new child that keeps a
// pointer from the conference must be reset here as well, or it will outlive that conference.
void Meeting::dropConferenceObjects() {
  countNotifier_.reset();
  chat_.reset(nullptr);
  dialout_.reset(nullptr);
  invite_.reset(nullptr);
  attendeeList_.reset(nullptr);
  video_.reset(nullptr);
  rooms_.reset(nullptr);
}

// The table is built once, on the first call, and lives until the program ends, so the returned
// pointer stays valid. Names listed as properties are read without a call and run their getter on
// each read. dropConferenceObjects() is not listed, which keeps it out of the scripts' reach.
const uie::Passport* Meeting::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Meeting>("Meeting")
                                     .method<&Meeting::getState>("getState")
                                     .method<&Meeting::toggleAttendeeList>("toggleAttendeeList")
                                     .method<&Meeting::toggleAttendeeChat>("toggleAttendeeChat")
                                     .method<&Meeting::toggleAttendeeChatsOff>("toggleAttendeeChatsOff")
                                     .method<&Meeting::closeEndMeetingNotification>("closeEndMeetingNotification")
                                     .method<&Meeting::getVolumes>("getVolumes")
                                     .method<&Meeting::stop>("stop")
                                     .method<&Meeting::enterSecurityCode>("enterSecurityCode")
                                     .method<&Meeting::showInMeetingInvite>("showInMeetingInvite")
                                     .method<&Meeting::toggleRecording>("toggleRecording")
                                     .method<&Meeting::reactWithEmoji>("reactWithEmoji")
                                     .method<&Meeting::getCurrentTime>("getCurrentTime")
                                     .method<&Meeting::sendInMeetingDTMF>("sendInMeetingDTMF")
                                     .property<&Meeting::attendeeList>("attendeeList")
                                     .property<&Meeting::attendeeChat>("attendeeChat")
                                     .property<&Meeting::video>("video")
                                     .property<&Meeting::lobby>("lobby")
                                     .property<&Meeting::audio>("audio")
                                     .property<&Meeting::videoCall>("videoCall")
                                     .property<&Meeting::screenSharing>("screenSharing")
                                     .property<&Meeting::inMeetingBubble>("inMeetingBubble")
                                     .property<&Meeting::rooms>("rooms")
                                     .property<&Meeting::attendeesCount>("attendeesCount")
                                     .property<&Meeting::invite>("invite")
                                     .property<&Meeting::dialout>("dialout")
                                     .property<&Meeting::statistic>("statistic")
                                     .property<&Meeting::recording>("recording")
                                     .property<&Meeting::duration>("duration")
                                     .property<&Meeting::meetingURL>("meetingURL")
                                     .property<&Meeting::inMeeting>("inMeeting")
                                     .property<&Meeting::broadcaster>("broadcaster")
                                     .build();
  return &p;
}

}  // namespace OM
