/*
 * Receives protocol callbacks and turns them into work for the UI layer, acting only while gate()
 * reports the client alive. Client-wide news is posted through postUI() and runs later against the
 * UI client. News tied to a channel goes to that channel's Resolver, either as a task handed over
 * by queue() or as a direct call on a user, chat or phone call object. Callback arguments are
 * references, so whatever runs later captures a copy or is carried inside the task. A new task
 * starts with one reference, which this code must pass on or release on every path.
 */
#include "ucc/ui/UCCListener.h"

#include <memory>

#include "common/Clock.h"
#include "common/Logger.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/Error.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/ChatTasks.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/RosterTasks.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;
using UCP::PKT::KVPacket;

// The one user data key handled here. It is checked both for incoming data and for the progress of
// a save, so the two handlers must agree on it.
constexpr uint32_t kFavoritesSet = 1;
// Progress of this kind is queued with enqueueTask(), so it gets through while the resolver is
// locked.
constexpr uint32_t kHistorySync = 3;
// Progress of this kind removes a chat and never becomes a tracker task.
constexpr uint32_t kHistoryDrop = 5;

// "%c:%llX:%llX" of a 16-byte chat id.
#define SHORT_CHAT_ARGS(high, low) (((high) >> 60) ? 'G' : 'P'), ull(high), ull(low)

// Hands the task (the caller's reference) to the resolver: enqueue queues
// it even while the resolver is locked.
void queue(Resolver* r, ResolvTask* task, bool enqueue) {
  // Callers pass the result of resolverForChannel() unchecked, so null is normal here. The task's
  // only reference then has to be released, or the task would leak.
  if (!r) {
    task->release();
    return;
  }
  // Callers ask for enqueueTask() for roster group info, history room events, loaded messages and
  // history sync progress. Other work uses addTask().
  if (enqueue)
    r->enqueueTask(task);
  else
    r->addTask(task);
}

// A protocol chat handle the caller owns, or null.
std::unique_ptr<BaseChat> protocolChat(NetClient& net, const UserChatID& id) {
  // There may be no protocol client at the moment, and the result is then an empty pointer.
  // Callers test it and skip the sync with the protocol's chat.
  ProtocolClient* protocol = net.protocolClient();
  return std::unique_ptr<BaseChat>(protocol ? protocol->getChat(id) : nullptr);
}

}  // namespace

UCCListener::UCCListener(NetClient* client) : m_client(client) {}

// Token 0 is the same one the handlers here pass to post(). Requests made for one particular UI
// client check that client's own token instead.
bool UCCListener::gate() const { return client()->isClientAlive(0); }

void UCCListener::postUI(std::function<void(AClient&)> fn) {
  // The lambda holds its own reference to the NetClient, so the object exists until the queued
  // call has run or been discarded, even if this listener is gone by then.
  RefObj::Ptr hold = m_client;
  // post() runs the call only while the client root is still attached.
  client()->post(0, [hold, fn = std::move(fn)] {
    // The UI client is fetched when the call runs, not when it is queued, because it may have been
    // detached in between. In that case fn is dropped silently.
    if (AClient* ui = hold.as<NetClient>()->uiClient())
      fn(*ui);
  });
}

// --- Request traffic -----------------------------------------------------------

void UCCListener::uccRequestStarted(uint32_t) {
  if (!gate())
    return;
  RefObj::Ptr hold = m_client;
  // Raises the request count on the UI side. uccRequestFinished() must post the matching false, or
  // the count would stay up.
  client()->post(0, [hold] { hold.as<NetClient>()->ui_onIO(true); });
}

void UCCListener::uccRequestFinished(uint32_t) {
  if (!gate())
    return;
  // Queued once more on the worker, so what the answer already queued there
  // reaches the chat loop before the count drops.
  RefObj::Ptr hold = m_client;
  client()->postIO([hold] {
    auto* net = hold.as<NetClient>();
    // Checked a second time because the client can go away while this call waits in the worker's
    // queue.
    if (!net->isClientAlive(0))
      return;
    net->post(0, [hold] { hold.as<NetClient>()->ui_onIO(false); });
  });
}

// --- Connection and client ---------------------------------------------------------

