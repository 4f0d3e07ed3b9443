/*
 * Keeps track of a chat's call: the conference invite behind it, the local user's state and the
 * state recorded in the call's chat message. Server invites enter through onConfInvite, which
 * updates, ends, replaces or creates the call in m_call and passes the news to the chat's own
 * hooks and the plugin. Local requests run the other way: startCall, setCallState and transferCall
 * start action objects, and stopCall has the invite withdrawn. Within a call, ownState is the
 * wanted state and mudState the one last sent or read, and setUserCallState brings the second in
 * line with the first.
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

// --- Calls -------------------------------------------------------------------------

std::atomic<int64_t> ACallInfo::liveCount{0};

// The constructor adds one to liveCount and the destructor takes it off again, so the two must
// stay paired. A null invite is replaced by an empty one, held with adopt because new already
// supplies the first reference. That lets invite() return a reference without a null test.
ACallInfo::ACallInfo(ConfInvite* invite) : m_invite(invite) {
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::ACallInfo[%p]::ACallInfo()", static_cast<void*>(this));
  if (!invite)
    m_invite = RefObj::Ptr::adopt(new ConfInvite());
  messageTs.value = this->invite().value44;
}

ACallInfo::~ACallInfo() {
  LOG_DBG("UCC::UI::ACallInfo[%p]::~ACallInfo()", static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

ConfInvite& ACallInfo::invite() const { return *m_invite.as<ConfInvite>(); }

uint64_t ACallInfo::callId() const { return invite().callId; }

bool ACallInfo::isStarted() const { return invite().value64 != 0; }

// The invite must not be null, since its value44 is read at once. The pointer and messageTs change
// together: messageTs is the address that setUserCallState sends the user data to, so it has to
// follow the invite.
void ACallInfo::setInvite(ConfInvite* invite) {
  m_invite = RefObj::Ptr(invite);
  messageTs.value = invite->value44;
}

// Sends ownState to the call message, unless there is nothing to send or nowhere to send it. A
// recorded CallJoined is final for this message: later local states are not sent until mudState is
// reset, as TCCCallInfo::update does when the message changes.
void ACallInfo::setUserCallState(AChat& chat) {
  if (mudState == CallJoined) {
    LOG_DBG("UCC::UI::ACallInfo[%p] MUD is joined for chat %p", static_cast<void*>(this), P(&chat));
    return;
  }
  if (ownState == 0) {
    LOG_DBG("UCC::UI::ACallInfo[%p] user call state unknown for chat %p", static_cast<void*>(this), P(&chat));
    return;
  }
  // The state is written as user data on the call message, so it cannot be sent before that
  // message is known. ownState is kept, and a later call to this method can still deliver it.
  if (!hasCallMessage()) {
    LOG_PNC("UCS::UI need update call state to %i for chat %p, but message id is zero", static_cast<int>(ownState),
            P(&chat));
    return;
  }
  // Recorded before the action starts, so the state counts as sent from here on and the action
  // carries exactly this value.
  mudState = ownState;
  LOG_DBG("UCC::UI::ACallInfo[%p] set user call state to %i for chat %p", static_cast<void*>(this),
          static_cast<int>(mudState), P(&chat));
  chat.startAction(new MUDAction(&chat, messageTs, UserData::callState(mudState)));
}

// Reads the state out of a message's user data, JSON such as {"type":"call_state","state":"..."}.
// Text that does not parse, or that has another type, is logged and leaves mudState as it was.
void ACallInfo::setMUD(AChat& chat, const std::string& text) {
  std::string type;
  std::string state;
  try {
    JSON::Object json;
    json.parse(text);
    type = json.getString("type");
    state = json.getString("state");
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI fail parse MUD [%s]: %s", text.c_str(), e.what());
    return;
  }
  if (type != "call_state") {
    LOG_PNC("UCC::UI unknown MUD json [%s]", text.c_str());
    return;
  }
  setMUDValue(&chat, userCallStateFromText(state));
}

// Takes over a state that came from the message, so nothing is sent back. Zero means unknown and
// is dropped, and a joined call keeps its state whatever arrives later. The chat may be null, in
// which case the value is stored without a notice.
void ACallInfo::setMUDValue(AChat* chat, uint32_t state) {
  if (state == 0) {
    LOG_PNC("UCC::UI::ACallInfo[%p] ignore unknown MUD value", static_cast<void*>(this));
    return;
  }
  if (mudState == CallJoined) {
    LOG_DBG("UCC::UI::ACallInfo[%p] ignore MUD value for joined call", static_cast<void*>(this));
    return;
  }
  LOG_DBG("UCC::UI::ACallInfo[%p] set MUD value to %i", static_cast<void*>(this), static_cast<int>(state));
  mudState = state;
  if (chat)
    if (ACallInfo* current = chat->currentCall())
      chat->notifyCallUpdated(current);
}

TCCCallInfo::TCCCallInfo(ConfInvite* invite) : ACallInfo(invite) {
  readMeta();
  // An invite that carries the server's call id is placed, with or without
  // its meeting text: only a call made here waits for its id.
  matchedById = !this->invite().texts[2].empty() || this->invite().callId != 0;
}

// Fills the meeting fields from the JSON in texts[2]. Fields are assigned only after the whole
// text has parsed, so empty or broken text leaves them as they were; a caller that reuses the
// object must clear them first.
void TCCCallInfo::readMeta() {
  const std::string& meta = invite().texts[2];
  const std::string name = invite().texts[0];
  auto fill = [&](const JSON::Object& json) {
    // Looks up a key and, if it gives an empty string, a second name for the same value. With
    // {"conf_pin":"12"} the pin becomes 12, and with both keys filled "pin" wins over "conf_pin".
    auto read = [&json](const char* key, const char* fallback) {
      std::string v = json.getString(key);
      if (v.empty() && fallback)
        v = json.getString(fallback);
      return v;
    };
    ciid = read("ciid", nullptr);
    tccId = read("tcc_id", nullptr);
    onlineId = read("online_id", nullptr);
    accessCode = read("access_code", "conf_ac");
    pin = read("pin", "conf_pin");
    token = read("token", nullptr);
    confDID = read("conf_did", nullptr);
    confSBC = read("conf_sbc", nullptr);
  };
  if (!meta.empty()) {
    try {
      JSON::Object json;
      json.parse(meta);
      fill(json);
    } catch (const std::exception& e) {
      // The text carries the meeting's access code, pin and token: only its
      // length goes to the log, and the parser's error without the text it
      // quotes.
      std::string error = e.what();
      if (const size_t quoted = error.rfind(" ["); quoted != std::string::npos)
        error.resize(quoted);
      LOG_PNC("Fail parse TCC JSON: [%zu bytes]: %s", meta.size(), error.c_str());
    }
  }
  // The invite's name stands in when the JSON gave no ciid, so a call whose details are absent or
  // unreadable still has one, provided the name is not empty.
  if (ciid.empty())
    ciid = name;
}

// Takes a newer invite for the same call and returns false, changing nothing, if it belongs to
// another one. Before the server's id is known the names in texts[0] are compared. The first match
// sets matchedById, and from then on only the call id counts.
bool TCCCallInfo::update(ConfInvite* next) {
  if (matchedById) {
    if (next->callId != callId()) {
      LOG_DBG("UCC::UI different invite id [%016llX] vs [%016llX]", ull(next->callId), ull(callId()));
      return false;
    }
  } else {
    if (next->texts[0] != invite().texts[0]) {
      LOG_DBG("UCC::UI different invite name [%s] vs [%s]", next->texts[0].c_str(), invite().texts[0].c_str());
      return false;
    }
    LOG_EVT("UCC::UI call [%s] placed as %llu", next->texts[0].c_str(), ull(next->callId));
  }
  // A different value44 means a different call message, and the recorded state belonged to the old
  // one. Setting it to 0 also lifts the hold that CallJoined has, so the state can be sent again.
  // The test must come before setInvite, which overwrites the old value.
  if (next->value44 != invite().value44) {
    LOG_DBG("UCC::UI::TCCCallInfo[%p] reset MUD value %s to unknown", static_cast<void*>(this),
            userCallStateToText(mudState));
    mudState = 0;
  }
  setInvite(next);
  LOG_DBG("UCC::UI::TCCCallInfo[%p] parse JSON ...", static_cast<void*>(this));
  // Cleared because readMeta leaves fields alone when the new text is empty or does not parse;
  // otherwise the access code or token of the previous invite would stay in place. It also needs
  // the new invite already stored, as it reads from there.
  ciid.clear();
  tccId.clear();
  onlineId.clear();
  accessCode.clear();
  pin.clear();
  token.clear();
  confDID.clear();
  confSBC.clear();
  readMeta();
  LOG_DBG("UCC::UI::TCCCallInfo[%p] sync DONE.", static_cast<void*>(this));
  matchedById = true;
  return true;
}

// --- Calls -------------------------------------------------------------------------

void AChat::dropCall() {
  RefObj::Ptr call = std::move(m_call);
  if (call)
    notifyCallFinished(call.as<ACallInfo>());
}

ACallInfo* AChat::startCall(ConfInvite* invite) {
  // One start at a time: while an earlier start action is still recorded, a new request returns
  // null and creates nothing.
  if (m_startCallAction) {
    LOG_PNC("UCC::UI::AChat[%p] already have start call action %p", P(this), P(m_startCallAction));
    return nullptr;
  }
  RefObj::Ptr made;
  // Without an invite a new one is made for this chat. Its generated name in texts[0] is what
  // TCCCallInfo::update later compares to recognise the server's answer, because the call has no
  // server id yet. The local pointer keeps the new invite alive until the call has been built
  // around it.
  if (!invite) {
    auto* fresh = new ConfInvite();
    made = RefObj::Ptr::adopt(fresh);
    if (NetClient* net = client())
      fresh->texts[0] = net->newUUID();
    fresh->chat = id();
    LOG_INF("UCC::UI::AChat generate call UUID [%s]", fresh->texts[0].c_str());
    invite = fresh;
  }
  ACallInfo* call = createCallInfo(invite);
  auto* action = new StartCallAction(this, call);
  // Gives up the reference that createCallInfo returned; the action was handed the call first. The
  // pointer returned to the caller is therefore borrowed, and m_call is not set by this method
  // itself.
  call->release();
  // Stored before the action starts, so that a startCall made while it is starting already finds
  // it and is refused.
  m_startCallAction = action;
  startAction(action);
  return call;
}

// Makes this the chat's current call and opens the chat for it. Null clears the current call
// without opening anything. No started or finished notice is sent from here.
void AChat::assignCall(ACallInfo* call) {
  if (m_call)
    LOG_INF("UCC::UI::AChat[%p] replace call %p to %p", P(this), P(m_call.get()), P(call));
  else
    LOG_INF("UCC::UI::AChat[%p] assign call %p", P(this), P(call));
  m_call = RefObj::Ptr(call);
  if (call)
    open(true);
}

void AChat::stopCall(uint32_t reason) {
  ACallInfo* call = currentCall();
  if (!call) {
    LOG_PNC("UCC::UI::AChat[%p]::stopCall call not found", P(this));
    return;
  }
  if (m_persona && m_persona->ready()) {
    if (m_handle || bind()) {
      // The call stays in m_call after this request. It is removed when the cancelled invite comes
      // back through onConfInvite, which also sends the finished notice.
      m_handle->withdrawConfInvite(call->callId(), callEndReasonToText(reason));
    } else {
      LOG_PNC("UCC::UI::AChat[%p] chat not opened", P(this));
      open(true);
    }
    return;
  }
  LOG_FLT("UCC::UI::AChat[%p] simulate stop call for not connected client", P(this));
  // With no ready persona there is no server answer to wait for, so the call is ended locally and
  // the finished notice goes out at once.
  dropCall();
}

void AChat::setCallState(uint32_t state) {
  ACallInfo* call = currentCall();
  if (!call) {
    LOG_PNC("UCC::UI::AChat cant setCallState - call not found");
    return;
  }
  LOG_INF("UCC::UI::AChat[%p] set call state to %i (prev: %i)", P(this), static_cast<int>(state),
          static_cast<int>(call->ownState));
  sendNotification(Notice::callState(call->callId(), state));
  if (m_persona && m_persona->ready()) {
    // A waiting sync action only sees the new state: its recheck on the
    // next loop turn sends what is still different.
    const bool created = m_syncCallAction == nullptr;
    // A new action is built while ownState still holds the previous state, and is started only
    // after the new state has been stored.
    if (created)
      m_syncCallAction = new SyncCallAction(this, call);
    call->ownState = state;
    if (created)
      startAction(m_syncCallAction);
    call->setUserCallState(*this);
    return;
  }
  // Without a ready persona the state is only kept locally. Joining keeps the call, while any
  // other state, such as a decline, ends it.
  call->ownState = state;
  if (state != CallJoined)
    dropCall();
}

void AChat::transferCall() {
  setCallState(CallJoined);
  // The call is looked up again because setCallState returns nothing: if the chat had no call, it
  // has only logged that, and no transfer is started.
  if (ACallInfo* call = currentCall())
    startAction(new TransferCallAction(this, call->callId()));
}

void AChat::setSessionAttribute(const std::string& text) {
  if (text == m_sessionAttribute)
    return;
  m_sessionAttribute = text;
  if (m_handle)
    m_handle->setSessionAttr(text);
}

void AChat::onMessageDeliveryStatus(const DeliveryStatus& status) { messages().onMessageDeliveryStatus(status); }

void AChat::onConfInvite(ConfInvite* invite) {
  // The linked id together with this chat's owner names the base chat, the one this call was
  // started from. A null id means there is none, and a base chat that is not found is logged and
  // then treated the same way.
  const UserChatID base(invite->linked, id().owner);
  LOG_INF("UCC::UI::AChat[%p] process conf invite %llu : %llu, base chat:%c:%llX:%llX", P(this),
          ull(invite->callId), ull(invite->value44), base.letter(), ull(base.high), ull(base.low));
  AChat* baseChat = nullptr;
  if (!base.isNull()) {
    AClient* root = client() ? client()->uiClient() : nullptr;
    baseChat = root ? root->findChat(base) : nullptr;
    if (!baseChat)
      LOG_WRN("UCC::UI base chat %c:%llX:%llX not found for conf invite", base.letter(), ull(base.high), ull(base.low));
  }
  if (ACallInfo* call = currentCall()) {
    // Read before takeInvite, which may give the call its message. It tells an update to a call
    // that already had one from the first invite that places it, and so chooses between the
    // updated and started notices.
    const bool known = call->hasCallMessage();
    if (call->takeInvite(invite)) {
      if (invite->cancelled) {
        // The call leaves m_call before the notice, so handlers already find the chat without a
        // call, while this local reference keeps the object alive for them. A call that had no
        // message yet ends without a finished notice.
        RefObj::Ptr ended = std::move(m_call);
        if (known) {
          LOG_INF("UCC::UI::AChat[%p] call %llu finished", P(this), ull(invite->callId));
          notifyCallFinished(call);
        }
        return;
      }
      if (known) {
        LOG_INF("UCC::UI::AChat[%p] call %llu updated", P(this), ull(invite->callId));
        notifyCallUpdated(call);
      } else {
        LOG_INF("UCC::UI::AChat[%p] call %llu started", P(this), ull(invite->callId));
        notifyCallStarted(call, baseChat);
      }
      call->setUserCallState(*this);
      return;
    }
    // A cancel for some other call must not end the current one. Only an invite that is not
    // cancelled may take its place.
    if (invite->cancelled) {
      LOG_WRN("UCC::UI::AChat ignore call cancel (%llu vs %llu)", ull(invite->callId), ull(call->callId()));
      return;
    }
    LOG_WRN("UCC::UI::AChat replace call %llu to %llu", ull(call->callId()), ull(invite->callId));
    m_call.reset();
  }
  if (invite->cancelled) {
    LOG_WRN("UCC::UI::AChat receive unknown cancel call %llu", ull(invite->callId));
    return;
  }
  m_call = RefObj::Ptr::adopt(createCallInfo(invite));
  ACallInfo* call = currentCall();
  // The message may already hold a state for this call, for example joined. It is read before the
  // base chat's state is applied below, so that setUserCallState sees a recorded CallJoined and
  // sends nothing over it.
  if (invite->value44 != 0) {
    MessageTS ts;
    ts.value = invite->value44;
    if (AMessage* m = messages().findMessage(ts)) {
      if (!m->userData.empty()) {
        LOG_DBG("UCC::UI Chat message %u.%u found for call", ts.high(), ts.low());
        call->setMUD(*this, m->userData);
      } else {
        LOG_DBG("UCC::UI Chat message %u.%u found for call but user data is empty", ts.high(), ts.low());
      }
    } else {
      LOG_WRN("UCC::UI Chat message %u.%u NOT found for call", ts.high(), ts.low());
    }
  }
  if (baseChat) {
    if (ACallInfo* baseCall = baseChat->currentCall()) {
      LOG_DBG("UCC::UI sync user call state with base chat %c:%llX:%llX", base.letter(), ull(base.high),
              ull(base.low));
      // The user may already have answered in the base chat, so its state is copied here. If that
      // state is still 0, setUserCallState sends nothing.
      call->ownState = baseCall->ownState;
      call->setUserCallState(*this);
    } else {
      LOG_DBG("UCC::UI base chat %c:%llX:%llX not have a call", base.letter(), ull(base.high), ull(base.low));
    }
  }
  LOG_INF("UCC::UI::AChat[%p] call %llu started", P(this), ull(invite->callId));
  notifyCallStarted(call, baseChat);
}

// Calls started, changed and ended reach the chat's own overrides, then the plugin.

void AChat::notifyCallStarted(ACallInfo* call, AChat* baseChat) {
  onCallStarted(call, baseChat);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallAdded(this, call);
}

void AChat::notifyCallUpdated(ACallInfo* call) {
  onCallUpdated(call);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallChanged(this, call);
}

void AChat::notifyCallFinished(ACallInfo* call) {
  onCallFinished(call);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallRemoved(this, call);
}

// The chat's own hook gets the code and text of the failure; the plugin gets only the call.
void AChat::notifyStartCallFailed(ACallInfo* call, uint32_t code, const std::string& text) {
  onStartCallFailed(code, text);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onStartCallFailed(this, call);
}

}  // namespace UCC::UI
