/*
 * Stands between the chat model's client and the rest of the application. Model events come in
 * through the overridden methods and are handed by notify to the registered observers; attachment
 * events go to the loader before that, and some invite and call events also go to a separate set
 * of invite listeners. Factory methods supply the team chat's own persona, call manager and
 * conference list, whose types the list lookups count on. Work for the UI thread passes through a
 * dispatcher that a lock guards, because it can be exchanged or detached while others post.
 */
#include "teamchat/TeamClient.h"

#include <mutex>

#include "common/Logger.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/TeamPhoneCallManager.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/NetClient.h"

namespace Team {

namespace {
// A plain pointer without ownership or lock. The destructor clears it if it still points to the
// client being destroyed.
TeamClient* g_current = nullptr;  // UI thread

// The text is used as the format string with self as its one argument, so it must contain exactly
// one %p and no other conversion. The mask is tested first, which spares the formatting when the
// level is off or no logger is published.
void logMa1(const char* text, const void* self) {
  Log::Logger* logger = Log::published();
  if (logger && (logger->mask() & Log::MA1))
    Log::printf(Log::MA1, "client/src/teamchat/teamclient", 0, text, self);
}
}  // namespace

TeamClient::TeamClient() : UCC::UI::AClient(*TeamClientThread::instance(), UCC::UI::NetClient::kContacts) {
  logMa1("TeamClient[%p]::TeamClient()", this);
}

// The order matters. The current pointer goes first, so a listener that calls current() while
// being told doesn't get the dying client. The listeners are told next, while the members are
// still intact. The dispatcher is detached before close(), so whatever is posted through postToUI
// during closing is dropped rather than run later against a destroyed client.
TeamClient::~TeamClient() {
  if (g_current == this) g_current = nullptr;
  notify([this](TeamClientListener* l) { l->onClientDestroyed(this); });
  // A listener may remove itself while it is told.
  for (const std::set<InviteClientListener*> listeners = inviteListeners_; InviteClientListener* l : listeners)
    if (inviteListeners_.count(l)) l->onTeamClientGone();
  logMa1("TeamClient[%p]::~TeamClient()", this);
  setDispatcher(nullptr);
  close();
}

TeamClient* TeamClient::current() { return g_current; }
void TeamClient::setCurrent(TeamClient* client) { g_current = client; }

// The exclusive lock waits until each dispatch running under the shared lock has ended. After this
// returns, no call made through postToUI is still inside the former dispatcher, so its owner may
// destroy it as far as this client is concerned. Null detaches it; the client doesn't own it.
void TeamClient::setDispatcher(IThreadDispatcher* dispatcher) {
  std::unique_lock<std::shared_mutex> guard(dispatcherLock_);
  dispatcher_ = dispatcher;
}

// The shared lock lets several threads post at once and keeps the dispatcher in place during the
// call. A dispatcher must not run fn on the spot if fn may call setDispatcher: the same thread
// would then ask for the exclusive lock while holding the shared one. Without a dispatcher fn is
// dropped and the caller isn't told.
void TeamClient::postToUI(std::function<void()> fn) {
  std::shared_lock<std::shared_mutex> guard(dispatcherLock_);
  if (dispatcher_) dispatcher_->dispatch(std::move(fn));
}

// Null before there is a main persona, and also when its list is of another class, so callers have
// to test the result.
ChatList* TeamClient::mainChatList() const {
  UCC::UI::APersona* persona = mainPersona();
  return persona ? dynamic_cast<TeamChatList*>(persona->chatsList()) : nullptr;
}

// Conference chats live in a list of their own; other chats, and a null chat, get the main list.
// Either list may be null.
ChatList* TeamClient::chatListOf(TeamChat* chat) const {
  if (chat && chat->isConference()) return dynamic_cast<ConferenceChatList*>(confChatsList());
  return mainChatList();
}

UCC::UI::APersona* TeamClient::createPersona(uint64_t uid) {
  return new TeamPersona(net(), uid, listener(), this);
}

UCC::UI::APhoneCallManager* TeamClient::createPhoneCallManager() { return new TeamPhoneCallManager(net()); }

// chatListOf casts the conference list back to ConferenceChatList. If another class were made here
// the cast would give null, and onMessageReceived and onHistoryLoaded would no longer place
// conference chats.
UCC::UI::AConfChatsList* TeamClient::createConfChatsList(UCC::UI::NetClient* client) {
  return new ConferenceChatList(client, listener(), this);
}

// --- Attachments: the loader first, then the observers ---------------------

void TeamClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t bytes) {
  // The loader is called before the observers, so an observer that looks at the loader from its
  // handler finds it already told of this event. The other attachment events keep the same order.
  if (loader_) static_cast<IAttachmentUploader*>(loader_)->onUploadProgress(uploader, bytes);
  notify([=](TeamClientListener* l) { static_cast<IAttachmentUploader*>(l)->onUploadProgress(uploader, bytes); });
}

