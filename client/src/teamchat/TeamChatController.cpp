/*
 * Owns the team-chat client, keeps it in step with sign-in and meetings, and turns its reports
 * into events for the pages. init connects the signals; start, a sign-in or a meeting change then
 * leads through startClient, which makes or reuses a client, to applyConnectionInfo, which
 * connects it. From then on the client calls the on... methods here as its observer, and these
 * update the shared state and post the changes. The chat pointers kept here, such as
 * activeCallChat_ and ringingChat_, point into the client's lists, so releaseClient clears them
 * before it deletes the client. Work that could replace or delete the client from inside a
 * notification is mostly deferred, with a weak reference to the controller.
 */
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
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ui/UIEvents.h"
#include "update/WebConfig.h"
#include <utility>

namespace Controllers {

using namespace team_chat_controller;

namespace {

// The controller applyConnectionInfo works on: the first one that started a
// client.
std::weak_ptr<TeamChatController> connectionOwner;

// Whether two connection settings agree in what makeConnectionInfo fills in.
bool sameConnection(const UCC::ConnectionInfo& a, const UCC::ConnectionInfo& b) {
  // A field that makeConnectionInfo starts to fill in has to be compared here too; otherwise a
  // change in it alone would leave a running connection on the old settings.
  return a.serverUrl == b.serverUrl && a.login == b.login && a.password == b.password &&
         a.loginFlag == b.loginFlag && a.loginOptions == b.loginOptions;
}

}  // namespace

// Tears the client down without the events and meeting notices that releaseClient sends. The
// signals go first, so that none of them arrives during the teardown.
TeamChatController::~TeamChatController() {
  connections_.clear();
  attendeeConnection_.disconnect();
  if (client_) {
    // The observer and the dispatcher are taken off before close, so that what the client reports
    // while closing does not reach a half-destroyed controller.
    client_->removeObserver(this);
    client_->setDispatcher(nullptr);
    client_->close();
    Team::TeamClient* gone = client_;
    client_ = nullptr;
    // Another client may have become the current one meanwhile; that one is left in place.
    if (Team::TeamClient::current() == gone) Team::TeamClient::setCurrent(nullptr);
    delete gone;
  }
}

void TeamChatController::init() {
  LOG_DBG("[teamchat] TeamChatController::init");
  std::shared_ptr<TeamChatController> self = shared_from_this();  // bad_weak_ptr when not shared
  teamWorkerName = "TEAM";
  Team::TeamClientThread* worker = Team::TeamClientThread::instance();
  // The worker thread is shared through instance(), so it may already be running.
  if (!worker->isServing()) worker->start();
  dispatcher_ = ThreadDispatcher::install();
  chatSummary_ = std::make_shared<Chat::ChatSummary>();

  std::weak_ptr<TeamChatController> weak = self;
  // Wraps a member function into a slot that first locks the weak reference, so a signal that
  // outlives the controller calls nothing. The arguments are passed on as they come, so one
  // wrapper serves signals of different signatures.
  auto bind = [weak](auto member) {
    return [weak, member](auto&&... args) {
      if (auto me = weak.lock()) ((*me).*member)(std::forward<decltype(args)>(args)...);
    };
  };
  // Each of these signals may be missing, which shows as a null pointer; the controller then works
  // without that notice.
  if (auto* s = neighbours_.account.signedInSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onSignedIn)));
  if (auto* s = neighbours_.meeting.conferenceRunningSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onConferenceRunning)));
  if (auto* s = neighbours_.meeting.meetingChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onMeetingChanged)));
  if (auto* s = neighbours_.meeting.conferenceAttributeSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onConferenceAttribute)));
  connectRemoteFiles();
  if (auto* s = neighbours_.contactsChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::refreshChatTitles)));
  if (auto* s = neighbours_.languageChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::refreshChatTitles)));
  if (auto* s = neighbours_.phone.smsFeatureSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::applySmsFeature)));
}

void TeamChatController::applySmsFeature(bool enabled) {
  UCC::UI::APersona* persona = client_ ? client_->mainPersona() : nullptr;
  auto* list = persona ? dynamic_cast<Team::ChatList*>(persona->chatsList()) : nullptr;
  // Leaves the list alone when it already agrees with the setting. createClient calls this too,
  // since a new client's list does not know the setting yet.
  if (!list || list->isSmsIncluded() == enabled) return;
  if (enabled)
    list->includeSms();
  else
    list->excludeSms();
}