void UCCListener::uccServerTime(uint64_t serverTime) {
  if (!gate())
    return;
  // The 64-bit time is split into low word first, then high word: 0x0000000500000007 is passed as
  // 7 and 5. The local uptime is taken in the same call, so the server time is paired with the
  // moment it arrived. The uptime is cut to 32 bits and therefore wraps.
  client()->io_onServerTime(static_cast<uint32_t>(serverTime), static_cast<uint32_t>(serverTime >> 32),
                            static_cast<uint32_t>(Utils::getUptimeMs()));
}

void UCCListener::uccStateChanged(uint32_t state) {
  LOG_EVT("UCC::Listener::uccStateChanged(%u)", state);
  if (!gate())
    return;
  client()->io_onStateChanged(state);
}

void UCCListener::uccError(Error* error) {
  LOG_EVT("UCC::Listener::uccError(%i, %s)", static_cast<int>(error->code), error->message.c_str());
  if (!gate())
    return;
  // Handed on within the callback and not posted, so the raw pointer is not kept here for later
  // use.
  client()->io_onError(error);
}

void UCCListener::uccStorageInfo(const StorageInfo& info) {
  if (!gate())
    return;
  // The struct is captured by value since the caller's reference may no longer be valid when the
  // UI runs the call.
  postUI([info](AClient& ui) {
    LOG_DBG("UCC:: accept storage info [%s] from server", info.url.c_str());
    ui.setServerStorage(info);
  });
}

void UCCListener::uccOnPersonalInvite(const PersonalInviteInfo& invite) {
  LOG_EVT("UCC::Listener::uccOnPersonalInvite(%s)", invite.inviteText.c_str());
  if (!gate())
    return;
  postUI([invite](AClient& ui) { ui.onPersonalInvite(invite); });
}

void UCCListener::uccOnSelfInfo(uint64_t vip, bool ott) {
  LOG_EVT("UCC::Listener::uccOnSelfInfo(%llu, %i)", ull(vip), ott ? 1 : 0);
  if (!gate())
    return;
  postUI([vip, ott](AClient& ui) { ui.onMyViPChanged(vip, ott); });
}

void UCCListener::uccOnPhoneNumberLookupResponse(const PhoneNumberLookupResponse& response) {
  LOG_EVT("UCC::Listener::uccOnPhoneNumberLookupResponse(%s, %s, %s, %s, %llu)", response.number.c_str(),
          response.text72.c_str(), response.text73.c_str(), response.text74.c_str(), ull(response.uid));
  if (!gate())
    return;
  postUI([response](AClient& ui) { ui.phoneNumberResolved(response); });
}

void UCCListener::uccSubscriptionUpdate(uint64_t id, uint64_t version) {
  if (!gate())
    return;
  LOG_EVT("UCC::UI:: receive subscription %llu update to version %llu", ull(id), ull(version));
  postUI([id, version](AClient& ui) { ui.onSubscriptionUpdate(id, version); });
}

void UCCListener::uccOnCloseChat(uint32_t, uint64_t owner, uint64_t chatHigh, uint64_t chatLow) {
  LOG_EVT("UCC::Listener::uccOnCloseChat(%llu, %c:%llX:%llX)", ull(owner), SHORT_CHAT_ARGS(chatHigh, chatLow));
  if (!gate())
    return;
  // The constructor takes the owner last, while the callback delivers it ahead of the two id
  // halves.
  const UserChatID id(chatHigh, chatLow, owner);
  postUI([id](AClient& ui) {
    // The chat is looked up inside the posted call, so a chat closed while the call was waiting is
    // simply not found and only a warning is logged.
    if (AChat* chat = ui.findChat(id))
      chat->onCloseReceived();
    else
      LOG_WRN("UCC:: chat %c:%llX:%llX@%llu not found for close", INFO_CHAT_ARGS(id));
  });
}

// --- User data -------------------------------------------------------------------

void UCCListener::uccUserData(uint32_t type, uint64_t version, const uint8_t* data, uint32_t length) {
  if (!gate())
    return;
  if (type != kFavoritesSet) {
    LOG_WRN("UCC:: Ignore user data %u", type);
    return;
  }
  // Called directly and not posted, because data points into memory this listener neither owns nor
  // copies.
  client()->favorites().onFavorites(version, data, length);
}

void UCCListener::uccUserDataProgress(uint32_t cookie, const ProgressStatus& status) {
  if (!gate())
    return;
  // The protocol client puts the saved set's key into the report's value.
  const uint32_t key = static_cast<uint32_t>(status.value);
  if (key != kFavoritesSet) {
    LOG_PNC("UCC:: Skip user data progress for key %u", key);
    return;
  }
  // The cookie goes along so that favorites can match the report with the save it belongs to.
  client()->favorites().onSaveProgress(cookie, status);
}