void TeamClient::onUploadFailed(UCC::UI::AttachmentUploader* uploader, uint32_t status, int32_t code,
                                const std::string& text) {
  if (loader_) static_cast<IAttachmentUploader*>(loader_)->onUploadFailed(uploader, status, code, text);
  // The text is copied into the function object, but the uploader is captured as a plain pointer:
  // nothing here keeps it alive, so it has to outlast the notification.
  notify([=](TeamClientListener* l) {
    static_cast<IAttachmentUploader*>(l)->onUploadFailed(uploader, status, code, text);
  });
}

void TeamClient::onUploadFinished(UCC::UI::AttachmentUploader* uploader) {
  if (loader_) static_cast<IAttachmentUploader*>(loader_)->onUploadFinished(uploader);
  notify([=](TeamClientListener* l) { static_cast<IAttachmentUploader*>(l)->onUploadFinished(uploader); });
}

// The cast picks the interface whose method is called, so the lookup of the name stays within that
// one base, whatever the listener's other bases declare.
void TeamClient::onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t bytes) {
  if (loader_) static_cast<IAttachmentDownloader*>(loader_)->onDownloadProgress(downloader, bytes);
  notify([=](TeamClientListener* l) {
    static_cast<IAttachmentDownloader*>(l)->onDownloadProgress(downloader, bytes);
  });
}

void TeamClient::onDownloadFailed(UCC::UI::AttachmentDownloader* downloader, uint32_t status, int32_t code,
                                  const std::string& text) {
  if (loader_) static_cast<IAttachmentDownloader*>(loader_)->onDownloadFailed(downloader, status, code, text);
  notify([=](TeamClientListener* l) {
    static_cast<IAttachmentDownloader*>(l)->onDownloadFailed(downloader, status, code, text);
  });
}

void TeamClient::onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) {
  if (loader_) static_cast<IAttachmentDownloader*>(loader_)->onDownloadFinished(downloader);
  notify([=](TeamClientListener* l) { static_cast<IAttachmentDownloader*>(l)->onDownloadFinished(downloader); });
}

// --- The model's client events ---------------------------------------------

void TeamClient::onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) {
  notify([=](TeamClientListener* l) { static_cast<ITeamClientNotifications*>(l)->onPersonalInviteAdded(invite); });
}

// The cast does more than change the sign: it selects the int32_t overload, which does the work.
// Passing status as it is would pick this same method again and recurse without end.
void TeamClient::onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) {
  onPersonalInviteRemoved(invite, static_cast<int32_t>(status));
}

// The model counts states unsigned while the observers' interface takes a signed value. The
// forwarder called here is one of those made by the macro.
void TeamClient::onStateChanged(uint32_t state) { onConnectionStateChanged(static_cast<int32_t>(state)); }

void TeamClient::onError(UCC::Error* error) {
  notify([=](TeamClientListener* l) { static_cast<ITeamClientNotifications*>(l)->onError(error); });
}

// --- Forwarders ------------------------------------------------------------
// Each binds the operation and its arguments (texts copied once) and calls
// it on every observer.