void TeamChatController::connectRemoteFiles() {
  // The flag is set only once a container exists. A call that comes too early changes nothing and
  // a later one can still connect, while a repeated call does not connect the slots twice.
  if (remoteFilesConnected_) return;
  RemoteFile::IRemoteFileContainer* files = neighbours_.remoteFiles();
  if (!files) return;
  remoteFilesConnected_ = true;
  std::weak_ptr<TeamChatController> weak = weak_from_this();
  connections_.emplace_back(files->avatarChanged.connect([weak](uint64_t id) {
    if (auto me = weak.lock()) me->postUserChange(id);
  }));
  connections_.emplace_back(files->attachmentChanged.connect([weak](const std::string& key) {
    auto me = weak.lock();
    if (!me) return;
    // The signal names only the file's key; a file that no longer belongs to a known message is
    // ignored.
    auto [chat, message] = me->findMessageOfFile(key);
    if (chat && message) me->postChatMessageChange(chat, message);
  }));
  // Progress comes often, so it goes out as an event of its own and not as a change of the
  // message.
  connections_.emplace_back(files->attachmentProgress.connect([weak](const std::string& key, double) {
    auto me = weak.lock();
    if (!me) return;
    auto [chat, message] = me->findMessageOfFile(key);
    if (chat && message)
      postUIEventValue("chat-message-attachment-progress", Team::messageValue(chat, message, true, false));
  }));
  connections_.emplace_back(files->uploadProgress.connect([weak](UCC::UI::AttachmentUploader* uploader) {
    auto me = weak.lock();
    if (!me || !uploader || !me->client_) return;
    // The upload's message lives in one of the persona's chats; the
    // uploader knows it only by its stamp.
    UCC::UI::APersona* persona = me->client_->mainPersona();
    UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
    // Looks through the chats in list order and stops at the first one that has a message with the
    // uploader's stamp. With no persona or list the loop does not run.
    for (UCC::UI::AChat* c = list ? list->first() : nullptr; c; c = c->next) {
      UCC::UI::AMessage* message = c->messages().findMessage(UCC::MessageTS(uploader->messageTs()));
      auto* chat = me->findChat(c->id());
      if (message && chat) {
        postUIEventValue("chat-message-attachment-progress", Team::messageValue(chat, message, true, false));
        return;
      }
    }
  }));
  RemoteFile::IRemoteFileContainer* container = files;
  // The plain container pointer is good inside the slot, because it is the container's own signal
  // that calls it.
  connections_.emplace_back(files->linkPreviewImageChanged.connect([weak, container](const std::string& url) {
    auto me = weak.lock();
    if (!me) return;
    // The signal carries only the address of the link. The image found for it names its chat by
    // key and its message by timestamp, and the key needs the user's own id to become a chat id.
    auto image = container->findLinkPreviewImage(url);
    if (!image) return;
    Team::TeamChat* chat = nullptr;
    if (me->client_ && me->client_->mainPersona())
      chat = me->findChat(UCC::UserChatID::fromChatKey(Team::chatIdToString(image->chatKey),
                                                       me->client_->mainPersona()->uid()));
    UCC::UI::AMessage* message = chat ? chat->messages().findMessage(UCC::MessageTS(image->messageTimestamp)) : nullptr;
    if (chat && message) me->postChatMessageChange(chat, message);
  }));
}

// Starts a client only when there is neither a connection nor a client, so one that a sign-in
// signal has already made is not started a second time.
void TeamChatController::start() {
  LOG_DBG("[teamchat] TeamChatController::start");
  clientStarted_ = true;
  // An account signed in by its stored tokens before the signals were
  // followed.
  if (neighbours_.account.isSignedIn() && !connected_ && !client_) startClientForAccount();
}

void TeamChatController::stop() {
  LOG_DBG("[teamchat] TeamChatController::stop");
  releaseClient();
}

// ---- sign-in, conference and meeting changes ----

void TeamChatController::onSignedIn(bool signedIn) {
  if (signedIn) {
    // A running meeting is stopped first and no client is made here. While no connection exists,
    // onMeetingChanged starts the account's client at a later meeting change.
    if (neighbours_.meeting.hasConference() && neighbours_.meeting.meetingState() == Meeting::kMeetingRunning) {
      if (neighbours_.screens.settingsShown()) neighbours_.screens.closeSettings();
      neighbours_.meeting.stopMeeting(3, 1, neighbours_.meeting.conferenceMeetingText());
      return;
    }
    if (connected_) return;
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    // Deferred, because starting may release and delete the present client, which should not
    // happen inside the sign-in signal.
    async::defer([weak] {
      if (auto me = weak.lock()) me->startClientForAccount();
    });
    return;
  }
  // Signing out during a conference keeps the client until the conference has ended, so that its
  // chat goes on. If it has not ended after kSignOutWaitMs, that is logged and the client is kept.
  if (neighbours_.meeting.isInConference()) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    // The test itself is copied, so the wait can go on asking without keeping the controller
    // alive.
    std::function<bool()> inConference = neighbours_.meeting.isInConference;
    async::waitForWithTimeout([inConference] { return !inConference(); },
                              [weak](bool ended) {
                                auto me = weak.lock();
                                if (!me) return;
                                if (ended) {
                                  LOG_EVT("[teamchat] releaseClient after meeting has ended");
                                  me->releaseClient();
                                } else {
                                  LOG_FLT("[teamchat] Meeting has not ended.");
                                }
                              },
                              kSignOutWaitMs, 0);
    return;
  }
  releaseClient();
}

