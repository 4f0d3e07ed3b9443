/*
 * Ties a conference to a chat's call, telling the chat when the call is joined, left or stopped.
 * Chat events and the call-drop timer record an end reason where they have one and then ask the
 * meeting controller to stop. The teardown reads that reason to choose what the chat hears and
 * whether the unavailable-contact screen appears, so it must be set before leaving. Chat
 * operations go through one replaceable object.
 */
#include "meeting/chatcall/ChatCall.h"

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "common/UTF8.h"
#include "i18n/Translate.h"
#include "meeting/MeetingController.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/audio/AudioController.h"
#include "meeting/video/VideoCallController.h"
#include "phone/PhoneController.h"
#include "screen/ScreenControl.h"
#include "teamchat/TeamChat.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"

namespace Meeting {

namespace {

std::shared_ptr<ChatCallChats>& installedChats() {
  static std::shared_ptr<ChatCallChats> chats;
  return chats;
}

// The stop a chat call asks for: reason 8, flag 0x1 (no question).
const StopRequest kLeaveWithoutAsking{8, 0x1, ""};

}  // namespace

// The count lives in the chat, so separate pointers to one chat can coexist: each takes its own
// reference here and its deleter gives that one back.
std::shared_ptr<UCC::UI::AChat> sharedChat(UCC::UI::AChat* chat) {
  if (!chat) return {};
  chat->addRef();
  return std::shared_ptr<UCC::UI::AChat>(chat, [](UCC::UI::AChat* c) { c->release(); });
}

std::string ChatCallChats::title(UCC::UI::AChat& chat) {
  std::string title = chat.info().profile.title;
  if (title.empty())
    if (auto* team = dynamic_cast<Team::TeamChat*>(&chat)) title = team->name().main;
  return title;
}

std::pair<uint64_t, uint64_t> ChatCallChats::id(UCC::UI::AChat& chat) { return {chat.id().high, chat.id().low}; }

bool ChatCallChats::hasCall(UCC::UI::AChat& chat) { return chat.currentCall() != nullptr; }

bool ChatCallChats::startCall(UCC::UI::AChat& chat) { return chat.startCall() != nullptr; }

void ChatCallChats::setCallState(UCC::UI::AChat& chat, uint32_t state) { chat.setCallState(state); }

void ChatCallChats::setCallAttribute(UCC::UI::AChat& chat, const std::string& text) {
  chat.setSessionAttribute(text);
}

void ChatCallChats::stopCall(UCC::UI::AChat& chat, uint32_t reason) { chat.stopCall(reason); }

void setChatCallChats(std::shared_ptr<ChatCallChats> chats) { installedChats() = std::move(chats); }

// Fetch this anew for each use: installing another object can destroy the one a kept reference
// points to.
ChatCallChats& chatCallChats() {
  static ChatCallChats standard;
  auto& installed = installedChats();
  return installed ? *installed : standard;
}

// Index 4 picks the request's alternative by position, counted from zero, so reordering the
// alternatives changes what is built here.
ChatCall::ChatCall(IMeetingControl* owner, std::shared_ptr<UCC::UI::AChat> chat, bool directAudio, bool withVideo)
    : Conference(owner, true, SessionRequest(std::in_place_index<4>, chat)),
      chat_(chat.get()),
      directAudio_(directAudio),
      withVideo_(withVideo) {}

ChatCall::~ChatCall() = default;

UCC::UI::AChat* ChatCall::chat() const { return const_cast<UCC::UI::AChat*>(chat_.as<UCC::UI::AChat>()); }

void ChatCall::leave() {
  if (auto controller = Application::App::getMeetingController()) controller->stopMeeting(kLeaveWithoutAsking);
}

void ChatCall::clearChatCall() {
  UCC::UI::AChat* c = chat();
  if (!c) return;
  // A call that ended at the chat service (the usual way a chat call's
  // meeting ends) has left the chat: there is no state of it to leave.
  if (chatCallChats().hasCall(*c)) chatCallChats().setCallState(*c, kCallLeft);
  chatCallChats().setCallAttribute(*c, std::string());
}

void ChatCall::start(const OptionalJoinOptions& options) {
  // Set before the base start, so a chat event handled during it already finds the call entered
  // and neither enters it again nor drops it as pending.
  entered_ = true;
  Conference::start(options);
}

void ChatCall::init(const std::shared_ptr<TaskEnterConference>& task) {
  Conference::init(task);
  if (auto* phone = Application::App::getPhoneController()) phone->stopSound();
  UCC::UI::AChat* c = chat();
  if (c) chatCallChats().setCallState(*c, kCallJoined);
  // The call can be over by now, with a reason recorded or with no call left in the chat;
  // returning here keeps audio and video from starting. Without a chat only the reason counts.
  if (endReason_ != kNoEndReason || (c && !chatCallChats().hasCall(*c))) {
    LOG_EVT("[meeting] The chat call ended before it was entered");
    leave();
    return;
  }
  // The argument asks for the lobby, hence the negation: direct audio passes false and computer
  // audio starts at once.
  if (auto audio = audioController()) audio->startAudioCall(!directAudio_);
  if (withVideo_)
    if (auto video = videoCallController()) video->toggleCall();
}

void ChatCall::onStartFailed(const std::shared_ptr<TaskEnterConference>& task) {
  Conference::onStartFailed(task);
  if (auto* phone = Application::App::getPhoneController()) phone->stopSound();
  // Forgets a reason recorded during the failed start, so a later teardown does not act on it.
  endReason_ = kNoEndReason;
  clearChatCall();
}

void ChatCall::teardown(int32_t reason) {
  // Returning here leaves the chat untold and the end reason in place for a later teardown.
  if (endSessionRequested()) return;
  Conference::teardown(reason);
  UCC::UI::AChat* c = chat();
  if (c) {
    if (endReason_ == kNoEndReason)
      clearChatCall();
    else
      chatCallChats().stopCall(*c, static_cast<uint32_t>(endReason_));
  }
  // Kept in a local because the field is reset before the screen is shown. For example, a timer
  // expiring with normal false records 2, the chat's call is stopped with 2, and the screen
  // follows; reason 1 stops the call but returns below.
  const bool notAnswered = endReason_ == kNotAnswered;
  endReason_ = kNoEndReason;
  if (!notAnswered) return;
  // A topic is a peer's text; a title made of names keeps their isolates.
  std::string name = c ? Utils::neutralizeSentence(chatCallChats().title(*c)) : std::string();
  // Covers both a missing chat and a chat without any title.
  if (name.empty()) name = I18n::translate("User");
  const auto [high, low] = c ? chatCallChats().id(*c) : std::pair<uint64_t, uint64_t>{0, 0};
  if (auto s = Screen::screenControl()) s->showContactUnavailable(name, high, low);
}

void ChatCall::onCallDropTimerExpired(bool normal) {
  LOG_EVT("[meeting] Call drop timer expired, normal: %d", normal ? 1 : 0);
  endReason_ = normal ? kNoEndReason : kNotAnswered;
  leave();
}

void ChatCall::onCallFailed(UCC::UI::ACallInfo*, int32_t, const std::string&) {
  endReason_ = kNoEndReason;
  clearChatCall();
  // An outgoing call that failed before it was entered never will be: it
  // must not keep the pending place (nor its sound) from the next meeting.
  if (!entered_)
    if (auto controller = Application::App::getMeetingController()) controller->dropPendingChatCall(this);
}

void ChatCall::onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) {
  // A null chat keeps the one already held, whereas an update event stores whatever it brings,
  // null included.
  if (chat) chat_ = RefObj::Ptr(chat);
  // Restart events arrive here too; the entered check keeps them from entering a running call
  // twice.
  if (!isOwnCall(call) || entered_) return;
  auto controller = Application::App::getMeetingController();
  if (controller && controller->currentMeetingState() != kMeetingRunning) controller->enterChatCall(this->chat(), false, false);
}

void ChatCall::onCallUpdated(UCC::UI::ACallInfo*, UCC::UI::AChat* chat) { chat_ = RefObj::Ptr(chat); }

void ChatCall::onCallFinished(UCC::UI::ACallInfo*, UCC::UI::AChat*) { leave(); }

void ChatCall::onCallTransferred(UCC::UI::ACallInfo* call, UCC::UI::AChat*) {
  if (!isOwnCall(call)) return;
  endReason_ = kMovedToAnotherDevice;
  leave();
}

}  // namespace Meeting