// --- Session and persona channels --------------------------------------------------

void UCCListener::uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) {
  LOG_EVT("UCC::Listener::uccOnSubChannelReady(%u, %llu)", channel, ull(uid));
  if (!gate())
    return;
  // This lookup needs the uid together with the channel, unlike the other handlers, which find
  // their resolver by channel alone.
  if (Resolver* r = client()->resolverForSubChannel(uid, channel))
    r->onSubChannelReady(token);
}

void UCCListener::uccOnSessionReady(uint32_t channel, uint64_t owner) {
  LOG_EVT("UCC::Listener::uccOnSessionReady(%llu) for nc %p : %llu", ull(owner), static_cast<void*>(client()),
          ull(client()->myUID()));
  if (!gate())
    return;
  // The owner serves only the log line. The channel decides which resolver learns that its session
  // is ready.
  if (Resolver* r = client()->resolverForChannel(channel))
    r->onSessionReady();
}

// --- Users, roster and contacts ------------------------------------------------------

void UCCListener::uccUserInfo(uint32_t channel, RosterContactInfo*& contact, uint32_t extra) {
  if (!gate())
    return;
  NetClient* net = client();
  // A non-zero extra marks a roster entry. While the client is not yet connected and roster sync
  // is not switched off, an entry counts as a roster entry whatever extra says. With extra 0 and
  // kNoRosterSync clear, inRoster is thus true before the connection is up and false afterwards.
  bool inRoster = extra != 0;
  if (!(net->flags() & NetClient::kNoRosterSync) && !net->connected())
    inRoster = true;
  Resolver* r = net->resolverForChannel(channel);
  if (!r)
    return;
  // The roster can hold the persona itself, so its own entry is flagged for onRosterEntry() to
  // treat apart.
  const bool own = contact->uid == r->personaId();
  // The cast gives null both for a missing user and for one of another type, which the test below
  // covers.
  auto* user = dynamic_cast<ANetUserInfo*>(r->getUser(contact->uid));
  // onRosterEntry() returns whether the UI needs to hear of the entry. An entry that changes
  // nothing causes no UI traffic.
  if (user && user->onRosterEntry(*contact, own, inRoster))
    user->syncUI(*r);
}

void UCCListener::uccRosterGroupDrop(uint32_t channel, RosterContactInfo*& contact) {
  if (!gate())
    return;
  Resolver* r = client()->resolverForChannel(channel);
  if (!r)
    return;
  // A uid with all bits set stands for the whole group, so the group itself is dropped. Any other
  // uid means that one user leaves the group while the group stays.
  if (contact->uid == ~uint64_t{0}) {
    LOG_DBG("UCC::UI:: drop roster group %llu ...", ull(contact->groupId));
    r->dropGroup(contact->groupId);
    return;
  }
  // Uses findUser(), so a drop for a user the resolver does not hold ends here after the debug
  // line.
  auto* user = dynamic_cast<ANetUserInfo*>(r->findUser(contact->uid));
  LOG_DBG("UCC::UI:: try remove UserInfo[%p] %llu from group %llu ...", static_cast<void*>(user), ull(contact->uid),
          ull(contact->groupId));
  if (user && user->onRosterGroupDropped(contact->groupId))
    user->syncUI(*r);
}

void UCCListener::uccContactStatus(uint32_t channel, uint64_t uid, uint32_t location, ContactStatus*& status) {
  if (!gate())
    return;
  LOG_EVT("UCC::UI:: receive contact status %u for user %llu location %u", status->kind, ull(uid), location);
  Resolver* r = client()->resolverForChannel(channel);
  auto* user = r ? dynamic_cast<ANetUserInfo*>(r->findUser(uid)) : nullptr;
  // The order of these tests matters: setStatus() has to run even before the client is connected,
  // so the status is stored and only the UI sync is held back. With connected() tested first,
  // early statuses would be lost.
  if (user && user->setStatus(location, status) && client()->connected())
    user->syncUI(*r);
}