void TeamChatController::onConferenceRunning(bool running) {
  if (running) {
    // A second running signal, or a new conference, brings its own attendee list; the old
    // connection goes first, so that a change is not handled twice.
    attendeeConnection_.disconnect();
    if (neighbours_.meeting.isInConference())
      if (auto attendees = neighbours_.meeting.conferenceAttendees()) {
        std::weak_ptr<TeamChatController> weak = weak_from_this();
        attendeeConnection_ = attendees->attendeeChanged.connect(
            [weak](tb::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
              if (auto me = weak.lock()) me->onAttendeeChanged(id.value, static_cast<int32_t>(reason));
            });
      }
    // Sends 5 in place of 1 for the length of the conference. presenceStatus itself stays 1, and
    // that is what the last line of this method restores; any other status is left as it is.
    if (presenceStatus == 1) setPresenceStatus(5, std::string());
    refreshConferenceChatTitles();
    return;
  }
  refreshConferenceChatTitles();
  // A guest's client, or one left from a signed-out account, ends with its conference. The release
  // is deferred so that the client is not deleted inside this signal.
  if (guest_ || !neighbours_.account.isSignedIn()) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::defer([weak] {
      if (auto me = weak.lock()) me->releaseClient();
    });
  }
  attendeeConnection_.disconnect();
  activeCallChat_ = nullptr;
  // Listeners are told only if the meeting had a chat, and the id is cleared first, so that those
  // who look at it see the new state.
  if (meetingChatId) {
    meetingChatId.reset();
    meetingChatChanged(meetingChatId);
  }
  setPresenceStatus(presenceStatus, std::string());
}

// Keeps activeCallChat_ and meetingChatId in step. The pointer is set each time, but listeners are
// told only when the key differs, so repeated calls are quiet.
void TeamChatController::refreshMeetingChat() {
  Team::TeamChat* active = findActiveCallChat();
  activeCallChat_ = active;
  std::optional<ChatId> key;
  if (active) key = Team::chatKeyOf(active->id());
  if (key != meetingChatId) {
    meetingChatId = key;
    meetingChatChanged(meetingChatId);
  }
}

void TeamChatController::onMeetingChanged() {
  // Set while releaseClient tells the listeners that the chat is gone; going on here would make a
  // new client in the middle of that release.
  if (releasing_) return;
  if (findActiveCallChat() != activeCallChat_) refreshMeetingChat();
  refreshConferenceChatTitles();
  // Without an account, the conference's own chat is reached by a guest client. It needs a
  // conference past its creation and complete guest details; until then, each later change tries
  // again.
  if (!neighbours_.account.isSignedIn()) {
    if (!neighbours_.meeting.hasConference() || neighbours_.meeting.conferenceCreationFlag()) return;
    const TeamChatGuestInfo info = neighbours_.meeting.conferenceGuestInfo();
    if (!info.complete()) return;
    // A guest client already in this conference's chat keeps running.
    if (client_ && guest_ && info == guestInfo_) return;
    // A guest has neither login nor password, so one guest's credentials equal the next one's.
    // Forcing a restart keeps startClient from reusing the client of an earlier conference.
    startClient({std::string(), std::string(), false, true, true}, info);
    return;
  }
  // Signed in but not connected: tries again on each change. startClient lets an attempt that is
  // already under way with the same settings go on.
  if (!connected_) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::defer([weak] {
      if (auto me = weak.lock()) me->startClientForAccount();
    });
  }
}

void TeamChatController::onConferenceAttribute(const tb::meeting::Attribute& attribute) {
  // Only these two attributes make the active chat's value worth sending again; the others are
  // ignored.
  if (attribute.getId() != kAttributeChatStatus && attribute.getId() != kAttributeChatPolicy) return;
  if (activeCallChat_) postChatChange(activeCallChat_);
}

// ---- starting and releasing the client ----

void TeamChatController::startClientForAccount() {
  std::string login, password;
  if (Preferences* prefs = neighbours_.preferences()) {
    const auto& identity = prefs->identity;
    // The stored identity counts only when both tokens and the subscription id are present. The
    // tokens merely show that it is complete: the login is made with the subscription id and
    // ws_token.
    if (!identity.access_token.empty() && !identity.refresh_token.empty() && !identity.subscription_id.empty()) {
      login = identity.subscription_id;
      password = identity.ws_token;
    }
  }
  // Used when the preferences gave nothing at all.
  if (login.empty() && password.empty()) std::tie(login, password) = neighbours_.account.subscriptionCredentials();
  // Nothing starts without both parts, so a call that comes before the credentials exist is
  // harmless and a later signal can repeat it.
  if (login.empty() || password.empty()) return;
  startClient({login, password, true, false, false}, TeamChatGuestInfo{});
}

void TeamChatController::startClient(const TeamChatCredentials& credentials, const TeamChatGuestInfo& guestInfo) {
  // Remembered on the first call; a remembered controller that has gone is
  // replaced by this one.
  if (connectionOwner.expired()) connectionOwner = weak_from_this();
  // The same credentials keep the present client, with its lists, and only its connection is
  // looked at. Different ones, or a forced restart, need a new client.
  if (client_ && credentials.login == connectionInfo_.login && credentials.password == connectionInfo_.password &&
      !credentials.forceRestart) {
    const UCC::ConnectionInfo info = makeConnectionInfo(credentials);
    // A connection being made or held with these very settings goes on
    // (the client is connecting from its start until it hears the
    // connection end): starting it again would drop it for a new login
    // the client never hears the first one end for, which made the client
    // ready a second time and aborted the first login's requests. A start
    // deferred before the connection was heard of comes here too.
    if (client_->connecting() && sameConnection(info, connectionInfo_)) return;
    applyConnectionInfo(info, credentials.guest, guestInfo);
    return;
  }
  createClient();
  // The client is this guest's from now on, also while the start waits for
  // the configuration: a further change of the same meeting keeps it.
  guest_ = credentials.guest;
  guestInfo_ = credentials.guest ? guestInfo : TeamChatGuestInfo{};
  Preferences* prefs = neighbours_.preferences();
  // The configuration is fetched first, because makeConnectionInfo reads the server address from
  // the preferences. That is why the connection settings are built in the callback and not before
  // it.
  if (prefs && prefs->presence.load_config) {
    auto task = std::make_shared<Team::TaskGetPresenceConfig>(neighbours_.remoteConfig(), prefs);
    async::task_list::add(task);
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    // clientSerial_ is captured after createClient has raised it, so it names exactly the client
    // this start was meant for.
    async::addCompletionCallback(task, [weak, credentials, guestInfo, serial = clientSerial_] {
      auto me = weak.lock();
      // A client made since has a start of its own: starting it here too
      // would connect it twice.
      if (!me || me->clientSerial_ != serial) return;
      applyConnectionInfo(me->makeConnectionInfo(credentials), credentials.guest, guestInfo);
    });
    return;
  }
  applyConnectionInfo(makeConnectionInfo(credentials), credentials.guest, guestInfo);
}

