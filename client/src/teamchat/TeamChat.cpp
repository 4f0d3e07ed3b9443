/*
 * Turns the chat model's hooks into events on the client's listener and keeps the state the
 * screens read back: names, seen-by lists, call states, draft and searches. Hooks such as
 * onTitleChanged and onMemberMRS bring that state up to date before they raise the event, so a
 * listener that reads the chat sees the new values. A start-call failure runs through onCallBusy,
 * which either fails the call or waits for it with the single-shot timer; onCallStarted or the
 * expiry ends the wait. Each search kind has its own slot, and the current one decides which
 * messages count as shown, which in turn sets where the seen-by walk begins. All of it is plain
 * unlocked state, so calls must stay on the UI thread.
 */
#include "teamchat/TeamChat.h"

#include <utility>

#include <algorithm>
#include <locale>

#include "common/Logger.h"
#include "common/UTF8.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UITimer.h"

namespace Team {

namespace {
// These implicit upcasts pick the listener's interface without a run-time cast; a null listener
// stays null, so callers test it first.
ITeamChatNotifications* chatNotifications(TeamClientListener* listener) { return listener; }
TeamChatMessageListener* messageListener(TeamClientListener* listener) { return listener; }

// Lower-cased through the current locale, byte by byte.
std::string localeLower(const std::string& text) {
  // A default-constructed locale copies the global one; taking it once keeps the whole string
  // under the same rules.
  const std::locale locale;
  std::string out = text;
  for (char& c : out) c = std::tolower(c, locale);
  return out;
}

// A joined or left entry: a service line about its author.
bool isAboutUser(const UCC::UI::AMessage* m) { return m->kind == 1 || m->kind == 2; }
}  // namespace

// --- Timer -----------------------------------------------------------------

class TeamChat::Timer : public UCC::UI::UITimer {
 public:
  Timer(TeamChat* chat, UCC::UI::NetClient* client);
  bool onTimer() override;
  // The chat is going: expiries from now on do nothing.
  void detach() { chat_ = nullptr; }

 protected:
  ~Timer() override = default;

 private:
  TeamChat* chat_;
};

// The length of the wait is not set here but at each start(), in onCallBusy.
TeamChat::Timer::Timer(TeamChat* chat, UCC::UI::NetClient* client) : UCC::UI::UITimer(client, 0), chat_(chat) {
  m_once = true;
}

bool TeamChat::Timer::onTimer() {
  // An expiry counts only while the chat still holds this very timer; after detach() the pointer
  // is null and nothing of the chat is touched.
  if (chat_ && chat_->timer_ == this) chat_->onRestartTimer();
  return false;
}

// --- Chat ------------------------------------------------------------------

TeamChat::TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona,
                   TeamClient* client)
    : UCC::UI::AChat(info, persona),
      listener_(listener),
      client_(client),
      ownUid_(persona ? persona->uid() : 0) {
  // A chat without a network client (none in its persona yet) makes its
  // timer when it first needs one.
  if (AChat::client()) timer_ = new Timer(this, AChat::client());
}

// Searches stop first, while the listener can still be told of their empty results. The timer is
// reference-counted and may outlive the chat, so it is detached before it is stopped and released;
// otherwise an expiry already under way could reach a destroyed chat.
TeamChat::~TeamChat() {
  for (SearchKind kind = kSearchAny; kind < kSearchKinds; ++kind) stopSearch(kind, true);
  if (timer_) {
    timer_->detach();
    timer_->stop();
    std::exchange(timer_, nullptr)->release();
  }
}

bool TeamChat::isSms() const { return info().type == 1 && peerType() == 1; }

bool TeamChat::isConference() const { return info().type == 4; }

// Both stamps have server seconds in the high half, so they compare directly. Without a draft,
// draftTime() is zero and the last activity wins.
UCC::MessageTS TeamChat::activity() const {
  const UCC::MessageTS la(info().la);
  const UCC::MessageTS drafted = draftTime();
  return drafted > la ? drafted : la;
}