void UCCListener::uccContactOffline(uint32_t channel, uint64_t uid, uint32_t location) {
  if (!gate())
    return;
  LOG_EVT("UCC::UI:: receive contact offline for user %llu location %u", ull(uid), location);
  Resolver* r = client()->resolverForChannel(channel);
  auto* user = r ? dynamic_cast<ANetUserInfo*>(r->findUser(uid)) : nullptr;
  // Same order as in uccContactStatus(): the status at this location is removed whether or not the
  // client is connected, and only syncUI() waits for the connection.
  if (user && user->removeStatus(location) && client()->connected())
    user->syncUI(*r);
}

bool UCCListener::uccRosterGroupInfo(uint32_t channel, uint64_t groupId, Cursor& cursor) {
  // False leaves the cursor where it was. After true, the group's entries have been read from it,
  // so the caller can tell from the result whether the group was consumed.
  if (!gate() || groupId == 0)
    return false;
  // adopt() takes over the reference that new created, so info drops it when this function
  // returns. The card lives on only through a reference of the task's own.
  RefObj::Ptr info = RefObj::Ptr::adopt(new ContactInfo());
  auto* card = info.as<ContactInfo>();
  // The protocol client steps over the group's end marker itself.
  const uint64_t owner = readRosterGroup(cursor, *card);
  LOG_EVT("UCC::UI:: receive roster group info %llu, owner %llu", ull(groupId), ull(owner));
  queue(client()->resolverForChannel(channel), new GroupInfoTask(groupId, owner, card), true);
  return true;
}

void UCCListener::uccRosterUserInfo(uint32_t channel, uint64_t uid, Cursor& cursor) {
  if (!gate())
    return;
  LOG_EVT("UCC::UI:: receive user info for %llu", ull(uid));
  // The record is read before the resolver is looked up, so the cursor moves past it even when the
  // channel has no resolver.
  ResolveUserRecord record;
  readResolveUserRecord(cursor, record);
  NetClient* net = client();
  Resolver* r = net->resolverForChannel(channel);
  if (!r)
    return;
  auto* resolver = dynamic_cast<DefaultResolver*>(r);
  // Done only if the resolver holds the user and also accepts the data. A resolver of another
  // type, an unknown user or a refused update all fall through to the watched contact path below.
  if (resolver && resolver->findUser(uid) && resolver->applyUserData(uid, record, false, true))
    return;
  // A user the resolver does not hold: the persona's users list takes a
  // copy of its own for the contact it watches.
  RefObj::Ptr user = RefObj::Ptr::adopt(new UCPUserInfo(uid));
  user.as<UCPUserInfo>()->updateFromRecord(record, true);
  // The persona id is copied out now because the posted call does not hold the resolver and must
  // not use r later.
  const uint64_t persona = r->personaId();
  postUI([user, persona](AClient& ui) {
    // The persona may have been removed while the call was queued, so its presence is tested on
    // the UI side.
    if (!ui.findPersona(persona)) {
      LOG_PNC("UCC::UI persona %llu not found for users client %u", ull(persona), 0u);
      return;
    }
    ui.syncWatchedContact(persona, user.as<AUserInfo>());
  });
}

void UCCListener::uccContactInfo(uint32_t channel, const UCP::PKT::ContactCmd& packet) {
  if (!gate())
    return;
  LOG_EVT("UCC::UI:: receive conact info packet");
  // Zero token and no full sync, as this packet was pushed by the server. UCCSyncContactsRequest
  // builds the same task with the values of its own request.
  auto* task = new ContactInfoTask(0, 0, false);
  try {
    task->read(packet, packet.hasFlags(UCP::PKT::FlagFinal));
  } catch (...) {
    // Reading can throw on a bad packet. Nobody else has the task yet, so its reference is dropped
    // before the exception goes on to the caller.
    task->release();
    throw;
  }
  queue(client()->resolverForChannel(channel), task, false);
}

// --- Request progress -----------------------------------------------------------

namespace {

// Shared end of the progress callbacks below. The cookie ties the status to the request that was
// sent, and a report for a channel without a resolver is discarded by queue().
void trackerTo(NetClient& net, uint32_t channel, uint32_t cookie, const ProgressStatus& status, bool enqueue) {
  queue(net.resolverForChannel(channel), new RequestTrackerTask(cookie, status), enqueue);
}

}  // namespace