UCC::ConnectionInfo TeamChatController::makeConnectionInfo(const TeamChatCredentials& credentials) const {
  UCC::ConnectionInfo info;
  info.login = credentials.login;
  info.password = credentials.password;
  info.loginFlag = credentials.account;
  // Adds the two lowest bits and keeps whatever the structure sets by default.
  info.loginOptions |= 0x3u;
  const Preferences* prefs = neighbours_.preferences();
  if (prefs && !prefs->presence.server.url.empty()) {
    // A configured address that ends in a slash gets no second one.
    std::string url = prefs->presence.server.url;
    if (url.back() == '/') url.pop_back();
    // Guests and accounts use different paths on one server: a configured address with or without
    // a closing slash ends in "/4g" for a guest and "/4u" for an account. With no address
    // configured, serverUrl keeps its default.
    info.serverUrl = url + (credentials.guest ? "/4g" : "/4u");
  }
  return info;
}

void TeamChatController::applyConnectionInfo(const UCC::ConnectionInfo& info, bool guest,
                                             const TeamChatGuestInfo& guestInfo) {
  // Works on the remembered controller and not on the caller's, so a configuration that arrives
  // late finds nothing to do once that controller or its client is gone.
  auto me = connectionOwner.lock();
  if (!me || !me->client_) return;
  me->guest_ = guest;
  me->guestInfo_ = guest ? guestInfo : TeamChatGuestInfo{};
  // The guest's details are handed over before start, so that the connection can use them. Each
  // 64-bit id is put together from two halves: high 1 and low 2 give 4294967298. The cast comes
  // before the shift, as shifting a 32-bit value by 32 is undefined.
  if (guest)
    me->client_->requestGuestInfo(
        static_cast<uint64_t>(guestInfo.firstHigh) << 32 | guestInfo.firstLow,
        static_cast<uint64_t>(guestInfo.secondHigh) << 32 | guestInfo.secondLow, guestInfo.number, guestInfo.text);
  me->client_->start(info, true);
  // Remembered for startClient, which compares the next request with it to tell a repeated start
  // from a changed one.
  me->connectionInfo_ = info;
}

void TeamChatController::createClient() {
  // The old client goes completely before the new one exists, so there are not two of them
  // reporting to this controller.
  releaseClient();
  Team::TeamClientThread::instance();
  auto* client = new Team::TeamClient();
    // The dispatcher is in place before the observer and init. When init of the controller has not
    // installed one yet, it is installed here.
    client->setDispatcher(dispatcher_ ? dispatcher_ : ThreadDispatcher::install());
  client_ = client;
  // Marks the new client, so that a start still waiting for its configuration can tell that it was
  // meant for an earlier one.
  ++clientSerial_;
  Team::TeamClient::setCurrent(client);
  client->addObserver(this);
  client->init(0, std::string(), false);
  client->setAttachmentLoader(FileStorage::FileStorageClient::instance());
  // Settings of the previous client must not count as this one's; applyConnectionInfo fills them
  // in when the connection starts.
  connectionInfo_ = UCC::ConnectionInfo();
  connectionState_ = 0;
  loginRefused_ = false;
  applySmsFeature(neighbours_.phone.smsEnabled());
  // Told last, when the client is initialised and current, so that listeners can use it at once.
  clientChanged();
}

// A refused login does not count as reconnecting, even if the client would try again. onError
// notes the refusal; a new client or a successful connection clears it.
bool TeamChatController::reconnecting() const {
  return client_ && !connected_ && !loginRefused_ && client_->autoReconnect();
}