namespace {
// One counter for all chats. It moves even when the new name equals the old one, so a changed
// value means that some name may differ, not that one does.
uint64_t g_nameVersion = 0;  // UI thread
}

uint64_t TeamChat::nameVersion() { return g_nameVersion; }

// The order matters: the plain title is derived from the name pair, and the lower-cased title from
// the plain one. Setting name_ elsewhere would leave the three strings stale.
void TeamChat::updateName() {
  ++g_nameVersion;
  name_ = chatName(*this);
  // Found and sorted by what the title reads, without the names' isolates.
  plainMain_ = name_.namesIsolated ? Utils::neutralizeText(name_.main) : name_.main;
  lowerMain_ = lowerCase(plainMain_);
  lowerAdditional_ = lowerCase(name_.additional);
}

// A conference is held by the client's conference list, any other chat by its persona's list. The
// result is null when the client or persona is absent, so callers test it.
UCC::UI::BaseChatsList* TeamChat::ownerList() const {
  if (isConference()) return client_ ? client_->confChatsList() : nullptr;
  return persona() ? persona()->chatsList() : nullptr;
}

// Also null when the owning list is of another kind than ChatList, in which case the callers skip
// the update of the unread count.
ChatList* TeamChat::unreadList() const {
  if (auto* list = ownerList()) return dynamic_cast<ChatList*>(list);
  return nullptr;
}

// Unlike ownerList(), this takes the persona's list for a conference too.
TeamChatList* TeamChat::chatsList() const {
  return persona() ? dynamic_cast<TeamChatList*>(persona()->chatsList()) : nullptr;
}

UCC::UI::AMessage* TeamChat::firstShownMessage() {
  // With no current search the kind is -1, for which searchOf() gives null, and the history
  // answers. It also answers while the current search has no result to show.
  if (TeamChatSearchRequest* search = searchOf(currentSearch_))
    if (TeamChatSearchResult* window = search->currentResult()) return window->messages().oldest();
  return messages().oldest();
}

UCC::UI::AMessage* TeamChat::lastShownMessage() {
  if (TeamChatSearchRequest* search = searchOf(currentSearch_))
    if (TeamChatSearchResult* window = search->currentResult()) return window->messages().newest();
  return messages().newest();
}

// --- Searches ----------------------------------------------------------------

TeamChatSearchRequest* TeamChat::searchOf(SearchKind kind) const {
  // The range check is what allows -1, the value for no current search, to be passed in; without
  // it the array would be indexed out of bounds.
  if (kind < kSearchAny || kind >= kSearchKinds) return nullptr;
  return searches_[static_cast<size_t>(kind)].as<TeamChatSearchRequest>();
}

void TeamChat::search(const std::string& query, uint32_t count, SearchKind kind, const std::string& filter,
                      bool listWithoutQuery) {
  if (kind < kSearchAny || kind >= kSearchKinds) return;
  // Only an empty query reports the old search's end. When another query replaces it, the listener
  // is spared an empty result between the two searches.
  stopSearch(kind, query.empty());
  // With an empty query and listWithoutQuery false, the listener gets a total of 0 and no request
  // is made. With listWithoutQuery true, a request starts with the empty text and the filter.
  if (query.empty() && !listWithoutQuery) {
    if (listener_) chatNotifications(listener_)->onSearchChanged(this, 0, kind);
    return;
  }
  auto* request = new TeamChatSearchRequest(listener_, this);
  // The slot takes over the reference that came with new, and does so before start(), so
  // searchOf() already finds the request while it starts.
  searches_[static_cast<size_t>(kind)] = RefObj::Ptr::adopt(request);
  request->start(query, kind, count, filter);
}