void UCCListener::loadChatProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::loadChatProgress(%u)", cookie);
  if (!gate())
    return;
  NetClient& net = *client();
  // A finished load first copies the protocol's chat state into the chat info, then reports
  // progress. Whoever waits for the cookie therefore finds the chat already up to date.
  if (status.state == ProgressStatus::Done) {
    if (std::unique_ptr<BaseChat> chat = protocolChat(net, status.objectId)) {
      Resolver* r = net.resolverForChannel(channel);
      AChatInfo* info = r ? r->getChat(status.objectId, 0, false) : nullptr;
      // The UI is told only if the sync reports a change. Whatever happens in this block, the
      // tracker task below is still queued.
      if (info && info->syncWithUCCChat(*chat, *r))
        info->syncUI(*r);
    }
  }
  trackerTo(net, channel, cookie, status, false);
}

void UCCListener::uccStartRoomProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccStartRoomProgress(%u)", cookie);
  // The room callbacks from here to the subject one differ only in their log line. The cookie and
  // status are all the tracker gets, so it cannot tell from them which callback was called.
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccRoomJoinProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccRoomJoinProgress()");
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccRoomKickProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccRoomKickProgress()");
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccRoomLeaveProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccRoomLeaveProgress()");
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccRoomSubjectProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccRoomSubjectProgress()");
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccChatMessageProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  // Splits the version into its two halves for the log. The tracker receives the whole status.
  const MessageTS ts(status.version);
  LOG_EVT("UCC::Listener::uccChatMessageProgress(%u, %u, %u.%u)", cookie, status.state, ts.high(), ts.low());
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccConfInvProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccConfInvProgress(%u)", cookie);
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccMessageUserDataProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccMessageUserDataProgress(%u)", cookie);
  if (gate())
    trackerTo(*client(), channel, cookie, status, false);
}

void UCCListener::uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t kind, const ProgressStatus& status) {
  LOG_EVT("UCC::Listener::uccHistoryProgress(%u, %u)", cookie, kind);
  if (!gate())
    return;
  NetClient& net = *client();
  // Removal bypasses the tracker. A chat that is loaded handles the confirmation itself, while for
  // one that is not, postDropChat() is called with just the id.
  if (kind == kHistoryDrop) {
    Resolver* r = net.resolverForChannel(channel);
    if (AChatInfo* info = r ? r->findChat(status.objectId) : nullptr)
      info->onRemoveConfirmed(&net);
    else
      AChatInfo::postDropChat(&net, status.objectId);
    return;
  }
  // Only history sync gets past a locked resolver. Other kinds take the ordinary addTask() route.
  trackerTo(net, channel, cookie, status, kind == kHistorySync);
}

void UCCListener::uccRecentChatsProgress(uint32_t channel, uint32_t cookie, const ProgressStatus& status,
                                         uint32_t) {
  if (!gate())
    return;
  LOG_EVT("UCC::Listener::uccRecentChatsProgress %u", cookie);
  onRecentChatsProgress(channel, cookie, status, *client());
}

// --- Rooms and guests -------------------------------------------------------------

void UCCListener::uccRoomUpdated(uint32_t channel, const RoomInfo& info) {
  LOG_EVT("UCC::Listener::uccRoomUpdated(%c:%llX:%llX@%llu, %u.%u, %s, %s)", INFO_CHAT_ARGS(info.chat),
          info.version.high(), info.version.low(), info.subject.c_str(), info.secondText.c_str());
  if (!gate())
    return;
  NetClient& net = *client();
  // Updates that come before the client is connected are skipped altogether, including the task at
  // the end.
  if (!net.connected()) {
    LOG_WRN("UCC:: Skip room update for not connected client");
    return;
  }
  // May be null, which is why it is tested again below. queue() copes with null on its own.
  Resolver* r = net.resolverForChannel(channel);
  if (info.chat.isGroup()) {
    // Group chats only. The loaded chat info is matched with the protocol's room before the update
    // task is queued, so the task works on synced data. A chat that is not loaded skips this step
    // but still gets its task.
    if (std::unique_ptr<BaseChat> room = protocolChat(net, info.chat)) {
      AChatInfo* known = r ? r->findChat(info.chat) : nullptr;
      if (known && known->syncWithUCCChat(*room, *r))
        known->syncUI(*r);
    }
  }
  queue(r, new RoomUpdateTask(info), false);
}