// The order matters: the client is silenced and closed, then each pointer into it is dropped, then
// it is deleted, and only then do the meeting and the pages hear of it. With no client it returns
// at once, so it can be called repeatedly.
void TeamChatController::releaseClient() {
  if (!client_) return;
  // The attachment records name chats and messages of this client.
  if (RemoteFile::IRemoteFileContainer* files = neighbours_.remoteFiles()) files->clearAttachments();
  // From here on the client's reports no longer arrive, so the connection flags are reset by hand
  // further down.
  client_->removeObserver(this);
  client_->setDispatcher(nullptr);
  client_->close();
  Team::TeamClient* gone = client_;
  // Cleared before others are told, so that a listener who asks back finds no client and not one
  // that is closing.
  client_ = nullptr;
  // The chats these pointed into go with the client; the running chat call
  // lets go of its chat too.
  if (auto chatCall = neighbours_.meeting.chatCall()) chatCall->onCallUpdated(nullptr, nullptr);
  activeCallChat_ = nullptr;
  ringingChat_ = nullptr;
  cancelCallTimeout();
  // An invitation of this client can no longer be answered.
  if (!pendingInvite_.id.empty()) {
    pendingInvite_ = {};
    closeIncomingCall();
  }
  guestInfo_ = TeamChatGuestInfo{};
  if (Team::TeamClient::current() == gone) Team::TeamClient::setCurrent(nullptr);
  // Comes after the chat pointers have been cleared, as the chats belong to this client.
  delete gone;
  connected_ = false;
  connecting_ = false;
  guest_ = false;
  if (meetingChatId) {
    // The meeting hears of it and looks at the chat again: no new client is
    // made for the meeting from inside this release.
    releasing_ = true;
    meetingChatId.reset();
    meetingChatChanged(meetingChatId);
    releasing_ = false;
  }
  // The argument is not used: the method counts again, now without a client, and tells the pages
  // and the listeners.
  onUnreadCountChanged(0);
}

// Sends the status to the service but does not store the code in presenceStatus.
// onConferenceRunning relies on that to send a temporary status and restore the chosen one later.
void TeamChatController::setPresenceStatus(int32_t code, const std::string& text) {
  if (!client_) return;
  customPresence_ = !text.empty();
  client_->setStatus(static_cast<uint32_t>(code), text);
  // Reports the own user at once, so the pages need not wait for the service. selfUser may be
  // null, which onUserChanged accepts.
  onUserChanged(selfUser());
}

// ---- look-ups ----

Team::TeamChat* TeamChatController::findChat(const UCC::UserChatID& chatId) const {
  if (!client_) return nullptr;
  UCC::UI::BaseChatsList* list = nullptr;
  // The top four bits of the id choose the list: a high half of 0x3000000000000005 shifted by 60
  // gives 3 and is looked up among the conference chats, while one starting with 0x1 goes to the
  // persona's chats.
  if ((chatId.high >> 60) == 3) {
    list = client_->confChatsList();
  } else if (client_->mainPersona()) {
    list = client_->mainPersona()->chatsList();
  }
  return list ? dynamic_cast<Team::TeamChat*>(list->findChat(chatId)) : nullptr;
}

Team::TeamUser* TeamChatController::selfUser() const {
  if (!client_ || !client_->mainPersona()) return nullptr;
  return dynamic_cast<Team::TeamUser*>(client_->mainPersona()->owner());
}

std::set<uint64_t> TeamChatController::meetingAttendeeUserIds() const {
  // The ids are asked for only while the meeting is running; before and after that the set is
  // empty.
  if (!neighbours_.meeting.hasConference() || neighbours_.meeting.meetingState() != Meeting::kMeetingRunning) return {};
  return neighbours_.meeting.sessionAttendeeUserIds();
}

// Looks in two places: first for a chat whose call the user has joined, then for the chat of the
// present conference. A joined chat call therefore wins over the conference chat.
Team::TeamChat* TeamChatController::findActiveCallChat() const {
  if (!client_) return nullptr;
  UCC::UI::APersona* persona = client_->mainPersona();
  const uint64_t own = persona ? persona->uid() : 0;
  if (UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr) {
    for (UCC::UI::AChat* c = list->first(); c; c = c->next) {
      auto* chat = dynamic_cast<Team::TeamChat*>(c);
      if (!chat || !chat->currentCall()) continue;
      // The user's own state is the call's; the members' states may also
      // name the user (another device of the account).
      if (chat->currentCall()->ownState == static_cast<uint32_t>(Team::TeamChat::kCallJoined)) return chat;
      auto state = chat->callStates().find(own);
      if (state != chat->callStates().end() && state->second == Team::TeamChat::kCallJoined) return chat;
    }
  }
  // This part needs no persona. An id of zero means that there is no conference to look for, and
  // stopping here keeps it from being matched against a chat.
  const TeamChatGuestInfo conference = neighbours_.meeting.conferenceGuestInfo();
  const uint64_t conferenceId = static_cast<uint64_t>(conference.firstHigh) << 32 | conference.firstLow;
  if (conferenceId == 0) return nullptr;
  if (UCC::UI::BaseChatsList* list = client_->confChatsList()) {
    for (UCC::UI::AChat* c = list->first(); c; c = c->next)
      if (c->isConferenceChatOf(conferenceId)) return dynamic_cast<Team::TeamChat*>(c);
  }
  return nullptr;
}

namespace {
// Recomputes the names of the list's chats; the pages hear of each chat
// whose name changed.
void renameChats(UCC::UI::BaseChatsList* list, const std::function<void(Team::TeamChat*)>& changed) {
  if (!list) return;
  for (UCC::UI::AChat* c = list->first(); c; c = c->next) {
    auto* chat = dynamic_cast<Team::TeamChat*>(c);
    if (!chat) continue;
    // Has to be a copy, since refreshName changes the name that the chat holds.
    const Team::ChatName before = chat->name();
    chat->refreshName();
    if (chat->name().main != before.main || chat->name().additional != before.additional) changed(chat);
  }
}
}  // namespace