void TeamChat::stopSearch(SearchKind kind, bool notify) {
  TeamChatSearchRequest* request = searchOf(kind);
  if (!request) return;
  // The local reference keeps the request alive until the end of the function, as the slot may
  // have held the last one. The slot is emptied before the listener is called, so a listener
  // asking for this kind during the event finds no search.
  RefObj::Ptr held = std::move(searches_[static_cast<size_t>(kind)]);
  searches_[static_cast<size_t>(kind)] = RefObj::Ptr();
  UCC::UI::NetClient* net = request->client();
  if (notify && net && net->uiClient() && listener_)
    chatNotifications(listener_)->onSearchResults(this, 0, 0, 0, kind);
  request->close();
  // Back to no current search, so the first and last shown messages come from the history again.
  if (currentSearch_ == kind) currentSearch_ = -1;
}

void TeamChat::selectResult(SearchKind kind, uint64_t timestamp) {
  TeamChatSearchRequest* request = searchOf(kind);
  if (!request) return;
  // Set before the request shows anything, so that the shown messages are already taken from this
  // search. A kind without a search returns above and leaves the current one as it was.
  currentSearch_ = kind;
  if (timestamp == 0) {
    request->showCurrent();
    return;
  }
  request->select(timestamp);
}

// The history wins over the searches, and a lower kind over a higher one. The result can therefore
// be a search's own copy, not the history's message.
UCC::UI::AMessage* TeamChat::findMessage(uint64_t timestamp) {
  if (UCC::UI::AMessage* m = messages().findMessage(UCC::MessageTS(timestamp))) return m;
  for (SearchKind kind = kSearchAny; kind < kSearchKinds; ++kind) {
    TeamChatSearchRequest* request = searchOf(kind);
    const int32_t index = request ? request->indexOf(timestamp) : -1;
    if (index >= 0) return request->found(static_cast<size_t>(index));
  }
  return nullptr;
}

UCC::UI::AMessage* TeamChat::createMessage(const UCC::UI::MessageInfo& info) { return TeamChatMessage::fromInfo(info); }

// --- Calls -----------------------------------------------------------------

int32_t TeamChat::callStateOf(const std::string& text) {
  // The match is exact, so "declined" or an empty text gives kCallUnknown. callStateText() is the
  // inverse: its "UNKNOWN" falls through here to kCallUnknown again.
  if (text == "DECLINED") return kCallDeclined;
  if (text == "JOINED") return kCallJoined;
  if (text == "LEAVE") return kCallLeave;
  if (text == "MISSING") return kCallMissing;
  return kCallUnknown;
}

const char* TeamChat::callStateText(int32_t state) {
  switch (state) {
    case kCallDeclined: return "DECLINED";
    case kCallJoined: return "JOINED";
    case kCallLeave: return "LEAVE";
    case kCallMissing: return "MISSING";
    default: return "UNKNOWN";
  }
}

bool TeamChat::restartCall() {
  // The cast gives null both for no current call and for a call of another type, and either way
  // the answer is false. busy_ is left alone; the callers look after it.
  auto* call = dynamic_cast<UCC::UI::TCCCallInfo*>(currentCall());
  const bool ok = call && !call->onlineId.empty() && !call->accessCode.empty() && !call->pin.empty();
  QRV_LOG(::Log::MA1, "TeamChat::restartCall result = %d", ok ? 1 : 0);
  if (ok) onCallRestart(call);
  return ok;
}

void TeamChat::onCallRestart(UCC::UI::ACallInfo* call) {
  QRV_LOG(::Log::MA1, "TeamChat::onCallRestart");
  if (listener_) chatNotifications(listener_)->onCallRestart(this, call);
}

void TeamChat::onCallFailed(UCC::UI::ACallInfo* call, int32_t code, const std::string& text) {
  QRV_LOG(::Log::MA1, "TeamChat::onCallFailed code = %d message = %s", code, text.c_str());
  // The states belong to one call. They are cleared here and in onCallFinished so that the next
  // call does not count old declines.
  callStates_.clear();
  if (listener_) chatNotifications(listener_)->onCallFailed(this, call, code, text);
}

