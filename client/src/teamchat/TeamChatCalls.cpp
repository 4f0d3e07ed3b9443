// The team-chat controller: the chat calls (started, joined, ringing and
// their end), the personal invitations, and the phone chats.
#include "meeting/MeetingTypes.h"
#include "teamchat/TeamChatController.h"

#include <utility>

#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "async/WaitForTask.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/chatcall/IChatCall.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneState.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "spc/PhoneNumber.h"
#include "teamchat/ChatSummary.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ChatValueBuilder.h"
#include "teamchat/FileStorageClient.h"
#include "teamchat/InviteBody.h"
#include "teamchat/TaskGetPresenceConfig.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatControllerParts.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/Error.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ui/UIEvents.h"
#include "update/WebConfig.h"
#include <utility>

namespace Controllers {

using namespace team_chat_controller;

// The calls' own work comes with the chat actions; the screen learns of
// each change through the chat's value.
std::shared_ptr<Meeting::IChatCall> TeamChatController::matchingChatCall(Team::TeamChat* chat) const {
  // Chats are compared by pointer. No running chat call, a null chat or a call that belongs to
  // another chat gives nullptr, so a caller needs one test before it passes an event on.
  auto call = neighbours_.meeting.chatCall();
  return call && chat && call->chat() == chat ? call : nullptr;
}

// The chat call hears of the failure first and the pages afterwards. A chat other than the call's
// own still gets its change posted.
void TeamChatController::onCallFailed(Team::TeamChat* chat, UCC::UI::ACallInfo* call, int32_t code,
                                      const std::string& text) {
  if (auto chatCall = matchingChatCall(chat)) chatCall->onCallFailed(call, code, text);
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallBusy(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
  if (auto chatCall = matchingChatCall(chat)) chatCall->onCallBusy(call, chat);
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallStarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call, Team::TeamChat* baseChat) {
  // Rings only for a call that somebody else made and that neither state field shows as joined;
  // the user's own call goes straight on to the chat call below.
  if (call && !Meeting::isOwnCall(call) && call->ownState != Team::TeamChat::kCallJoined &&
      call->mudState != Team::TeamChat::kCallJoined) {
    // A timer left from an earlier ring would otherwise stay in the task list and end the new ring
    // too soon.
    cancelCallTimeout();
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    // The task list holds the timer, so it keeps only a weak reference and does nothing once the
    // controller is gone or the ring has ended.
    callTimeoutTask_ = std::make_shared<async::deferTask>(kRingTimeoutMs, [weak] {
      auto me = weak.lock();
      if (me && me->ringingChat_) me->setRingingChat(nullptr);
    });
    async::task_list::add(callTimeoutTask_);
    // Called after the timer is in place, because setRingingChat cancels the timer when it turns
    // the chat down. While a chat is already ringing it changes nothing, so the first chat keeps
    // ringing, now on the new timer.
    setRingingChat(chat);
  }
  auto chatCall = neighbours_.meeting.chatCall();
  // With a baseChat the call goes on in a different chat than the one it began in. The chat call's
  // own chat then need not match, and it is handed the new chat; without a baseChat it gets
  // nullptr and keeps its own.
  if (chatCall && (chatCall->chat() == chat || baseChat)) {
    activeCallChat_ = findActiveCallChat();
    chatCall->onCallStarted(call, baseChat ? chat : nullptr);
  }
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallRestart(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
  if (auto chatCall = matchingChatCall(chat)) chatCall->onCallRestart(call, chat);
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallStateChanged(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
  // Once the call counts as joined there is nothing left to answer, so the ring, its sound and its
  // timer end here.
  if (ringingChat_ && call && call->mudState == Team::TeamChat::kCallJoined) setRingingChat(nullptr);
  auto chatCall = neighbours_.meeting.chatCall();
  // Not matched by chat as the other handlers do: any running meeting's chat call gets the update,
  // together with the chat that findActiveCallChat finds at this moment, which may be null.
  if (chatCall && neighbours_.meeting.meetingInProgress()) {
    activeCallChat_ = findActiveCallChat();
    chatCall->onCallUpdated(call, activeCallChat_);
  }
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallEnded(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
  if (auto chatCall = matchingChatCall(chat)) chatCall->onCallFinished(call, chat);
  // Comes after the chat call has finished its part. Clearing the ringing chat also cancels the
  // timeout and stops the ring tone, so a caller who gives up leaves nothing ringing.
  setRingingChat(nullptr);
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallAllDeclined(Team::TeamChat* chat, UCC::UI::ACallInfo*) {
  // The caller waits for the session's call-drop timer, which ends the call
  // as not answered.
  if (matchingChatCall(chat)) LOG_EVT("[teamchat] Every member declined the call");
  if (chat) postChatChange(chat);
}

// --- Ringing -----------------------------------------------------------------

void TeamChatController::cancelCallTimeout() {
  // The task is dropped as well as cancelled, so a repeated call returns here.
  if (!callTimeoutTask_) return;
  callTimeoutTask_->cancel();
  callTimeoutTask_.reset();
}

// Both starts and ends the ring. A chat starts it when nothing rings yet; nullptr, or a chat that
// turns out to have nothing to answer, goes through to the stop path at the end.
void TeamChatController::setRingingChat(Team::TeamChat* chat) {
  // One chat rings at a time: a second one is ignored and does not take over. Ending the ring with
  // nullptr gets past this line.
  if (ringingChat_ && chat) return;
  if (!ringingChat_ && chat) {
    // The call may have ended, or been joined, since it was reported, so the chat's current call
    // is looked at again. Turning chat into nullptr sends it down the stop path, which also
    // cancels the timer that onCallStarted has just set.
    UCC::UI::ACallInfo* call = chat->currentCall();
    if (!call || Meeting::isOwnCall(call) || call->ownState == Team::TeamChat::kCallJoined) chat = nullptr;
  }
  ringingChat_ = chat;
  if (chat) {
    // Idle with the application in front gives setIncomingCall(true, false) and the ring tone;
    // idle in the background gives (true, true) and the ring tone; in a conference, or while one
    // starts, it gives (false, true) and no sound.
    const bool busy =
        neighbours_.meeting.isInConference() || neighbours_.meeting.meetingState() == Meeting::kMeetingStarting;
    const bool window = busy || !neighbours_.screens.applicationInFront();
    if (neighbours_.screens.setIncomingCall(!busy, window) && !busy) neighbours_.phone.playSound(kRingTone, true);
    return;
  }
  // Reached when the ring ends or was refused; the sound is stopped only if setIncomingCall
  // returns true.
  cancelCallTimeout();
  if (neighbours_.screens.setIncomingCall(false, false)) neighbours_.phone.stopSound();
}

// Takes the ring off the screen without touching ringingChat_ or the timeout, which personal
// invitations do not use.
void TeamChatController::closeIncomingCall() {
  if (neighbours_.screens.setIncomingCall(false, false)) neighbours_.phone.stopSound();
}

// --- Personal invitations ------------------------------------------------------

void TeamChatController::onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) {
  if (!invite || invite->outgoing()) return;
  // One invitation or ring can be shown at a time, so a further one is declined at once and the
  // inviter is not left waiting.
  if (!pendingInvite_.id.empty() || neighbours_.screens.incomingCallShown()) {
    invite->decline();
    return;
  }
  // An invitation from the user's own account is neither shown nor declined.
  if (Team::TeamUser* self = selfUser(); self && self->uid() == invite->peer()) return;
  Team::PersonalInviteBody body;
  Team::parseJson(invite->text(), body, "");
  // Without a meeting address there would be nothing to join on accepting.
  if (body.meeting_url.empty()) {
    invite->decline();
    return;
  }
  // Copies are kept instead of the invitation's pointer: accepting and declining look it up again
  // by its id, since the client may have dropped it by then.
  pendingInvite_ = {invite->uuid(), Team::uidToString(invite->peer()), body.meeting_url};
  const bool busy =
      neighbours_.meeting.isInConference() || neighbours_.meeting.meetingState() == Meeting::kMeetingStarting;
  const bool window = busy || !neighbours_.screens.applicationInFront();
  if (neighbours_.screens.setIncomingCall(!busy, window) && !busy) neighbours_.phone.playSound(kRingTone, true);
}

void TeamChatController::onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t) {
  // Only the invitation on show closes the ring; the removal of any other leaves it as it is.
  if (!invite || pendingInvite_.id.empty() || invite->uuid() != pendingInvite_.id) return;
  pendingInvite_ = {};
  closeIncomingCall();
}

void TeamChatController::acceptPersonalInvite(bool first, bool second) {
  if (pendingInvite_.id.empty()) return;
  neighbours_.screens.showMainWindow();
  // Copied out before pendingInvite_ is cleared below, because the join happens later, when the
  // main window is shown.
  const std::string meetingUrl = pendingInvite_.meetingUrl;
  // An invitation that the client no longer has is not answered, but its meeting is still joined.
  if (UCC::UI::APersonalInvite* invite = client_ ? client_->findPersonalInvite(pendingInvite_.id) : nullptr)
    invite->accept();
  pendingInvite_ = {};
  closeIncomingCall();
  std::weak_ptr<TeamChatController> weak = shared_from_this();
  // Bit 0 is set in each case; first adds 64 and second adds 128, so first alone gives 65 and both
  // give 193.
  const uint32_t flags = 1u | (first ? 64u : 0u) | (second ? 128u : 0u);
  async::task_list::stepSoon(async::waitFor(
      [weak] {
        // A controller that has gone also ends the wait, so the task does not stay in the list for
        // good; the step after it then returns.
        auto me = weak.lock();
        return !me || me->neighbours_.screens.mainWindowShown();
      },
      [weak, meetingUrl, flags, first, second] {
        auto me = weak.lock();
        if (!me) return;
        // A running meeting has to end first. The address and the flags go along with the stop
        // request, and nothing is joined from here.
        if (me->neighbours_.meeting.hasConference() && me->neighbours_.meeting.meetingState() == Meeting::kMeetingRunning) {
          me->neighbours_.meeting.stopMeeting(3, flags, meetingUrl);
          return;
        }
        async::defer([weak, meetingUrl, first, second] {
          if (auto again = weak.lock()) again->neighbours_.meeting.joinMeeting(meetingUrl, first, second);
        });
      }));
}

void TeamChatController::declinePersonalInvite() {
  // With no invitation pending, a late or doubled answer changes nothing.
  if (pendingInvite_.id.empty()) return;
  if (UCC::UI::APersonalInvite* invite = client_ ? client_->findPersonalInvite(pendingInvite_.id) : nullptr)
    invite->decline();
  pendingInvite_ = {};
  closeIncomingCall();
}

void TeamChatController::sendTextToScreenChat(const std::string& text) {
  ChatId key{};
  // Text is sent only when it is not empty and the screen names a chat. The switch to the chats
  // screen at the end happens in each case.
  if (!text.empty() && neighbours_.screens.contactUnavailableChat(key)) {
    Team::TeamChat* chat = nullptr;
    if (client_ && client_->mainPersona())
      chat = findChat(UCC::UserChatID::fromChatKey(Team::chatIdToString(key), client_->mainPersona()->uid()));
    if (chat) {
      UCC::UI::OutgoingMessage outgoing;
      outgoing.text = text;
      chat->sendMessage(outgoing);
    } else {
      LOG_WRN("[teamchat] Can't find chat");
    }
  }
  neighbours_.screens.goToScreen(kChatsScreen);
}

Team::TeamChat* TeamChatController::findPhoneChat(const std::string& number) const {
  UCC::UI::APersona* persona = client_ ? client_->mainPersona() : nullptr;
  UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
  if (!list) return nullptr;
  // Both numbers go through compactPhoneNumber with the same arguments, so two spellings that it
  // reduces to one form match. An empty result is turned away, as it would match a chat whose own
  // address reduces to nothing.
  const std::string wanted = ::compactPhoneNumber(number, true, false);
  if (wanted.empty()) return nullptr;
  for (UCC::UI::AChat* c = list->first(); c; c = c->next) {
    auto* chat = dynamic_cast<Team::TeamChat*>(c);
    if (chat && chat->info().type == 1 && chat->isSms() && ::compactPhoneNumber(chat->peerAddress(), true, false) == wanted)
      return chat;
  }
  return nullptr;
}

// --- Calls -------------------------------------------------------------------

bool TeamChatController::confirmLeaveCurrent(std::function<void()> action) {
  // Returns true when the action has already run, and false when it now depends on the user's
  // answer and may not run at all. A caller must not take false for a failure.
  const char* title = nullptr;
  const char* text = nullptr;
  if (neighbours_.meeting.softPhoneCallRuns()) {
    title = "Leave Call";
    text = "You are already participating in the call. Do you want to leave it and hop to the new meeting ?";
  } else if (neighbours_.meeting.meetingInProgress()) {
    title = "Leave Meeting";
    text = "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?";
  }
  if (!title) {
    action();
    return true;
  }
  // The dialog answers after this method has returned, so the callback keeps its own copy of the
  // action. An answer other than "yes" drops it.
  neighbours_.screens.showModal(I18n::translate(text), I18n::translate(title), [action](const std::string& answer) {
    if (answer == "yes") action();
  });
  return false;
}

void TeamChatController::startChatCall(const ChatId& chatId, bool first, bool second) {
  placeChatCall(chatId, false, first, second);
}

void TeamChatController::joinChatCall(const ChatId& chatId, bool first, bool second) {
  placeChatCall(chatId, true, first, second);
}

void TeamChatController::acceptCall(const ChatId& chatId, bool accept, bool withVideo) {
  joinChatCall(chatId, accept, withVideo);
}

// Starting and joining share this path: show the main window, end what is running, check for
// updates, open the chat, then enter the call. Each step can end the attempt.
void TeamChatController::placeChatCall(const ChatId& chatId, bool join, bool first, bool second) {
  neighbours_.screens.showMainWindow();
  auto self = shared_from_this();
  // The user waits on each of these steps: none waits for a pass.
  auto go = [self, chatId, join, first, second] {
    auto& n = self->neighbours_.meeting;
    // The request cannot go on beside a running meeting or phone call. The reason code, the flags
    // and the chat's id text are handed to stopMeeting, and this attempt ends.
    if ((n.hasConference() && n.meetingState() == Meeting::kMeetingRunning) || n.softPhoneCallRuns()) {
      const uint32_t flags = 1u | (first ? 64u : 0u) | (second ? 128u : 0u);
      n.stopMeeting(join ? kJoinChatCallAfterMeeting : kStartChatCallAfterMeeting, flags, Team::chatIdToString(chatId));
      return;
    }
    std::weak_ptr<TeamChatController> weak = self;
    n.checkUpdates([weak, chatId, join, first, second](bool required, std::shared_ptr<void> check) {
      auto me = weak.lock();
      if (!me) return;
      // A required update blocks the call: the offer is shown and the chat is not opened.
      if (required) {
        if (join && me->neighbours_.screens.setIncomingCall(true, false)) me->neighbours_.phone.stopSound();
        me->neighbours_.screens.showUpdateOffer(check);
        return;
      }
      // openChat switches the screen even when it finds no chat; without a chat there is no call
      // to enter.
      Team::TeamChat* chat = me->openChat(chatId);
      if (!chat) return;
      // The ring ends before the call is entered. Starting a call leaves another chat's ring
      // alone.
      if (join) me->setRingingChat(nullptr);
      // Holds a reference, so the chat outlives its removal from the list until the deferred step
      // has run.
      RefObj::Ptr held(chat);
      async::task_list::stepSoon(async::defer([weak, held, join, first, second] {
        if (auto again = weak.lock())
          again->neighbours_.meeting.enterChatCall(held.as<Team::TeamChat>(), join, first, second);
      }));
    });
  };
  async::task_list::stepSoon(async::waitFor([self] { return self->neighbours_.screens.mainWindowShown(); }, go));
}

void TeamChatController::openPhoneChat(const std::string& number) {
  auto self = shared_from_this();
  // Checked before the lookup, so a signed-out user gets the login event and no lookup is made.
  if (!neighbours_.account.isSignedIn()) {
    uie::Value value = uie::Value::map();
    value.set("reason", uie::Value("login-required"));
    postUIEventValue("login-error", value);
    return;
  }
  std::weak_ptr<TeamChatController> weak = self;
  neighbours_.phone.lookupNumber(number, [weak](bool ok, const std::string& result, const std::string& looked) {
    auto me = weak.lock();
    if (!me) return;
    // The result is a status with an optional cause behind a colon: "allow" gives status "allow"
    // and an empty cause, while "deny:limit" gives "deny" and "limit". Without a colon, substr up
    // to npos takes the whole text.
    const size_t colon = result.find(':');
    const std::string status = result.substr(0, colon);
    const std::string cause = colon == std::string::npos ? std::string() : result.substr(colon + 1);
    if (ok && status == "allow") {
      // The client may have been released while the lookup ran, so it is checked again here.
      if (!me->client_ || !me->client_->mainPersona()) return;
      auto* list = dynamic_cast<UCC::UI::AChatsList*>(me->client_->mainPersona()->chatsList());
      if (!list) return;
      // The number's chat, made when missing, is the chat the messages
      // screen shows when it draws next: its page may still be loading when
      // the chat's start reaches it, as openPrivateChat's.
      Team::TeamChat* chat = me->findPhoneChat(looked);
      if (!chat) chat = dynamic_cast<Team::TeamChat*>(list->findOrCreatePrivateChatByNumber(looked));
      if (!chat) return;
      if (Preferences* prefs = me->neighbours_.preferences())
        prefs->presence.settings.last_chat = Team::chatIdToString(chat->id());
      me->neighbours_.screens.goToScreen(kChatsScreen);
      // After the screen switch, so that the pages that show the chat exist;
      // the event holds the chat: a list that drops it meanwhile does not free it.
      RefObj::Ptr held(chat);
      async::defer([weak, held] {
        auto again = weak.lock();
        if (again && again->client_) again->postChatAdd(held.as<Team::TeamChat>(), true);
      });
      return;
    }
    // A failed lookup, or a status other than "allow", ends here: the pages get the status and the
    // cause, and the error tone plays once.
    uie::Value value = uie::Value::map();
    value.set("isSMS", uie::Value(true));
    value.set("reason", uie::Value(status));
    value.set("cause", uie::Value(cause));
    postUIEventValue("chat-add-fail", value);
    me->neighbours_.phone.playSound(kErrorTone, false);
  });
}

}  // namespace Controllers