void TeamChatController::refreshChatTitles() {
  if (!client_ || !client_->mainPersona()) return;
  // The captured this is good here, because renameChats makes its calls before it returns and
  // keeps nothing.
  renameChats(client_->mainPersona()->chatsList(), [this](Team::TeamChat* chat) { postChatChange(chat); });
}

// Conference chats have a list of their own on the client, so this one works without a main
// persona, as a guest may need.
void TeamChatController::refreshConferenceChatTitles() {
  if (!client_) return;
  renameChats(client_->confChatsList(), [this](Team::TeamChat* chat) { postChatChange(chat); });
}

// ---- the client's events ----

void TeamChatController::onClientDestroyed(Team::TeamClient* client) {
  // Matters when the client is deleted by somebody else. releaseClient clears client_ and stops
  // observing before its own delete.
  if (client != client_) return;
  client_ = nullptr;
  activeCallChat_ = nullptr;
  ringingChat_ = nullptr;
}

void TeamChatController::onConnectionStateChanged(int32_t state) {
  // Kept for each state, while the flags change only for 0 (disconnected), 1 (connecting) and 5
  // (connected). Any other state leaves them as they are and is still posted at the end.
  connectionState_ = state;
  switch (state) {
    case 0:
      connected_ = false;
      connecting_ = false;
      guest_ = false;
      break;
    case 1:
      connected_ = false;
      connecting_ = true;
      break;
    case 5: {
      connected_ = true;
      connecting_ = false;
      loginRefused_ = false;
      std::weak_ptr<TeamChatController> weak = weak_from_this();
      // Asks for the chats after this report has been handled, on the UI thread; the client may be
      // gone by then, which requestRecentChats checks.
      Application::runOnUIThread([weak] {
        if (auto me = weak.lock()) me->requestRecentChats();
      });
      // The status this client tells the service for its user: the own
      // user's record is not online yet at this report (it shows offline
      // until the session is ready), and a conference's end would restore
      // that offline status for good.
      UCC::UI::APersona* persona = client_ ? client_->mainPersona() : nullptr;
      UCC::UI::AUsersList* users = persona ? persona->usersList() : nullptr;
      // Only status 1 is taken over. It is stored as well as sent, so that a conference's end
      // restores it.
      if (users && users->ownStatus().kind == 1) {
        presenceStatus = 1;
        setPresenceStatus(1, std::string());
      }
      break;
    }
    default:
      break;
  }
  postConnectionChanged(state);
}

void TeamChatController::requestRecentChats() {
  if (!client_ || !client_->mainPersona()) return;
  auto* list = client_->mainPersona()->chatsList();
  // An empty list means that nothing has been loaded yet. After a reconnect of the same client the
  // chats are still there and are not asked for again.
  if (list && list->size() == 0) list->loadRecent(kRecentChats);
}

void TeamChatController::onError(UCC::Error* error) {
  LOG_FLT("TeamChat error: %s", error ? error->message.c_str() : "");
  // Keeps reconnecting() from promising a connection that the service has turned down. Other
  // errors are only logged.
  if (error && error->kind == UCC::Error::LoginRefused) loginRefused_ = true;
}

void TeamChatController::onUserChanged(UCC::UI::AUser* user) {
  if (user) postUserChange(user->uid());
}

void TeamChatController::onUnreadCountChanged(int32_t) {
  // The number is counted afresh from the chats and the parameter is ignored, so callers such as
  // releaseClient can pass 0.
  const uint32_t count = unreadChatsCount();
  uie::Value value = uie::Value::map();
  value.set("count", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("unread-chats-count-change", value);
  unreadChatsChanged(count);
}

void TeamChatController::onTyping(Team::TeamChat* chat, UCC::UI::AMember*) {
  if (chat) postChatChange(chat);
}

// A hit is passed on as history, past onMessageReceived, so an old message found by a search
// causes no arrival event and no notification.
void TeamChatController::onSearchResult(Team::TeamChat* chat, UCC::UI::AMessage* result, Team::SearchKind) {
  messageReceived(chat, result, true);
}

void TeamChatController::onSearchChanged(Team::TeamChat* chat, uint32_t total, Team::SearchKind kind) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("count", uie::Value(static_cast<int32_t>(total)));
  value.set("content", uie::Value(Team::searchKindText(kind)));
  postUIEventValue("chat-search-change", value);
}

void TeamChatController::onSearchFailed(Team::TeamChat* chat, int32_t code, const std::string& text,
                                        Team::SearchKind kind) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("code", uie::Value(code));
  value.set("message", uie::Value(text));
  value.set("content", uie::Value(Team::searchKindText(kind)));
  postUIEventValue("chat-search-fail", value);
}

void TeamChatController::onSearchResults(Team::TeamChat* chat, uint32_t index, uint64_t timestamp, int32_t count,
                                         Team::SearchKind kind) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("index", uie::Value(static_cast<int32_t>(index)));
  // The 64-bit timestamp goes as text, as the numbers in these events are 32 bits wide.
  value.set("timestamp", uie::Value(Team::idToString(timestamp)));
  value.set("count", uie::Value(count));
  value.set("content", uie::Value(Team::searchKindText(kind)));
  postUIEventValue("chat-search-history-change", value);
}