// For the busy code the listener hears onCallBusy first. If the current call already has its
// credentials, it is restarted at once and busy_ stays false; otherwise busy_ is set and the timer
// gives the call kRestartWaitMs (10000 ms) to start.
void TeamChat::onCallBusy(UCC::UI::ACallInfo* call, uint32_t code, const std::string& text) {
  if (code != kBusyCode) {
    onCallFailed(call, static_cast<int32_t>(code), text);
    return;
  }
  QRV_LOG(::Log::MA1, "TeamChat::onCallBusy");
  if (listener_) chatNotifications(listener_)->onCallBusy(this, call);
  if (restartCall()) return;
  busy_ = true;
  // Covers a chat constructed before its persona had a network client.
  if (!timer_ && AChat::client()) timer_ = new Timer(this, AChat::client());
  if (timer_) timer_->start(kRestartWaitMs);
}

void TeamChat::onRestartTimer() {
  QRV_LOG(::Log::MA1, "TeamChat::onTimer BUSY");
  // The credentials may have come in during the wait, so a restart is tried once more before the
  // failure is reported, with the busy code and an empty text. busy_ is cleared last, so isBusy()
  // is still true inside these events.
  if (!restartCall()) onCallFailed(currentCall(), static_cast<int32_t>(kBusyCode), std::string());
  busy_ = false;
}

// The current call goes along with the failure, and onCallBusy sorts the codes, so a failure other
// than busy also passes through it.
void TeamChat::onStartCallFailed(uint32_t code, const std::string& text) { onCallBusy(currentCall(), code, text); }

void TeamChat::onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* baseChat) {
  if (!listener_) return;
  // A call that starts during the busy wait is reported as a restart instead of a new call. The
  // timer is stopped so that its expiry does not restart or fail a call that is already running.
  if (busy_) {
    busy_ = false;
    if (timer_) timer_->stop();
    onCallRestart(call);
    return;
  }
  // The base chat is passed as null when there is none or when it is not a TeamChat.
  chatNotifications(listener_)->onCallStarted(this, call, dynamic_cast<TeamChat*>(baseChat));
}

void TeamChat::onCallUpdated(UCC::UI::ACallInfo* call) {
  if (listener_) chatNotifications(listener_)->onCallStateChanged(this, call);
}

void TeamChat::onCallFinished(UCC::UI::ACallInfo* call) {
  callStates_.clear();
  if (listener_) chatNotifications(listener_)->onCallEnded(this, call);
}

void TeamChat::onMemberCallState(uint64_t uid, uint32_t state) {
  const auto value = static_cast<int32_t>(state);
  // One entry per user, overwritten by each new state: a repeated decline is not counted twice,
  // and a user who declines and then joins no longer counts as declined.
  callStates_[uid] = value;
  if (listener_) chatNotifications(listener_)->onParticipantCallState(this, uid, value);
  if (value != kCallDeclined) return;
  const auto declined = std::count_if(callStates_.begin(), callStates_.end(),
                                      [](const auto& entry) { return entry.second == kCallDeclined; });
  // One member is taken off for the signed-in user. With 4 members, the event comes when 3 entries
  // read declined; with 2 declined and 1 missing it does not.
  const auto others = static_cast<long>(info().members.size()) - 1;
  if (declined == others && listener_) chatNotifications(listener_)->onCallAllDeclined(this, currentCall());
}

// --- Read marks ------------------------------------------------------------

bool TeamChat::beats(const UCC::MRSInfo& candidate, const UCC::MRSInfo& stored) {
  // With (5, 9) stored, (6, 20) wins by its first part and (5, 7) by its smaller second part; (5,
  // 9) itself does not win, so an equal mark raises no change.
  if (candidate.first.value != stored.first.value) return candidate.first.value > stored.first.value;
  return candidate.second.value < stored.second.value;
}