void UCCListener::uccRoomJoined(uint32_t channel, const RoomEvent& event) {
  LOG_EVT("UCC::Listener::uccRoomJoined(%u.%u, %c:%llX:%llX@%llu, %llu, %llu)", event.version.high(),
          event.version.low(), INFO_CHAT_ARGS(event.chat), ull(event.member), ull(event.actor));
  if (!gate())
    return;
  // Two separate flags are in play: historyMarker becomes an argument of the task, while history
  // picks the queueing route. An event with history set and a zero marker is enqueued past the
  // lock, yet the task gets false.
  queue(client()->resolverForChannel(channel), new JoinTask(event, event.historyMarker != 0), event.history);
}

void UCCListener::uccRoomKick(uint32_t channel, const RoomEvent& event) {
  LOG_EVT("UCC::Listener::uccRoomKick(%u.%u, %c:%llX:%llX@%llu, %llu by %llu)", event.version.high(),
          event.version.low(), INFO_CHAT_ARGS(event.chat), ull(event.member), ull(event.actor));
  if (!gate())
    return;
  // Being kicked is handled as leaving. The event still carries the actor, so the task can tell
  // who removed the member.
  queue(client()->resolverForChannel(channel), new LeaveTask(event, event.historyMarker != 0), event.history);
}

void UCCListener::uccChatGuestJoined(uint32_t channel, const GuestEvent& event) {
  LOG_EVT("UCC::Listener::uccChatGuestJoined(%llu, %s, %s) - %s", ull(event.guest.guestId),
          event.guest.firstText.c_str(), event.guest.secondText.c_str(), event.history ? "LOAD" : "LIVE");
  // Guest events replayed from history are ignored and only live ones reach the resolver, hence
  // the constant false for the queueing route.
  if (!gate() || event.history)
    return;
  queue(client()->resolverForChannel(channel), new GuestJoinTask(event), false);
}

void UCCListener::uccChatGuestLeave(uint32_t channel, const GuestEvent& event) {
  LOG_EVT("UCC::Listener::uccChatGuestLeave(%llu, %s, %s) %s", ull(event.guest.guestId),
          event.guest.firstText.c_str(), event.guest.secondText.c_str(), event.history ? "LOAD" : "LIVE");
  // Live events only, as for guests joining.
  if (!gate() || event.history)
    return;
  queue(client()->resolverForChannel(channel), new GuestLeaveTask(event), false);
}

// --- Messages and notifications ----------------------------------------------------

void UCCListener::uccNotification(uint32_t channel, ChatNotification*& notification) {
  // The fields are read for the log ahead of the gate, so the pointer must not be null even if the
  // client is already gone. The same holds for messages, message user data and conference invites.
  LOG_EVT("UCC::Listener::uccNotification from %llu to %c:%llX:%llX@%llu at %u.%u [%s]", ull(notification->sender),
          INFO_CHAT_ARGS(notification->chat), notification->stamp.high(), notification->stamp.low(),
          notification->text.c_str());
  if (!gate())
    return;
  queue(client()->resolverForChannel(channel), new NotificationTask(notification), false);
}

void UCCListener::uccChatMessage(uint32_t channel, ChatMessage*& message) {
  LOG_EVT("UCC::Listener::uccChatMessage(%u.%u : %u.%u, req: %u)", message->stamp.high(), message->stamp.low(),
          message->edited.high(), message->edited.low(), message->cookie);
  if (!gate())
    return;
  queue(client()->resolverForChannel(channel), new MessageTask(message), message->loaded);
}

void UCCListener::uccMessageUserData(uint32_t channel, MessageUserData*& data) {
  LOG_EVT("UCC::Listener::uccMessageUserData(%u.%u)", data->stamp.high(), data->stamp.low());
  if (!gate())
    return;
  queue(client()->resolverForChannel(channel), new MUDTask(data), false);
}

void UCCListener::uccConfInvite(uint32_t channel, ConfInvite*& invite) {
  LOG_EVT("UCC::Listener::uccConfInvite(%llu, %llu)", ull(invite->callId), ull(invite->sender));
  if (!gate())
    return;
  queue(client()->resolverForChannel(channel), new ConfInviteTask(invite), false);
}

// --- Read and delivery state, configuration ------------------------------------------