void TeamChatController::onMemberChanged(Team::TeamChat* chat, UCC::UI::AMember*) {
  if (chat) postChatChange(chat);
}

void TeamChatController::onMutedChanged(Team::TeamChat* chat) {
  if (chat) postChatChange(chat);
}

void TeamChatController::onChatRemoved(Team::TeamChat* chat) {
  if (!chat) return;
  // The event carries the id's text and not the chat, so the pages can handle it after the chat
  // has gone.
  uie::Value value = uie::Value::map();
  value.set("chatId", uie::Value(chatIdText(chat)));
  postUIEventValue("chat-remove", value);
}

void TeamChatController::onActiveChanged(Team::TeamChat* chat) {
  // A conference chat that turns active after the meeting changed last is
  // the meeting's chat from now on. Looked at after the client's own
  // notification: the change reaches the meeting, whose answer may replace
  // the client.
  activeCallChat_ = findActiveCallChat();
  std::weak_ptr<TeamChatController> weak = weak_from_this();
  // By the time this runs the chat may have changed again. refreshMeetingChat looks afresh and
  // stays quiet if the key is the one already known, so several activations in a row do no harm.
  async::defer([weak] {
    if (auto me = weak.lock()) me->refreshMeetingChat();
  });
  chatActiveChanged(chat);
}

void TeamChatController::onDraftChanged(Team::TeamChat* chat) {
  if (!chat) return;
  // The draft has its own event, and the chat's general change follows for pages that show the
  // chat as a whole.
  postUIEventValue("chat-draft-change", chatMap(chat));
  postChatChange(chat);
}

void TeamChatController::onAttendeeChanged(uint32_t attendee, int32_t kind) {
  // Other kinds of attendee change do not show in the chat, and leaving early spares the look-ups
  // below.
  if (kind != 3 && kind != 15 && kind != 16) return;
  if (!activeCallChat_) return;
  auto attendees = neighbours_.meeting.conferenceAttendees();
  auto found = attendees ? attendees->getAttendee(tb::types::SessionId{attendee}) : nullptr;
  // The attendee may have left between the signal and this look-up.
  if (!found) return;
  // A guest has no user id; the chat knows it by its attendee number.
  const uint64_t user = found->getUserId();
  // User id 0 with attendee number 7 is posted as "7"; any other user id is posted in its own text
  // form.
  postAttendeeChange(activeCallChat_, user ? Team::uidToString(user) : std::to_string(attendee));
}

// ---- messages ----

bool TeamChatController::isRunningConferenceChat(Team::TeamChat* chat) const {
  // The kind of chat and its active flag are not enough: a chat of an earlier conference can still
  // be in the list, so its id is compared with that of the present conference as well.
  if (!chat || !isConference(chat) || !(chat->flags & UCC::UI::AChat::kActive)) return false;
  if (!neighbours_.meeting.hasConference()) return false;
  const TeamChatGuestInfo conference = neighbours_.meeting.conferenceGuestInfo();
  const uint64_t first = static_cast<uint64_t>(conference.firstHigh) << 32 | conference.firstLow;
  return first != 0 && chat->isConferenceChatOf(first);
}

// Expects a chat and a message that are not null, which onMessageReceived checks. It decides
// separately on the pop-up summary and on the unread count event.
void TeamChatController::notifyArrival(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  // The user is looking at the chat already, so neither a summary nor a new count is needed.
  if (chat->flags & UCC::UI::AChat::kVisible) return;
  if (message->kind != kMessageText && message->kind != kMessageCall) return;
  // Read on every arrival: the settings page may have changed them.
  const Preferences* prefs = neighbours_.preferences();
  const std::string rule = prefs ? prefs->presence.settings.chat_notifications : std::string("All");
  // "All" reports each message. "First" reports when the unread count is exactly 1: the first
  // unread message is announced, and the next one, with a count of 2, is not. Any other rule
  // reports nothing.
  const bool notify = rule == "All" || (rule == "First" && chat->messages().unreadCount() == 1);
  const bool conferenceChat = isRunningConferenceChat(chat);
  UCC::UI::ACallInfo* call = chat->currentCall();
  const bool joined = call && call->ownState == Team::TeamChat::kCallJoined;
  Team::TeamUser* self = selfUser();
  const bool doNotDisturb = self && self->info().status().kind == kStatusDoNotDisturb;
  const bool own = (message->flags & UCC::UI::AMessage::kOwn) != 0;
  // A conference chat counts only while its conference is the present one, and messages the user
  // wrote, for instance on another device, are not announced.
  if (!notify || (isConference(chat) && !conferenceChat) || own) return;

  bool sound = true;
  // With this preference set, the summary is silent from the moment the meeting is running, though
  // it is still shown.
  if (prefs && prefs->presence.settings.disable_in_conference_audio_notifications)
    sound = neighbours_.meeting.meetingState() < Meeting::kMeetingRunning;
  // Do-not-disturb holds the summary back unless the user has joined this chat's call or the chat
  // belongs to the running conference. A muted chat gets no summary either, but its unread count
  // is still posted below.
  if (!chat->isMuted() && message->metaKind != 1 && !(doNotDisturb && !joined && !conferenceChat) && chatSummary_) {
    Chat::ChatSummary::Summary summary;
    summary.title = Team::messageAuthorName(message, chat);
    summary.text = message->text.empty() ? message->altText : message->text;
    summary.sound = sound;
    summary.chatId = Team::chatKeyOf(chat->id());
    chatSummary_->setSummary(std::move(summary), neighbours_.notifications());
  }
  postUnreadMessagesCount(chat);
}