void TeamChat::placeSeenBy(UCC::UI::AMember* member) {
  // The signed-in user is never listed as a reader.
  if (!member || member->uid() == ownUid_) return;
  const uint64_t uid = member->uid();
  const uint64_t read = member->mrs.second.value;
  // The history is walked by place (a history answer brings this here for
  // chats of thousands of messages): from the first message shown, the next
  // that is not about another user.
  const UCC::UI::MessagesHistory& history = messages().history();
  UCC::UI::AMessage* const first = firstShownMessage();
  size_t at = first ? history.indexOf(first) : history.size();
  // Steps over joined and left entries about other users, so such a line does not end the range of
  // the message before it. An entry whose author is this member does count.
  auto nextOf = [&]() -> UCC::UI::AMessage* {
    while (++at < history.size()) {
      UCC::UI::AMessage* n = history.at(at);
      if (!isAboutUser(n) || n->authorUID == uid) return n;
    }
    return nullptr;
  };
  for (UCC::UI::AMessage* m = first; m;) {
    // A message the history does not hold has no next one.
    UCC::UI::AMessage* n = at < history.size() ? nextOf() : nullptr;
    auto it = seenBy_.find(m->ts.value);
    const bool present = it != seenBy_.end() && std::find(it->second.begin(), it->second.end(), uid) != it->second.end();
    // The member belongs to the one message whose range holds the mark. With messages at 10, 20
    // and 30 and a mark of 25, 10 fails as 25 is not below 20, 20 fits as 25 is below 30, and 30
    // is beyond the mark. Without a next message, any mark at or after the last one fits.
    const bool here = m->ts.value <= read && (!n || read < n->ts.value);
    if (here && !present) {
      seenBy_[m->ts.value].push_back(uid);
    } else if (it != seenBy_.end()) {
      if (!here && present && n) it->second.erase(std::find(it->second.begin(), it->second.end(), uid));
      // Drops a key once its list is empty, so a message found in seenBy_ during this walk keeps
      // its entry only while it has readers.
      if (it->second.empty()) seenBy_.erase(it);
    }
    m = n;
  }
}

void TeamChat::placeSeenByReaching(const UCC::UI::AMessage* message) {
  // A pending message is passed over for now; onMessageSent comes here again when it has been
  // sent.
  if (!message || message->isPending()) return;
  for (UCC::UI::AMember* m = firstMember(); m; m = m->next)
    if (m->mrs.second.value >= message->ts.value) placeSeenBy(m);
}

// --- Draft and editing -----------------------------------------------------

void TeamChat::setDraft(const ChatDraft& draft) {
  // An empty draft set on a chat without one equals the fresh value and returns below: no event,
  // and the stamp stays zero.
  if (!draft_) draft_.emplace();
  // The timestamp is left out of the comparison; otherwise saving the same text again would raise
  // an event and move the chat's activity.
  if (draft_->message == draft.message && draft_->replyMessageFragment == draft.replyMessageFragment &&
      draft_->replyMessageTimestamp == draft.replyMessageTimestamp)
    return;
  *draft_ = draft;
  // Server seconds go into the high half: 1000 becomes 4294967296000. Without a network client the
  // stamp is 0, and activity() falls back to the last activity.
  const uint32_t now = AChat::client() ? AChat::client()->serverTime() : 0;
  draft_->timestamp = static_cast<uint64_t>(now) << 32;
  if (listener_) chatNotifications(listener_)->onDraftChanged(this);
}

void TeamChat::keepPictureThumbnail(const std::string& key,
                                    std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail) {
  // A null thumbnail is ignored and does not replace one already kept under the key.
  if (thumbnail) pictureThumbnails_[key] = std::move(thumbnail);
}

std::map<std::string, std::shared_ptr<RemoteFile::PictureThumbnail>> TeamChat::takePictureThumbnails() {
  return std::exchange(pictureThumbnails_, {});
}