#define TEAM_FORWARD(Iface, name, params, args)                          \
  void TeamClient::name params {                                         \
    notify([=](TeamClientListener* l) { static_cast<Iface*>(l)->name args; }); \
  }

// The parameter and argument lists are given in parentheses so that their commas don't split them
// into further macro arguments. An operation belongs in this form when it is passed on unchanged;
// those with an added step are written out between the lines. Pointers are captured as they are,
// so their objects must live until the observers have been called.
TEAM_FORWARD(ITeamClientNotifications, onConnectionStateChanged, (int32_t state), (state))
TEAM_FORWARD(ITeamClientNotifications, onUserAdded, (UCC::UI::AUser * user), (user))
TEAM_FORWARD(ITeamClientNotifications, onUserChanged, (UCC::UI::AUser * user), (user))
TEAM_FORWARD(ITeamClientNotifications, reserved6, (void* value), (value))
TEAM_FORWARD(ITeamClientNotifications, onFavoritesChanged, (), ())
TEAM_FORWARD(ITeamClientNotifications, onChatPlaced, (TeamChat * chat, int32_t previous), (chat, previous))
TEAM_FORWARD(ITeamClientNotifications, onMoreChatsAvailable, (uint32_t count), (count))
TEAM_FORWARD(ITeamClientNotifications, onChatsLoadFailed, (int32_t code, const std::string& text), (code, text))
TEAM_FORWARD(ITeamClientNotifications, reserved12, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamClientNotifications, reserved13, (int32_t first, int32_t second), (first, second))
TEAM_FORWARD(ITeamClientNotifications, onUnreadCountChanged, (int32_t count), (count))
TEAM_FORWARD(ITeamClientNotifications, onChatsChanged, (), ())
void TeamClient::onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t reason) {
  notify([=](TeamClientListener* l) {
    static_cast<ITeamClientNotifications*>(l)->onPersonalInviteRemoved(invite, reason);
  });
  // The observers have been told even of a null invite, but the invite listeners need the peer's
  // id and are left out then. The invite is read after the observers ran, so it must still exist
  // at that point.
  if (!invite) return;
  const uint64_t user = invite->peer();
  // Loops over a copy and checks the live set before each call. If A's handler removes B, B is
  // still in the copy but no longer in the set and is skipped, so B may be destroyed right after
  // removing itself. A listener added during the loop first hears the next event.
  for (const std::set<InviteClientListener*> listeners = inviteListeners_; InviteClientListener* l : listeners)
    if (inviteListeners_.count(l)) l->onTeamClientPersonalInviteRemoved(user, reason);
}

TEAM_FORWARD(ITeamChatNotifications, onChatAdded, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onMemberRemoved, (TeamChat * chat, UCC::UI::AMember* member), (chat, member))
TEAM_FORWARD(ITeamChatNotifications, onMemberAdded, (TeamChat * chat, UCC::UI::AMember* member), (chat, member))
TEAM_FORWARD(ITeamChatNotifications, onGuestAdded, (TeamChat * chat, UCC::UI::AGuest* guest), (chat, guest))
TEAM_FORWARD(ITeamChatNotifications, onGuestChanged, (TeamChat * chat, UCC::UI::AGuest* guest), (chat, guest))
TEAM_FORWARD(ITeamChatNotifications, onGuestRemoved, (TeamChat * chat, UCC::UI::AGuest* guest), (chat, guest))
TEAM_FORWARD(ITeamChatNotifications, onTitleChanged, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onFavoriteChanged, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onCallFailed,
             (TeamChat * chat, UCC::UI::ACallInfo* call, int32_t code, const std::string& text),
             (chat, call, code, text))
TEAM_FORWARD(ITeamChatNotifications, onCallBusy, (TeamChat * chat, UCC::UI::ACallInfo* call), (chat, call))
TEAM_FORWARD(ITeamChatNotifications, onCallStarted, (TeamChat * chat, UCC::UI::ACallInfo* call, TeamChat* baseChat),
             (chat, call, baseChat))
