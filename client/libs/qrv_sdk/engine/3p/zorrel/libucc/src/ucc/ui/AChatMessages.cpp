/*
 * Carries a chat's notices and messages in both directions. Outgoing text notices go straight
 * through m_handle when there is one, while reactions and file messages run as actions started on
 * the chat. Incoming notices are decoded in one switch that updates a member, the current call or
 * a stored message and then raises the matching callback. The pair typingUntil and typingSentUntil
 * links the typing code with sendMessage, which resets both. A new message is first stored as
 * pending, and files are then attached to it by an uploader working through a transaction action.
 */
#include "ucc/ui/AChat.h"

#include <algorithm>
#include <set>

#include "InfoLog.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/CallState.h"
#include "ucc/ClientImpl.h"
#include "ucc/Chats.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Requests.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/LogPointer.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/UITimer.h"

namespace UCC::UI {

using infolog::ull;

// --- Typing and notifications ---------------------------------------------------

void AChat::setTyping(uint32_t seconds) {
  typingUntil = monotonicSeconds() + seconds;
  open(true);
  // The timer is needed only while part of the wanted period is still unannounced. Without a
  // handle sendTyping returns false, so no timer is started here.
  if (sendTyping())
    startTimer();
}

// Returns true while the announced period ends before the wanted one. For example, setTyping(5) at
// second 100 sends 5 and returns false. Another setTyping(5) at 102 wants 107 while 105 is
// announced, so nothing goes out and the result is true. A call at 104 then sends the remaining 3
// seconds.
bool AChat::sendTyping() {
  if (!m_handle)
    return false;
  const uint32_t now = monotonicSeconds();
  // A new notice only when the announced period does not cover the wanted
  // one and ends within a second.
  if (now < typingUntil && typingSentUntil < typingUntil && now + 1 >= typingSentUntil) {
    m_handle->sendNotification(Notice::typing(typingUntil - now), false, 0);
    // Recording the announced end stops repeated calls from sending the same period again.
    typingSentUntil = typingUntil;
    LOG_DBG("UCC::UI::AChat[%p] sent typing notification (%u sec)", P(this), typingUntil - now);
  }
  return typingSentUntil < typingUntil;
}

void AChat::sendNotification(const std::string& text) {
  if (m_handle) {
    m_handle->sendNotification(text, false, 0);
    return;
  }
  // With no handle the text can still wait in an action, provided the client is logged in.
  // Otherwise it is dropped, and the caller gets no result telling so.
  NetClient* net = client();
  if (net && net->loggedIn()) {
    startAction(new SendNotificationAction(this, text, false));
    return;
  }
  LOG_WRN("UCC::UI::AChat[%p] drop notification [%s]", P(this), text.c_str());
}

void AChat::setEmoji(AMessage* message, uint32_t code) {
  startAction(new SendNotificationAction(this, Notice::emoji(message->ts, code), true));
  // The reaction is applied locally at once, without waiting for the action to finish. With no
  // persona it is stored under user 0.
  const uint64_t own = m_persona ? m_persona->uid() : 0;
  if (message->setEmoji(own, code))
    onMessageChanged(message, true);
}

void AChat::onNotification(ChatNotification* n) {
  ChatNotice notice(n->text);
  const uint32_t now = monotonicSeconds();
  switch (notice.type()) {
    case ChatNotice::kTyping: {
      // The own user's typing also arrives here and must not show up as another member typing.
      if (n->own)
        return;
      AMember* m = findMember(n->sender);
      if (!m) {
        LOG_WRN("UCC::UI::AChat[%p] ignore typing notification from not a memember %llu", P(this), ull(n->sender));
        return;
      }
      // The notice carries a duration, so it is turned into a local end time. The timer is started
      // only when setTyping on the member reports a change.
      if (m->setTyping(now + notice.typing().timeout)) {
        onMemberTyping(m);
        startTimer();
      }
      return;
    }
    case ChatNotice::kUpload: {
      if (n->own)
        return;
      AMember* m = findMember(n->sender);
      if (!m) {
        LOG_WRN("UCC::UI::AChat[%p] ignore upload notification from not a memember %llu", P(this), ull(n->sender));
        return;
      }
      UploadInfo upload;
      upload.fromNotice(notice.upload());
      // An unknown status is discarded before it can touch the member's stored upload. The timer
      // is started only for a pending upload.
      if (upload.status != kUploadUnknown && m->updateUploadInfo(upload)) {
        onMemberUpload(m, upload);
        if (upload.status == kUploadPending)
          startTimer();
      }
      return;
    }
    case ChatNotice::kCallState: {
      ACallInfo* call = currentCall();
      if (!call)
        return;
      // The current call's id is handed to the decoder, and the decoded id is compared again, so a
      // state meant for another call changes nothing.
      const CallStateNotice state = notice.callState(call->callId());
      if (state.callId != call->callId())
        return;
      onMemberCallState(n->sender, state.state);
      // A state sent by the own user is also written into the local call, after the member
      // callback has run.
      if (n->own)
        call->setMUDValue(*this, state.state);
      return;
    }
    case ChatNotice::kEmoji: {
      const EmojiNotice emoji = notice.emoji();
      // The reaction is stored under the sender's id, and a message that is not held here is only
      // logged, not fetched.
      if (AMessage* m = messages().findMessage(emoji.message)) {
        if (m->setEmoji(n->sender, emoji.code))
          onMessageChanged(m, true);
      } else {
        LOG_WRN("UCC::UI message %llu not found for set emoji", ull(emoji.message.value));
      }
      return;
    }
    case ChatNotice::kTransferCall: {
      const TransferCallNotice transfer = notice.transferCall();
      // Only the own user's other devices may take the call away.
      if (!n->own) {
        LOG_WRN("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call %llu from user %llu", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId), ull(n->sender));
        return;
      }
      ACallInfo* call = currentCall();
      // The notice must name the call in progress; a late one for an earlier call must not end the
      // present one.
      if (!call || call->callId() != transfer.callId) {
        LOG_WRN("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call for call %llu have %llu", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId), ull(call ? call->callId() : 0));
        return;
      }
      NetClient* net = client();
      // The device that takes the call over gets the notice too and has to keep its call, so only
      // the other devices go on to leave.
      if (net && transfer.target == net->uuid()) {
        LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call %llu for this device", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId));
        return;
      }
      LOG_INF("UCC::UI::AChat[%p] %c:%llX:%llX@%llu accept transfer call %llu to device [%s]", P(this),
              INFO_CHAT_ARGS(id()), ull(transfer.callId), transfer.target.c_str());
      // Holds the call across setCallState, which may drop the chat's own reference, because
      // notifyCallUpdated still needs the object below.
      RefObj::Ptr keep(call);
      setCallState(CallLeave);
      // An attribute that is already empty is not sent again. A set one is cleared locally first,
      // so the handle receives the empty value.
      if (!m_sessionAttribute.empty()) {
        m_sessionAttribute.clear();
        if (m_handle)
          m_handle->setSessionAttr(m_sessionAttribute);
      }
      notifyCallUpdated(call);
      return;
    }
    default:
      return;
  }
}