void TeamChat::clearDraft() {
  if (!draft_) return;
  draft_.reset();
  if (listener_) chatNotifications(listener_)->onDraftChanged(this);
}

// Looks only in the history, never in search results. A stamp that is not found gives null, which
// ends the editing.
void TeamChat::setEditingMessage(uint64_t timestamp) { editing_ = messages().findMessage(UCC::MessageTS(timestamp)); }

bool TeamChat::deleteMessage(uint64_t timestamp) {
  UCC::UI::AMessage* message = messages().findMessage(UCC::MessageTS(timestamp));
  if (!message) return false;
  // The qualified name is needed: the overload declared in this class hides the base's, which
  // takes the message itself. The same holds for editMessage().
  AChat::deleteMessage(message);
  return true;
}

bool TeamChat::editMessage(uint64_t timestamp, const std::string& text) {
  UCC::UI::AMessage* message = messages().findMessage(UCC::MessageTS(timestamp));
  if (!message) return false;
  // Only the text changes; the message's present entries are handed back with it.
  AChat::editMessage(message, text, message->entries);
  return true;
}

void TeamChat::drop() {
  // The read mark is moved to the newest message and the list placed again before the chat is
  // dropped, so that its unread messages do not stay in the count.
  if (messages().hasUnread()) {
    if (UCC::UI::AMessage* last = messages().newest()) messages().updateMRS(last->ts);
    if (ChatList* list = unreadList()) list->place(this, true);
  }
  AChat::drop();
  // The server is told; its answer takes the chat out of the lists.
  if (UCC::UI::NetClient* net = client()) net->dropChat(id());
}

// --- Members and reactions -------------------------------------------------

void TeamChat::findMembers(const std::string& text, std::vector<UCC::UI::AMember*>& result, bool exactCase,
                           bool includeEmail, bool delegate, std::vector<UCC::UI::AUser*>* delegated) const {
  // The delegated search leaves result untouched and fills only delegated. Without a TeamUserList
  // or an output vector it returns with nothing added.
  if (delegate) {
    auto* users = persona() ? dynamic_cast<TeamUserList*>(persona()->usersList()) : nullptr;
    if (!users || !delegated) return;
    UserFilter filter;
    filter.byName = true;
    filter.byEmail = includeEmail;
    filter.caseSensitive = exactCase;
    std::set<uint64_t> ids;
    for (UCC::UI::AMember* m = firstMember(); m; m = m->next) ids.insert(m->uid());
    std::vector<UCC::UI::AUser*> found;
    users->findUsers(text, found, filter);
    // The users list covers the whole persona, so its matches are cut down to this chat's members;
    // walking them in order keeps the list's sorting.
    for (UCC::UI::AUser* u : found)
      if (ids.count(u->uid())) delegated->push_back(u);
    return;
  }
  // The query is folded once, the values as they are compared. An empty query is found in any
  // string, so it matches every member, even one without a user.
  const std::string query = exactCase ? text : localeLower(text);
  auto folded = [&](const std::string& value) { return exactCase ? value : localeLower(value); };
  for (UCC::UI::AMember* m = firstMember(); m; m = m->next) {
    UCC::UI::AUser* user = m->user();
    const std::string name = user ? user->displayName() : std::string();
    if (folded(name).find(query) != std::string::npos) {
      result.push_back(m);
      // A match by name skips the e-mail test, so no member is added twice.
      continue;
    }
    if (includeEmail && user && folded(user->info().email).find(query) != std::string::npos) result.push_back(m);
  }
}

bool TeamChat::hasReactions(const UCC::UI::AMessage* message) { return message && !message->emojis.empty(); }

// Turns the user-to-code entries around and leaves out code 0: {7: 3, 9: 3, 12: 0} becomes {3: {7,
// 9}}. A null message gives an empty map.
std::map<uint32_t, std::set<uint64_t>> TeamChat::reactionsByCode(const UCC::UI::AMessage* message) {
  std::map<uint32_t, std::set<uint64_t>> out;
  if (!message) return out;
  for (const auto& [uid, code] : message->emojis)
    if (code) out[code].insert(uid);
  return out;
}