TEAM_FORWARD(ITeamChatNotifications, onCallRestart, (TeamChat * chat, UCC::UI::ACallInfo* call), (chat, call))
TEAM_FORWARD(ITeamChatNotifications, onCallStateChanged, (TeamChat * chat, UCC::UI::ACallInfo* call), (chat, call))
TEAM_FORWARD(ITeamChatNotifications, onCallEnded, (TeamChat * chat, UCC::UI::ACallInfo* call), (chat, call))
TEAM_FORWARD(ITeamChatNotifications, onCallAllDeclined, (TeamChat * chat, UCC::UI::ACallInfo* call), (chat, call))
void TeamClient::onParticipantCallState(TeamChat* chat, uint64_t userId, int32_t state) {
  notify([=](TeamClientListener* l) {
    static_cast<ITeamChatNotifications*>(l)->onParticipantCallState(chat, userId, state);
  });
  // The invite listeners get the chat's id as text instead of the pointer; a null chat becomes an
  // empty text. It is built once, ahead of the loop.
  const std::string chatId = chat ? chatIdToString(chat->id()) : std::string();
  // No state is filtered out here, whatever the name of the called method suggests: each state
  // reaches the listeners, which have to look at the value themselves.
  for (const std::set<InviteClientListener*> listeners = inviteListeners_; InviteClientListener* l : listeners)
    if (inviteListeners_.count(l)) l->onTeamChatUserRejected(chatId, userId, state);
}
TEAM_FORWARD(ITeamChatNotifications, onTyping, (TeamChat * chat, UCC::UI::AMember* member), (chat, member))
TEAM_FORWARD(ITeamChatNotifications, onSearchResult, (TeamChat * chat, UCC::UI::AMessage* result, SearchKind kind),
             (chat, result, kind))
TEAM_FORWARD(ITeamChatNotifications, onSearchChanged, (TeamChat * chat, uint32_t total, SearchKind kind),
             (chat, total, kind))
TEAM_FORWARD(ITeamChatNotifications, onSearchFailed,
             (TeamChat * chat, int32_t code, const std::string& text, SearchKind kind), (chat, code, text, kind))
TEAM_FORWARD(ITeamChatNotifications, onSearchResults,
             (TeamChat * chat, uint32_t index, uint64_t timestamp, int32_t count, SearchKind kind),
             (chat, index, timestamp, count, kind))
TEAM_FORWARD(ITeamChatNotifications, onMemberChanged, (TeamChat * chat, UCC::UI::AMember* member), (chat, member))
TEAM_FORWARD(ITeamChatNotifications, onMemberReadChanged, (TeamChat * chat, UCC::UI::AMember* member),
             (chat, member))
TEAM_FORWARD(ITeamChatNotifications, onChatUpdated, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onMutedChanged, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onChatRemoved, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onActiveChanged, (TeamChat * chat), (chat))
TEAM_FORWARD(ITeamChatNotifications, onDraftChanged, (TeamChat * chat), (chat))

TEAM_FORWARD(TeamChatMessageListener, onMessageSent,
             (TeamChat * chat, UCC::UI::AMessage* message, uint32_t oldLow, uint32_t oldHigh),
             (chat, message, oldLow, oldHigh))
TEAM_FORWARD(TeamChatMessageListener, onMessageChanged, (TeamChat * chat, UCC::UI::AMessage* message),
             (chat, message))
TEAM_FORWARD(TeamChatMessageListener, onHistoryFailed, (TeamChat * chat, int32_t code, const std::string& text),
             (chat, code, text))
TEAM_FORWARD(TeamChatMessageListener, reserved6, (TeamChat * chat, void* first, void* second), (chat, first, second))
TEAM_FORWARD(TeamChatMessageListener, reserved7, (TeamChat * chat, void* first, void* second, void* third),
             (chat, first, second, third))

#undef TEAM_FORWARD