void TeamChatController::onMessageReceived(Team::TeamChat* chat, UCC::UI::AMessage* message, bool history) {
  // Only new messages are announced. Loaded history skips this block and goes to the
  // messageReceived listeners alone, with the flag that tells them so.
  if (!history && chat && message) {
    postUIEventValue("chat-message-arrival", Team::messageValue(chat, message, false, false));
    notifyArrival(chat, message);
    postChatMessageRecentChange(chat);
  }
  messageReceived(chat, message, history);
}

void TeamChatController::onMessageSent(Team::TeamChat* chat, UCC::UI::AMessage* message, uint32_t, uint32_t) {
  if (!chat) return;
  postChatMessageChange(chat, message);
  postChatMessageRecentChange(chat);
}

void TeamChatController::onMessageChanged(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  // The message is not tested here; only the chat has to exist.
  if (!chat) return;
  postChatMessageChange(chat, message);
  postChatMessageRecentChange(chat);
  messageChanged(chat, message);
}

void TeamChatController::onHistoryFailed(Team::TeamChat* chat, int32_t code, const std::string& text) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("code", uie::Value(code));
  value.set("message", uie::Value(text));
  postUIEventValue("chats-load-error", value);
}

void TeamChatController::onHistoryLoaded(Team::TeamChat* chat, int32_t count, bool flag, bool firstLoad) {
  if (!chat) return;
  // The messages go out first and the unread count after them, since a loaded page can change that
  // count.
  postChatMessagesChange(chat, count, flag, firstLoad);
  postUnreadMessagesCount(chat);
}

// ---- the notification summary and opening chats ----

void TeamChatController::dropChatSummary() {
  // Once dropped, the summary is not made again here: notifyArrival tests for it and goes on with
  // the unread count alone.
  if (!chatSummary_) return;
  chatSummary_->switchOff();
  chatSummary_.reset();
}

std::shared_ptr<Chat::ChatSummary> TeamChatController::chatSummary() const { return chatSummary_; }

bool TeamChatController::clientStarted() const { return clientStarted_; }

// Opens a chat that the client already knows; unlike openPrivateChat it creates none. The screen
// is switched first, so the user lands on the chats even when the result is null.
Team::TeamChat* TeamChatController::openChat(const ChatId& chatId) {
  neighbours_.screens.goToScreen(kChatsScreen);
  if (!client_ || !client_->mainPersona()) return nullptr;
  const std::string key = Team::chatIdToString(chatId);
  Team::TeamChat* chat = findChat(UCC::UserChatID::fromChatKey(key, client_->mainPersona()->uid()));
  if (!chat) return nullptr;
  // Remembered only after the chat was found, so an unknown id does not replace the last good one.
  if (Preferences* prefs = neighbours_.preferences()) prefs->presence.settings.last_chat = key;
  // After the screen switch, so that the pages that show the chat exist.
  async::defer([value = chatMap(chat)] { postUIEventValue("chat-open", value); });
  return chat;
}

Team::TeamChat* TeamChatController::openPrivateChat(uint64_t userId) {
  if (!client_ || !client_->mainPersona()) return nullptr;
  auto* list = dynamic_cast<UCC::UI::AChatsList*>(client_->mainPersona()->chatsList());
  if (!list) return nullptr;
  // The screen is switched only once a list is there to take the chat; without a client the user
  // stays where they are.
  neighbours_.screens.goToScreen(kChatsScreen);
  auto* chat = dynamic_cast<Team::TeamChat*>(list->findOrCreatePrivateChat(userId));
  if (!chat) return nullptr;
  // As openChat: the chat shown when the messages screen draws next, which
  // may be before the screen hears of the chat (its page still loading).
  if (Preferences* prefs = neighbours_.preferences()) prefs->presence.settings.last_chat = Team::chatIdToString(chat->id());
  // The event holds the chat: a list that drops it meanwhile does not free it.
  std::weak_ptr<TeamChatController> weak = weak_from_this();
  RefObj::Ptr held(chat);
  // The client is checked again when this runs, as it may have been released in between. The held
  // reference keeps the chat itself alive until then.
  async::defer([weak, held] {
    auto me = weak.lock();
    if (me && me->client_) me->postChatAdd(held.as<Team::TeamChat>(), true);
  });
  return chat;
}

// Posts no event and does not set the last chat, unlike openPrivateChat. The result is null
// without a persona or a list, or when the list returns no chat of this type.
Team::TeamChat* TeamChatController::startGroupChat(const std::set<uint64_t>& users, const std::string& title) {
  if (!client_ || !client_->mainPersona()) return nullptr;
  auto* list = dynamic_cast<UCC::UI::AChatsList*>(client_->mainPersona()->chatsList());
  if (!list) return nullptr;
  neighbours_.screens.goToScreen(kChatsScreen);
  return dynamic_cast<Team::TeamChat*>(list->startGroupChat(users, title, nullptr));
}

int32_t TeamChatController::meetingState() const { return neighbours_.meeting.meetingState(); }

}  // namespace Controllers