// --- Hooks -----------------------------------------------------------------

void TeamChat::initMembers() {
  // The base goes first, as the loop below walks the members it sets up. The name is worked out
  // before the peer is asked for, so the chat has a title from what is known while the answer is
  // awaited.
  UCC::UI::AChat::initMembers();
  for (UCC::UI::AMember* m = firstMember(); m; m = m->next)
    if (m->uid() != ownUid_ && beats(m->mrs, peersRead_)) peersRead_ = m->mrs;
  updateName();
  fetchPeer();
}

void TeamChat::fetchPeer() {
  if (info().type != 1 || isSms()) return;
  UCC::UI::APersona* owner = persona();
  UCC::UI::AUsersList* users = owner ? owner->usersList() : nullptr;
  const uint64_t peer = peerUID();
  if (!users || peer == 0) return;
  // The record is created if the list has none, so there is a user to mark as wanted and to
  // receive the details.
  UCC::UI::AUser* user = users->findUser(peer, UCC::UI::AUsersList::kCreate);
  // The signed-in user and roster members need no request, and a user already marked as wanted is
  // not asked for again when members change.
  if (!user || user->isMe() || user->isRosterMember() || (user->flags & UCC::UI::AUser::kWanted)) return;
  // The resolver keeps the record the server's answer is applied to.
  if (UCC::UI::NetClient* net = users->client()) net->resolveUser(owner->uid(), peer);
  user->want(true);
}

void TeamChat::onMemberAdded(UCC::UI::AMember* member) {
  updateName();
  fetchPeer();
  if (participants_) participants_->onMemberAdded(member);
  if (listener_) chatNotifications(listener_)->onMemberAdded(this, member);
}

void TeamChat::onMemberRemoved(UCC::UI::AMember* member) {
  updateName();
  // When the signed-in user leaves, the draft and the edit end with the membership. A stored draft
  // raises onDraftChanged before onMemberRemoved.
  if (member && member->uid() == ownUid_) {
    clearDraft();
    editing_ = nullptr;
  }
  if (participants_) participants_->onMemberRemoved(member);
  if (listener_) chatNotifications(listener_)->onMemberRemoved(this, member);
}

void TeamChat::onMemberTyping(UCC::UI::AMember* member) {
  if (listener_) chatNotifications(listener_)->onTyping(this, member);
}

void TeamChat::onMemberMRS(UCC::UI::AMember* member) {
  // The seen-by lists are updated before the listener hears of the mark. onMemberChanged follows
  // any mark, but onMemberReadChanged comes only when another member's mark beats the highest so
  // far.
  placeSeenBy(member);
  if (listener_) chatNotifications(listener_)->onMemberChanged(this, member);
  if (!member || member->uid() == ownUid_ || !beats(member->mrs, peersRead_)) return;
  peersRead_ = member->mrs;
  if (listener_) chatNotifications(listener_)->onMemberReadChanged(this, member);
}

void TeamChat::onMRSChanged() {
  // The chat's place in the unread list depends on its own read mark, so it is settled before the
  // listener is told.
  if (ChatList* list = unreadList()) list->place(this, true);
  if (listener_) chatNotifications(listener_)->onChatUpdated(this);
}

void TeamChat::onSettingsChanged() {
  // A muted chat leaves the unread count at once, an unmuted one with
  // unread messages comes back into it; not only at its next message.
  if (ChatList* list = unreadList()) list->place(this, true);
  if (listener_) chatNotifications(listener_)->onMutedChanged(this);
}

void TeamChat::onGuestAdded(UCC::UI::AGuest* guest) {
  if (participants_) participants_->onGuestAdded(guest);
  if (listener_) chatNotifications(listener_)->onGuestAdded(this, guest);
}