void TeamClient::onMessageReceived(TeamChat* chat, UCC::UI::AMessage* message, bool history) {
  // A text message in an SMS chat ends here while the main list leaves SMS out: no chat is placed
  // and no observer hears of it. When there is no main list yet, the message is passed on.
  ChatList* main = mainChatList();
  if (chat && chat->isSms() && main && !main->isSmsIncluded()) return;
  // A chat not marked visible is placed in its list by a message of kind 3 or 4; other kinds leave
  // it where it is. With kVisible set, the kind isn't looked at and the message goes straight to
  // the observers. Placing comes first so that the observers' handlers run after the list was
  // asked to take the chat.
  if (chat && message && !(chat->flags & UCC::UI::AChat::kVisible) && (message->kind == 3 || message->kind == 4))
    if (ChatList* list = chatListOf(chat)) list->place(chat, true);
  notify([=](TeamClientListener* l) {
    static_cast<TeamChatMessageListener*>(l)->onMessageReceived(chat, message, history);
  });
}

void TeamClient::onHistoryLoaded(TeamChat* chat, int32_t count, bool flag, bool firstLoad) {
  // Unlike a received message, loaded history places the chat without regard to its visible flag
  // or the kinds of its messages, again ahead of the observers.
  if (ChatList* list = chatListOf(chat)) list->place(chat, true);
  notify([=](TeamClientListener* l) {
    static_cast<TeamChatMessageListener*>(l)->onHistoryLoaded(chat, count, flag, firstLoad);
  });
}

// --- What the meeting's dial-outs use ----------------------------------------

void TeamClient::addListener(InviteClientListener* listener) {
  // Null is ignored, and adding the same listener twice has no further effect, since this is a
  // set. The client keeps a plain pointer, so a listener must remove itself before it is
  // destroyed, unless onTeamClientGone has already told it that the client is going.
  if (listener) inviteListeners_.insert(listener);
}

// Removing a listener that isn't registered does nothing. It may be called from within a
// listener's handler, because the loops run over copies.
void TeamClient::removeListener(InviteClientListener* listener) { inviteListeners_.erase(listener); }

// Each missing step, be it the persona, its users list or the user, gives an empty optional. The
// caller gets an InviteUser instead of the model's own object and so needn't care how long that
// one lives.
std::optional<InviteUser> TeamClient::findUser(uint64_t userId) {
  UCC::UI::APersona* persona = mainPersona();
  UCC::UI::AUsersList* users = persona ? persona->usersList() : nullptr;
  UCC::UI::AUser* user = users ? users->findUser(userId, UCC::UI::AUsersList::kRegular) : nullptr;
  if (!user) return std::nullopt;
  return InviteUser{user->uid(), user->displayName(), user->info().email};
}

// An empty text means that no invite was made; otherwise the result is the invite's uuid, which
// cancelPersonalInvite takes to find it again.
std::string TeamClient::sendPersonalInvite(uint64_t userId, const std::string& data, int32_t lifetimeSeconds) {
  UCC::UI::APersona* persona = mainPersona();
  UCC::UI::AUsersList* users = persona ? persona->usersList() : nullptr;
  UCC::UI::AUser* user = users ? users->findUser(userId, UCC::UI::AUsersList::kRegular) : nullptr;
  // The lifetime must be positive because it is cast to unsigned next: -1 would turn into
  // 4294967295 seconds.
  if (!user || lifetimeSeconds <= 0) return std::string();
  // The smart pointer holds a reference until the uuid has been read; after that this method keeps
  // none.
  RefObj::Ptr invite = user->invite(data, static_cast<uint32_t>(lifetimeSeconds));
  auto* made = invite.as<UCC::UI::APersonalInvite>();
  return made ? made->uuid() : std::string();
}

// True says that the invite was found and cancel() was called, not that the cancelling has
// succeeded. An unknown id gives false and changes nothing.
bool TeamClient::cancelPersonalInvite(const std::string& inviteId) {
  UCC::UI::APersonalInvite* invite = findPersonalInvite(inviteId);
  if (!invite) return false;
  invite->cancel();
  return true;
}

}  // namespace Team