void UCCListener::uccMRS(uint32_t channel, const MRSRecord& record) {
  LOG_EVT("UCC::Listener::uccMRS(%c:%llX:%llX@%llu, %llu, %u.%u, %u.%u)", INFO_CHAT_ARGS(record.chat),
          ull(record.member), record.info.first.high(), record.info.first.low(), record.info.second.high(),
          record.info.second.low());
  if (!gate())
    return;
  Resolver* r = client()->resolverForChannel(channel);
  // Only loaded chats take read marks. findChat() is used so that a mark on its own does not bring
  // a chat into the resolver.
  AChatInfo* info = r ? r->findChat(record.chat) : nullptr;
  if (!info) {
    LOG_DBG("UCC::UI ignore MRS for not loaded chat %c:%llX:%llX@%llu", INFO_CHAT_ARGS(record.chat));
    return;
  }
  // Applied at once and not as a task. The chat is implied by info, so the notification carries
  // just the member and its marks.
  info->onMRS(MRSNotification{record.member, record.info}, *r);
}

void UCCListener::uccMDS(uint32_t channel, const MDSInfo& info) {
  LOG_EVT("UCC::Listener::uccMDS(%c:%llX:%llX@%llu, %u.%u, %u.%u)", INFO_CHAT_ARGS(info.chat), info.first.high(),
          info.first.low(), info.second.high(), info.second.low());
  if (!gate())
    return;
  Resolver* r = client()->resolverForChannel(channel);
  // The chat is looked up merely as a filter. The task gets the whole record and has to find the
  // chat itself when it runs.
  if (!r || !r->findChat(info.chat)) {
    LOG_DBG("UCC::UI ignore MDS for not loaded chat %c:%llX:%llX@%llu", INFO_CHAT_ARGS(info.chat));
    return;
  }
  // The resolver is known to exist here, so queue() and its null handling are not needed.
  r->addTask(new MDSTask(info));
}

void UCCListener::uccChatConfig(uint32_t channel, const UserChatID& chat, uint32_t bits) {
  LOG_EVT("UCC::Listener::uccChatConfig(%c:%llX:%llX@%llu, %08X)", INFO_CHAT_ARGS(chat), bits);
  if (!gate())
    return;
  Resolver* r = client()->resolverForChannel(channel);
  AChatInfo* info = r ? r->findChat(chat) : nullptr;
  if (!info) {
    LOG_DBG("UCC::UI ignore ChatConfig for not loaded chat %c:%llX:%llX@%llu", INFO_CHAT_ARGS(chat));
    return;
  }
  // The bits are passed on as received, without being merged with earlier flags here.
  info->setUserFlags(bits, r);
}

void UCCListener::uccChatInfo(uint32_t channel, const UserChatID& chat, uint32_t kind) {
  LOG_EVT("UCC::Listener::uccChatInfo(%c:%llX:%llX@%llu, %u)", INFO_CHAT_ARGS(chat), kind);
  if (!gate())
    return;
  NetClient& net = *client();
  Resolver* r = net.resolverForChannel(channel);
  switch (kind) {
    case 1:
      // For an anonymous client the chat is invalidated before the activation task is queued, so
      // the task never runs ahead of the invalidation. Without a resolver this step is skipped and
      // queue() releases the task.
      if (net.anonymous() && r) {
        if (AChatInfo* info = r->getChat(chat, 0, false))
          r->invalidateChat(*info);
      }
      queue(r, new ChatActivateTask(chat, 1), false);
      return;
    case 2: queue(r, new ChatActivateTask(chat, 0), false); return;
    case 3: queue(r, new TouchChatTask(chat), false); return;
    // Unknown kinds are logged and dropped without creating a task.
    default: LOG_PNC("UCC::UI unsupported chat info type %u", kind); return;
  }
}

// --- Recent calls and phone calls -----------------------------------------------------

void UCCListener::uccRecentCalls(uint32_t channel, const UCP::PKT::CallMessage& packet) {
  if (!gate())
    return;
  // A malformed record drops this packet only: the worker goes on.
  auto* task = new RecentCallsTask();
  try {
    // The uid behind the channel is passed in because the records are read from that user's point
    // of view.
    task->readLive(packet, client()->uidForChannel(channel));
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI drop call record: %s", e.what());
    // The task was never queued, so its reference is released here. Unlike uccContactInfo(), the
    // exception stops at this point.
    task->release();
    return;
  }
  queue(client()->resolverForChannel(channel), task, false);
}

void UCCListener::uccPhoneCall(uint32_t channel, const UCP::PKT::PhoneCall& packet) {
  if (!gate())
    return;
  // Phone call packets go straight to the resolver's call manager object and not through the task
  // queue, so they do not wait behind queued chat work.
  if (Resolver* r = client()->resolverForChannel(channel))
    r->pcm().onPhoneCall(packet);
}

}  // namespace UCC::UI