void TeamChat::onGuestChanged(UCC::UI::AGuest* guest) {
  if (participants_) participants_->onGuestChanged(guest);
  if (listener_) chatNotifications(listener_)->onGuestChanged(this, guest);
}

void TeamChat::onGuestRemoved(UCC::UI::AGuest* guest) {
  if (participants_) participants_->onGuestRemoved(guest);
  if (listener_) chatNotifications(listener_)->onGuestRemoved(this, guest);
}

void TeamChat::onStarted() {
  if (listener_) chatNotifications(listener_)->onChatAdded(this);
}

void TeamChat::onHistoryLoaded(uint32_t count) {
  for (UCC::UI::AMember* m = firstMember(); m; m = m->next) placeSeenBy(m);
  // Taken before the event and stored after it: the listener gets true for the first load and
  // false for later ones.
  const bool first = !historyLoaded_;
  if (listener_) messageListener(listener_)->onHistoryLoaded(this, static_cast<int32_t>(count), true, first);
  historyLoaded_ = true;
}

void TeamChat::onHistoryLoadFailed(uint32_t code, const std::string& text) {
  if (listener_) messageListener(listener_)->onHistoryFailed(this, static_cast<int32_t>(code), text);
}

void TeamChat::onTitleChanged() {
  updateName();
  if (listener_) chatNotifications(listener_)->onTitleChanged(this);
}

void TeamChat::onFavoriteChanged() {
  // The views are rebuilt before the event, so a listener that reads the list finds the chat in
  // its new place.
  if (TeamChatList* list = chatsList()) list->rebuildViews();
  if (listener_) chatNotifications(listener_)->onFavoriteChanged(this);
}

void TeamChat::onActiveChanged() {
  if (listener_) chatNotifications(listener_)->onActiveChanged(this);
}

void TeamChat::onMessageAdded(UCC::UI::AMessage* message, bool fromHistory) {
  // A history load places everyone once it is in (onHistoryLoaded).
  if (!fromHistory) placeSeenByReaching(message);
  if (listener_) messageListener(listener_)->onMessageReceived(this, message, fromHistory);
  // Only a live message moves the chat in its list; messages loaded from the history leave the
  // order as it is.
  if (!fromHistory)
    if (UCC::UI::BaseChatsList* list = ownerList()) list->repositionChat(this);
}

void TeamChat::onMessageSent(UCC::UI::AMessage* message, UCC::MessageTS former) {
  placeSeenByReaching(message);
  // The stamp the message had before it was sent goes along in two halves, low first; swapping
  // them would name another message.
  if (listener_) messageListener(listener_)->onMessageSent(this, message, former.low(), former.high());
}

void TeamChat::onMessageChanged(UCC::UI::AMessage* message, bool /*flag*/) {
  // The search copies follow the change; one emptied of text and meta data
  // was deleted.
  for (SearchKind kind = kSearchAny; message && kind < kSearchKinds; ++kind) {
    TeamChatSearchRequest* request = searchOf(kind);
    const int32_t index = request ? request->indexOf(message->ts.value) : -1;
    // A search that did not find this message has no copy to update. Each kind is tried, since
    // several searches can hold the same message.
    if (index < 0) continue;
    auto* copy = dynamic_cast<TeamChatMessage*>(request->found(static_cast<size_t>(index)));
    if (!copy) continue;
    copy->syncPartial(*message);
    if (message->text.empty() && message->metaText.empty()) copy->deleted = true;
  }
  if (listener_) messageListener(listener_)->onMessageChanged(this, message);
}

void TeamChat::onRemoved() {
  // The views drop the chat before the listener hears of the removal, so a screen that refreshes
  // on the event does not list it again.
  if (TeamChatList* list = chatsList()) list->rebuildViews();
  if (listener_) chatNotifications(listener_)->onChatRemoved(this);
}

}  // namespace Team