// --- Messages ------------------------------------------------------------------------

void AChat::onLiveMessage(AMessage* message) {
  // Guests and messages without an author id have no member entry whose typing could be ended.
  if ((message->flags & AMessage::kGuestAuthor) || message->authorUID == 0)
    return;
  AMember* author = findMember(message->authorUID);
  if (!author) {
    LOG_WRN("UCC::UI::AChat[%p] memember %llu not found for live message", P(this), ull(message->authorUID));
    return;
  }
  // The arrival of the message ends the author's typing early. The field is zeroed before the
  // callback so that listeners already see the new state.
  if (author->typingUntil != 0) {
    author->typingUntil = 0;
    onMemberTyping(author);
  }
}

void AChat::sendMessage(OutgoingMessage& outgoing) {
  // Sending ends the typing period. Clearing the announced end as well lets the next setTyping
  // send its notice at once instead of waiting for the old period to run out.
  typingUntil = 0;
  typingSentUntil = 0;
  MessageInfo record;
  record.chat = id();
  record.kind = MessageInfo::kMessage;
  record.outgoing = &outgoing;
  const bool files = !outgoing.files.empty();
  record.ts = ChatMessagesManager::nextPendingTs(files && outgoing.transactionOptions != 0);
  record.user = m_persona ? m_persona->uid() : id().owner;
  record.text = outgoing.text;
  // The shown author is chosen in a fixed order: explicit user id, then guest name, then number.
  // Only the first changes record.user; the others keep the persona's id and replace just the
  // name. Number 0 counts as given, and a negative one means none.
  if (outgoing.authorUID != 0) {
    record.user = outgoing.authorUID;
    AUsersList* users = m_persona ? m_persona->usersList() : nullptr;
    if (AUser* user = users ? users->findUser(outgoing.authorUID, 2) : nullptr)
      record.authorName = user->displayName();
  } else if (!outgoing.guestName.empty()) {
    record.authorName = outgoing.guestName;
    if (AGuest* guest = findGuest(outgoing.guestName))
      record.authorName = guest->info().guestName;
  } else if (outgoing.authorNumber >= 0) {
    record.authorName = std::to_string(outgoing.authorNumber);
  }
  // A quote goes out as the message's meta: the quoted message's stamp and
  // author.
  if (AMessage* quoted = outgoing.quoted(); quoted && m_persona)
    QuoteMessage::write(record.meta, *quoted, *m_persona);
  AMessage* message = messages().addPending(record, !files);
  outgoing.createdMessage = RefObj::Ptr(message);
  // A message without files is complete once it is stored as pending. The rest only sets up the
  // upload.
  if (!files || !message)
    return;
  auto* action = new TransactionAction(this, message, outgoing.transactionOptions == 0);
  // The uploader fills the action's upload info before the action first
  // runs, so that nothing goes out without its pending meta.
  NetClient* net = client();
  if (AClient* root = net ? net->uiClient() : nullptr) {
    std::vector<AttachmentUploader::FileDescription> descriptions;
    for (const OutgoingMessage::File& f : outgoing.files) {
      AttachmentUploader::FileDescription d;
      d.path = f.path;
      d.name = f.name;
      // A kind of zero or less leaves the description's default in place.
      if (f.kind > 0)
        d.kind = static_cast<uint32_t>(f.kind);
      descriptions.push_back(std::move(d));
    }
    auto* uploader = new AttachmentUploader(net, action);
    uploader->setMessageTs(message->ts.value);
    root->addUploader(uploader);
    // Gives up the creating reference; from here the uploader lives on through the one registered
    // with root.
    uploader->release();
    uploader->attachFiles(descriptions);
  }
  startAction(action);
}

void AChat::editMessage(AMessage* message, const std::string& text,
                        const std::vector<std::array<uint8_t, 16>>& items) {
  if (!message)
    return;
  EditMessageInfo edit;
  edit.message = message;
  edit.text = text;
  edit.items = items;
  // The message's present appMeta is copied into the edit, so changing the text does not lose it.
  edit.appMeta = message->appMeta;
  messages().editMessage(edit);
}

void AChat::deleteMessage(AMessage* message) { messages().deleteMessage(message); }

}  // namespace UCC::UI
