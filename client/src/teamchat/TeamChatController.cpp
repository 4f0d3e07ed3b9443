#include "teamchat/TeamChatController.h"

#include <utility>

#include "account/AccountController.h"
#include "contacts/ContactsController.h"
#include "i18n/I18nController.h"
#include "phone/PhoneState.h"
#include "screen/JoinForm.h"
#include "spc/PhoneNumber.h"
#include "teamchat/InviteBody.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/OutgoingMessage.h"
#include "application/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"
#include "async/WaitForTask.h"
#include "i18n/Translate.h"
#include "phone/PhoneController.h"
#include "phone/PhoneTasks.h"
#include "ui/UIHost.h"
#include "meeting/chatcall/IChatCall.h"
#include "meeting/IMeeting.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "meeting/IMeetingController.h"
#include "notifications/NotificationController.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "screen/ScreenControl.h"
#include "teamchat/ChatSummary.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ChatValueBuilder.h"
#include "teamchat/FileStorageClient.h"
#include "teamchat/TaskGetPresenceConfig.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/Error.h"
#include "remotefile/Attachment.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/APersona.h"
#include "ui/UIEvents.h"
#include "update/UpdateManager.h"
#include "webapi/webdata/Subscription.h"

namespace Controllers {

namespace {

// The neighbours as the application holds them, reached through the
// controller registry. The meeting controller is used through its
// interface only.
class RegistryNeighbours : public TeamChatNeighbours {
 public:
  boost::signals2::signal<void(bool)>* signedInSignal() override {
    auto account = Application::App::getAccountController();
    return account ? &account->loggedInChanged : nullptr;
  }
  bool isSignedIn() const override {
    auto account = Application::App::getAccountController();
    return account && account->isLoggedIn();
  }
  std::pair<std::string, std::string> subscriptionCredentials() const override {
    auto account = Application::App::getAccountController();
    auto subscription = account ? account->subscription() : nullptr;
    if (!subscription) return {};
    return {subscription->id, subscription->ws_token};
  }
  static std::shared_ptr<Meeting::IMeetingController> meeting() { return Application::App::getIMeetingController(); }
  boost::signals2::signal<void(bool)>* conferenceRunningSignal() override {
    auto m = meeting();
    return m ? &m->meetingRunningChanged : nullptr;
  }
  boost::signals2::signal<void()>* meetingChangedSignal() override {
    auto m = meeting();
    return m ? &m->stateChanged : nullptr;
  }
  boost::signals2::signal<void(const tb::meeting::Attribute&)>* conferenceAttributeSignal() override {
    auto m = meeting();
    return m ? &m->conferenceAttributeChanged : nullptr;
  }
  bool isInConference() const override {
    auto m = meeting();
    if (!m || m->currentMeetingState() < Meeting::kMeetingRunning) return false;
    auto current = m->currentMeeting();
    return current && (current->type() == Meeting::IMeeting::conference ||
                       current->type() == Meeting::IMeeting::chatCall);
  }
  bool hasConference() const override {
    auto m = meeting();
    return m && m->conference();
  }
  int32_t meetingState() const override {
    auto m = meeting();
    return m ? m->currentMeetingState() : 0;
  }
  bool conferenceCreationFlag() const override {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c && c->creationFlag();
  }
  TeamChatGuestInfo conferenceGuestInfo() const override {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    if (!c) return {};
    const auto identity = c->guestChatIdentity();
    TeamChatGuestInfo info;
    info.firstLow = static_cast<uint32_t>(identity.first);
    info.firstHigh = static_cast<uint32_t>(identity.first >> 32);
    info.secondLow = identity.second;
    info.number = identity.number;
    info.text = identity.text;
    return info;
  }
  std::string conferenceMeetingText() const override {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->meetingUrl() : std::string();
  }
  void stopMeeting(int32_t kind, uint32_t flags, const std::string& text) override {
    if (auto m = meeting()) m->stopMeeting(Meeting::StopRequest{kind, flags, text});
  }
  bool settingsShown() const override {
    auto screen = Screen::screenControl();
    return screen && screen->settingsShown();
  }
  void closeSettings() override {
    if (auto screen = Screen::screenControl()) screen->closeSettings();
  }
  void goToScreen(int32_t screen) override {
    if (auto control = Screen::screenControl()) control->goToScreen(screen);
  }
  std::shared_ptr<Update::WebConfig> remoteConfig() override {
    Update::UpdateManager* updates = Application::App::getUpdateManager();
    return updates ? updates->webConfig() : nullptr;
  }
  Preferences* preferences() override { return Application::App::getPreferences(); }
  Notifications::INotificationController* notifications() override {
    return Application::App::getNotificationController().get();
  }
  RemoteFile::IRemoteFileContainer* remoteFiles() override { return Application::App::getRemoteFileContainer(); }
  std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees() override {
    auto m = meeting();
    auto c = m ? m->conference() : nullptr;
    return c ? c->attendeeManager() : nullptr;
  }
  std::set<uint64_t> sessionAttendeeUserIds() const override {
    std::set<uint64_t> ids;
    if (auto session = Meeting::Attendee::activeSdkSession())
      session->queryAttendees([&ids](const tb::MeetingAttendeeReadonly& attendee) {
        if (const uint64_t id = attendee.getUserId()) ids.insert(id);
        return true;
      });
    return ids;
  }
  void showMainWindow() override {
    if (auto screen = Screen::screenControl()) screen->showMainWindow(true);
  }
  bool mainWindowShown() const override {
    auto screen = Screen::screenControl();
    return screen && screen->mainWindowShown();
  }
  bool applicationInFront() const override {
    auto host = Application::App::getUIHost();
    return host && host->isApplicationInFront();
  }
  bool meetingInProgress() const override {
    auto m = meeting();
    return m && m->currentMeetingData().inMeeting;
  }
  bool softPhoneCallRuns() const override {
    auto m = meeting();
    auto current = m ? m->currentMeeting() : nullptr;
    return current && current->type() == Meeting::IMeeting::softPhoneCall;
  }
  void enterChatCall(UCC::UI::AChat* chat, bool join, bool first, bool second) override {
    auto m = meeting();
    if (!m) return;
    if (join)
      m->enterChatCall(chat, first, second);
    else
      m->startChatCall(chat, first, second);
  }
  std::shared_ptr<Meeting::IChatCall> chatCall() const override {
    auto m = meeting();
    return m ? m->chatCall() : nullptr;
  }
  void checkUpdates(std::function<void(bool, std::shared_ptr<void>)> done) override {
    if (auto m = meeting())
      m->checkUpdates(std::move(done));
    else
      done(false, nullptr);
  }
  void showUpdateOffer(std::shared_ptr<void> check) override {
    if (auto screen = Screen::screenControl()) screen->showUpdateApplicationModal(std::move(check), {});
  }
  void playSound(int32_t sound, bool loop) override {
    if (auto* phone = Application::App::getPhoneController()) phone->playSound(sound, loop);
  }
  void stopSound() override {
    if (auto* phone = Application::App::getPhoneController()) phone->stopSound();
  }
  bool setIncomingCall(bool banner, bool window) override {
    auto screen = Screen::screenControl();
    return screen && screen->setIncomingCall(banner, window);
  }
  void showModal(const std::string& message, const std::string& title,
                 std::function<void(const std::string&)> answer) override {
    if (auto screen = Screen::screenControl()) screen->showModal(message, title, std::move(answer));
  }
  void lookupNumber(const std::string& number,
                    std::function<void(bool, const std::string&, const std::string&)> done) override {
    auto* phone = Application::App::getPhoneController();
    if (!phone) return done(false, std::string(), number);
    auto task = phone->lookupNumber(number, "sms");
    async::task_list::add(task);
    async::addCompletionCallback(task, [task, done] {
      done(task->answered && !task->failed, task->status, task->request.empty() ? task->number() : task->request);
    });
  }
  boost::signals2::signal<void()>* contactsChangedSignal() override {
    auto contacts = Application::App::getContactsController();
    return contacts ? &contacts->contactsChanged : nullptr;
  }
  boost::signals2::signal<void()>* languageChangedSignal() override {
    auto i18n = Application::App::getI18nController();
    return i18n ? &i18n->localeChanged : nullptr;
  }
  boost::signals2::signal<void(bool)>* smsFeatureSignal() override {
    auto* phone = Application::App::getPhoneController();
    return phone ? &phone->smsEnabledChanged : nullptr;
  }
  bool smsEnabled() const override {
    auto* phone = Application::App::getPhoneController();
    return phone && phone->state().smsEnabled;
  }
  bool incomingCallShown() const override {
    auto screen = Screen::screenControl();
    return screen && screen->incomingCallShown();
  }
  bool contactUnavailableChat(std::array<uint8_t, 16>& chatKey) const override {
    auto screen = Screen::screenControl();
    return screen && screen->contactUnavailableChat(chatKey);
  }
  void joinMeeting(const std::string& meetingUrl, bool first, bool second) override {
    auto screen = Screen::screenControl();
    if (!screen) return;
    Screen::JoinForm form;
    if (auto account = Application::App::getAccountController()) {
      const auto& profile = account->getHostProfile();
      form.name = profile.first_name + (profile.last_name.empty() ? "" : " " + profile.last_name);
      form.email = profile.email;
    }
    form.meetingId = meetingUrl;
    Meeting::JoinOptions options;
    options.initialMedia = first;
    options.startWithVideo = second;
    screen->submitJoinForm(form, options);
  }
};

// The controller applyConnectionInfo works on: the first one that started a
// client.
std::weak_ptr<TeamChatController> connectionOwner;

constexpr int32_t kAttributeChatStatus = 3842;
constexpr int32_t kAttributeChatPolicy = 1;
// The main window's screen of the chats.
constexpr int32_t kChatsScreen = 4;
constexpr uint32_t kRecentChats = 30;
constexpr uint32_t kSignOutWaitMs = 2000;
// The phone's sounds.
constexpr int32_t kRingTone = Phone::kRingingSound;
constexpr int32_t kErrorTone = Phone::kErrorSound;
// The follow-up reasons of a meeting stopped for a chat call.
constexpr int32_t kJoinChatCallAfterMeeting = 6;
constexpr int32_t kStartChatCallAfterMeeting = 7;

}  // namespace

TeamChatController::TeamChatController() : TeamChatController(nullptr) {}

TeamChatController::TeamChatController(std::shared_ptr<TeamChatNeighbours> neighbours)
    : neighbours_(neighbours ? std::move(neighbours) : std::make_shared<RegistryNeighbours>()) {}

TeamChatController::~TeamChatController() {
  connections_.clear();
  attendeeConnection_.disconnect();
  if (client_) {
    client_->removeObserver(this);
    client_->setDispatcher(nullptr);
    client_->close();
    Team::TeamClient* gone = client_;
    client_ = nullptr;
    if (Team::TeamClient::current() == gone) Team::TeamClient::setCurrent(nullptr);
    delete gone;
  }
}

void TeamChatController::init() {
  LOG_DBG("[teamchat] TeamChatController::init");
  std::shared_ptr<TeamChatController> self = shared_from_this();  // bad_weak_ptr when not shared
  teamWorkerName = "TEAM";
  Team::TeamClientThread* worker = Team::TeamClientThread::instance();
  if (!worker->isServing()) worker->start();
  dispatcher_ = ThreadDispatcher::install();
  chatSummary_ = std::make_shared<Chat::ChatSummary>();

  std::weak_ptr<TeamChatController> weak = self;
  auto bind = [weak](auto member) {
    return [weak, member](auto&&... args) {
      if (auto me = weak.lock()) ((*me).*member)(std::forward<decltype(args)>(args)...);
    };
  };
  if (auto* s = neighbours_->signedInSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onSignedIn)));
  if (auto* s = neighbours_->conferenceRunningSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onConferenceRunning)));
  if (auto* s = neighbours_->meetingChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onMeetingChanged)));
  if (auto* s = neighbours_->conferenceAttributeSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::onConferenceAttribute)));
  connectRemoteFiles();
  if (auto* s = neighbours_->contactsChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::refreshChatTitles)));
  if (auto* s = neighbours_->languageChangedSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::refreshChatTitles)));
  if (auto* s = neighbours_->smsFeatureSignal())
    connections_.emplace_back(s->connect(bind(&TeamChatController::applySmsFeature)));
}

void TeamChatController::applySmsFeature(bool enabled) {
  UCC::UI::APersona* persona = client_ ? client_->mainPersona() : nullptr;
  auto* list = persona ? dynamic_cast<Team::ChatList*>(persona->chatsList()) : nullptr;
  if (!list || list->isSmsIncluded() == enabled) return;
  if (enabled)
    list->includeSms();
  else
    list->excludeSms();
}

void TeamChatController::connectRemoteFiles() {
  if (remoteFilesConnected_) return;
  RemoteFile::IRemoteFileContainer* files = neighbours_->remoteFiles();
  if (!files) return;
  remoteFilesConnected_ = true;
  std::weak_ptr<TeamChatController> weak = weak_from_this();
  connections_.emplace_back(files->avatarChanged.connect([weak](uint64_t id) {
    if (auto me = weak.lock()) me->postUserChange(id);
  }));
  connections_.emplace_back(files->attachmentChanged.connect([weak](const std::string& key) {
    auto me = weak.lock();
    if (!me) return;
    auto [chat, message] = me->findMessageOfFile(key);
    if (chat && message) me->postChatMessageChange(chat, message);
  }));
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
  connections_.emplace_back(files->linkPreviewImageChanged.connect([weak, container](const std::string& url) {
    auto me = weak.lock();
    if (!me) return;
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

void TeamChatController::start() {
  LOG_DBG("[teamchat] TeamChatController::start");
  clientStarted_ = true;
  // An account signed in by its stored tokens before the signals were
  // followed.
  if (neighbours_->isSignedIn() && !connected_ && !client_) startClientForAccount();
}

void TeamChatController::stop() {
  LOG_DBG("[teamchat] TeamChatController::stop");
  releaseClient();
}

// ---- sign-in, conference and meeting changes ----

void TeamChatController::onSignedIn(bool signedIn) {
  if (signedIn) {
    if (neighbours_->hasConference() && neighbours_->meetingState() == Meeting::kMeetingRunning) {
      if (neighbours_->settingsShown()) neighbours_->closeSettings();
      neighbours_->stopMeeting(3, 1, neighbours_->conferenceMeetingText());
      return;
    }
    if (connected_) return;
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::defer([weak] {
      if (auto me = weak.lock()) me->startClientForAccount();
    });
    return;
  }
  if (neighbours_->isInConference()) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    std::shared_ptr<TeamChatNeighbours> neighbours = neighbours_;
    async::waitForWithTimeout([neighbours] { return !neighbours->isInConference(); },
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
    attendeeConnection_.disconnect();
    if (neighbours_->isInConference())
      if (auto attendees = neighbours_->conferenceAttendees()) {
        std::weak_ptr<TeamChatController> weak = weak_from_this();
        attendeeConnection_ = attendees->attendeeChanged.connect(
            [weak](tb::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
              if (auto me = weak.lock()) me->onAttendeeChanged(id.value, static_cast<int32_t>(reason));
            });
      }
    if (presenceStatus == 1) setPresenceStatus(5, std::string());
    refreshConferenceChatTitles();
    return;
  }
  refreshConferenceChatTitles();
  if (guest_ || !neighbours_->isSignedIn()) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::defer([weak] {
      if (auto me = weak.lock()) me->releaseClient();
    });
  }
  attendeeConnection_.disconnect();
  activeCallChat_ = nullptr;
  if (meetingChatId) {
    meetingChatId.reset();
    meetingChatChanged(meetingChatId);
  }
  setPresenceStatus(presenceStatus, std::string());
}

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
  if (releasing_) return;
  if (findActiveCallChat() != activeCallChat_) refreshMeetingChat();
  refreshConferenceChatTitles();
  if (!neighbours_->isSignedIn()) {
    if (!neighbours_->hasConference() || neighbours_->conferenceCreationFlag()) return;
    const TeamChatGuestInfo info = neighbours_->conferenceGuestInfo();
    if (!info.complete()) return;
    // A guest client already in this conference's chat keeps running.
    if (client_ && guest_ && info == guestInfo_) return;
    startClient({std::string(), std::string(), false, true, true}, info);
    return;
  }
  if (!connected_) {
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::defer([weak] {
      if (auto me = weak.lock()) me->startClientForAccount();
    });
  }
}

void TeamChatController::onConferenceAttribute(const tb::meeting::Attribute& attribute) {
  if (attribute.getId() != kAttributeChatStatus && attribute.getId() != kAttributeChatPolicy) return;
  if (activeCallChat_) postChatChange(activeCallChat_);
}

// ---- starting and releasing the client ----

void TeamChatController::startClientForAccount() {
  std::string login, password;
  if (Preferences* prefs = neighbours_->preferences()) {
    const auto& identity = prefs->identity;
    if (!identity.access_token.empty() && !identity.refresh_token.empty() && !identity.subscription_id.empty()) {
      login = identity.subscription_id;
      password = identity.ws_token;
    }
  }
  if (login.empty() && password.empty()) std::tie(login, password) = neighbours_->subscriptionCredentials();
  if (login.empty() || password.empty()) return;
  startClient({login, password, true, false, false}, TeamChatGuestInfo{});
}

void TeamChatController::startClient(const TeamChatCredentials& credentials, const TeamChatGuestInfo& guestInfo) {
  // Remembered on the first call; a remembered controller that has gone is
  // replaced by this one.
  if (connectionOwner.expired()) connectionOwner = weak_from_this();
  if (client_ && credentials.login == connectionInfo_.login && credentials.password == connectionInfo_.password &&
      !credentials.forceRestart) {
    applyConnectionInfo(makeConnectionInfo(credentials), credentials.guest, guestInfo);
    return;
  }
  createClient();
  Preferences* prefs = neighbours_->preferences();
  if (prefs && prefs->presence.load_config) {
    auto task = std::make_shared<Team::TaskGetPresenceConfig>(neighbours_->remoteConfig(), prefs);
    async::task_list::add(task);
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    async::addCompletionCallback(task, [weak, credentials, guestInfo] {
      if (auto me = weak.lock()) applyConnectionInfo(me->makeConnectionInfo(credentials), credentials.guest, guestInfo);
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
  info.loginOptions |= 0x3u;
  const Preferences* prefs = neighbours_->preferences();
  if (prefs && !prefs->presence.server.url.empty()) {
    // A configured address that ends in a slash gets no second one.
    std::string url = prefs->presence.server.url;
    if (url.back() == '/') url.pop_back();
    info.serverUrl = url + (credentials.guest ? "/4g" : "/4u");
  }
  return info;
}

void TeamChatController::applyConnectionInfo(const UCC::ConnectionInfo& info, bool guest,
                                             const TeamChatGuestInfo& guestInfo) {
  auto me = connectionOwner.lock();
  if (!me || !me->client_) return;
  me->guest_ = guest;
  me->guestInfo_ = guest ? guestInfo : TeamChatGuestInfo{};
  if (guest)
    me->client_->requestGuestInfo(
        static_cast<uint64_t>(guestInfo.firstHigh) << 32 | guestInfo.firstLow,
        static_cast<uint64_t>(guestInfo.secondHigh) << 32 | guestInfo.secondLow, guestInfo.number, guestInfo.text);
  me->client_->start(info, true);
  me->connectionInfo_ = info;
}

void TeamChatController::createClient() {
  releaseClient();
  Team::TeamClientThread::instance();
  auto* client = new Team::TeamClient();
    client->setDispatcher(dispatcher_ ? dispatcher_ : ThreadDispatcher::install());
  client_ = client;
  Team::TeamClient::setCurrent(client);
  client->addObserver(this);
  client->init(0, std::string(), false);
  client->setAttachmentLoader(FileStorage::FileStorageClient::instance());
  connectionInfo_ = UCC::ConnectionInfo();
  connectionState_ = 0;
  applySmsFeature(neighbours_->smsEnabled());
  clientChanged();
}

void TeamChatController::releaseClient() {
  if (!client_) return;
  // The attachment records name chats and messages of this client.
  if (RemoteFile::IRemoteFileContainer* files = neighbours_->remoteFiles()) files->clearAttachments();
  client_->removeObserver(this);
  client_->setDispatcher(nullptr);
  client_->close();
  Team::TeamClient* gone = client_;
  client_ = nullptr;
  // The chats these pointed into go with the client; the running chat call
  // lets go of its chat too.
  if (auto chatCall = neighbours_->chatCall()) chatCall->onCallUpdated(nullptr, nullptr);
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
  onUnreadCountChanged(0);
}

void TeamChatController::setPresenceStatus(int32_t code, const std::string& text) {
  if (!client_) return;
  customPresence_ = !text.empty();
  client_->setStatus(static_cast<uint32_t>(code), text);
  onUserChanged(selfUser());
}

// ---- look-ups ----

Team::TeamChat* TeamChatController::findChat(const UCC::UserChatID& chatId) const {
  if (!client_) return nullptr;
  UCC::UI::BaseChatsList* list = nullptr;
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
  if (!neighbours_->hasConference() || neighbours_->meetingState() != Meeting::kMeetingRunning) return {};
  return neighbours_->sessionAttendeeUserIds();
}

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
  const TeamChatGuestInfo conference = neighbours_->conferenceGuestInfo();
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
    const Team::ChatName before = chat->name();
    chat->refreshName();
    if (chat->name().main != before.main || chat->name().additional != before.additional) changed(chat);
  }
}
}  // namespace

void TeamChatController::refreshChatTitles() {
  if (!client_ || !client_->mainPersona()) return;
  renameChats(client_->mainPersona()->chatsList(), [this](Team::TeamChat* chat) { postChatChange(chat); });
}

void TeamChatController::refreshConferenceChatTitles() {
  if (!client_) return;
  renameChats(client_->confChatsList(), [this](Team::TeamChat* chat) { postChatChange(chat); });
}

// ---- the client's events ----

void TeamChatController::onClientDestroyed(Team::TeamClient* client) {
  if (client != client_) return;
  client_ = nullptr;
  activeCallChat_ = nullptr;
  ringingChat_ = nullptr;
}

void TeamChatController::onConnectionStateChanged(int32_t state) {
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
      std::weak_ptr<TeamChatController> weak = weak_from_this();
      Application::runOnUIThread([weak] {
        if (auto me = weak.lock()) me->requestRecentChats();
      });
      if (UCC::UI::AUser* me = client_ && client_->mainPersona() ? client_->mainPersona()->owner() : nullptr) {
        if (me->info().status().kind == 1) {
          presenceStatus = 1;
          setPresenceStatus(1, std::string());
        }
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
  if (list && list->size() == 0) list->loadRecent(kRecentChats);
}

void TeamChatController::onError(UCC::Error* error) {
  LOG_FLT("TeamChat error: %s", error ? error->message.c_str() : "");
}

void TeamChatController::onUserChanged(UCC::UI::AUser* user) {
  if (user) postUserChange(user->uid());
}

void TeamChatController::onUnreadCountChanged(int32_t) {
  const uint32_t count = unreadChatsCount();
  uie::Value value = uie::Value::map();
  value.set("count", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("unread-chats-count-change", value);
  unreadChatsChanged(count);
}

// ---- the chat screen's events ----

namespace {

uie::Value chatMap(Team::TeamChat* chat) {
  uie::Value value = uie::Value::map();
  value.set("chat", Team::chatValue(chat));
  return value;
}

std::string chatIdText(Team::TeamChat* chat) { return Team::chatIdToString(Team::chatKeyOf(chat->id())); }

uint32_t chatsInList(Team::TeamClient* client) {
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
  return list ? static_cast<uint32_t>(list->size()) : 0;
}

constexpr uint32_t kMessageText = 3;
constexpr uint32_t kMessageCall = 4;
constexpr uint32_t kConferenceChat = 4;
constexpr uint32_t kStatusDoNotDisturb = 5;

bool isConference(const Team::TeamChat* chat) { return chat->info().type == kConferenceChat; }

}  // namespace

void TeamChatController::postChatChange(Team::TeamChat* chat) { postUIEventValue("chat-change", chatMap(chat)); }

void TeamChatController::postChatParticipantsChange(Team::TeamChat* chat) {
  postUIEventValue("chat-participants-change", chatMap(chat));
}

void TeamChatController::postChatAdd(Team::TeamChat* chat, bool started) {
  uie::Value value = chatMap(chat);
  value.set("started", uie::Value(started));
  postUIEventValue("chat-add", value);
  chatAdded(chat, chat ? static_cast<uint32_t>(chat->place) : 0, started);
}

void TeamChatController::postChatsChange(uint32_t count) {
  uie::Value value = uie::Value::map();
  value.set("chatsCount", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("chats-change", value);
}

void TeamChatController::postMoreChatsAvailable(uint32_t count) {
  uie::Value value = uie::Value::map();
  value.set("chatsCount", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("more-chats-available", value);
}

void TeamChatController::postChatMessagesChange(Team::TeamChat* chat, int32_t count, bool top, bool initial) {
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("count", uie::Value(count));
  value.set("top", uie::Value(top));
  value.set("initial", uie::Value(initial));
  postUIEventValue("chat-messages-change", value);
}

void TeamChatController::postChatMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  postUIEventValue("chat-message-change", Team::messageValue(chat, message, true, false));
}

void TeamChatController::postChatMessageRecentChange(Team::TeamChat* chat) {
  UCC::UI::AMessage* newest = chat ? chat->messages().newest() : nullptr;
  postUIEventValue("chat-message-recent-change", Team::messageValue(chat, newest, true, false));
}

void TeamChatController::postConnectionChanged(int32_t state) {
  uie::Value value = uie::Value::map();
  value.set("state", uie::Value(state));
  postUIEventValue("chat-connection-changed", value);
}

void TeamChatController::postUserChange(uint64_t userId) {
  postUIEventValue("chat-user-change", uie::Value(Team::uidToString(userId)));
}

void TeamChatController::postAttendeeChange(Team::TeamChat* chat, const std::string& attendee) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("chatId", uie::Value(chatIdText(chat)));
  value.set("id", uie::Value(attendee));
  postUIEventValue("chat-attendee-change", value);
}

void TeamChatController::postUnreadMessagesCount(Team::TeamChat* chat) {
  if (!chat) return;
  const uint32_t count = chat->messages().unreadCount();
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("count", uie::Value(static_cast<int32_t>(count)));
  value.set("conference", uie::Value(isConference(chat)));
  postUIEventValue("unread-messages-count-change", value);
  chatUnreadChanged(chat, count);
}

uint32_t TeamChatController::unreadChatsCount() const {
  if (!client_) return 0;
  uint32_t count = 0;
  if (Team::ChatList* list = client_->mainChatList()) count = static_cast<uint32_t>(list->unreadCount());
  if (activeCallChat_ && isConference(activeCallChat_) && activeCallChat_->messages().unreadCount() != 0) ++count;
  return count;
}

std::pair<Team::TeamChat*, UCC::UI::AMessage*> TeamChatController::findMessageOfFile(const std::string& key) const {
  RemoteFile::IRemoteFileContainer* files = neighbours_->remoteFiles();
  std::shared_ptr<RemoteFile::Attachment> record = files ? files->findAttachment(key) : nullptr;
  if (!record || !client_ || !client_->mainPersona()) return {nullptr, nullptr};
  Team::TeamChat* chat = findChat(
      UCC::UserChatID::fromChatKey(Team::chatIdToString(record->chatKey()), client_->mainPersona()->uid()));
  if (!chat) return {nullptr, nullptr};
  UCC::UI::AMessage* message = chat->findMessage(record->messageTimestamp());
  if (!message) return {nullptr, nullptr};
  return {chat, message};
}

void TeamChatController::onUserAdded(UCC::UI::AUser* user) { postUIEventValue("chats-user-added", Team::userValue(user)); }

void TeamChatController::onFavoritesChanged() { postUIEvent("chats-users-favorites-change"); }

void TeamChatController::onChatPlaced(Team::TeamChat* chat, int32_t previous) {
  if (!chat) return;
  // A chat placed in the list came from the server (a colleague wrote or
  // began typing in it, or the list loaded it): never one the user started,
  // which is announced by onChatAdded or by the call that opened it. The
  // pages show a started chat at once; this one they only list.
  if (previous == -1) postChatAdd(chat, false);
  chatPlaced(chat, static_cast<uint32_t>(chat->place));
}

void TeamChatController::onMoreChatsAvailable(uint32_t count) { postMoreChatsAvailable(count); }

void TeamChatController::onChatsLoadFailed(int32_t code, const std::string& text) {
  uie::Value value = uie::Value::map();
  value.set("code", uie::Value(code));
  value.set("message", uie::Value(text));
  postUIEventValue("chats-load-failed", value);
}

void TeamChatController::onChatsChanged() { postChatsChange(chatsInList(client_)); }

void TeamChatController::onChatAdded(Team::TeamChat* chat) {
  if (chat) postChatAdd(chat, true);
}

void TeamChatController::postMemberChange(const char* event, Team::TeamChat* chat, UCC::UI::AMember* member) {
  if (!chat) return;
  UCC::UI::AUser* user = member ? member->user() : nullptr;
  uie::Value value = uie::Value::map();
  value.set("chatId", uie::Value(chatIdText(chat)));
  value.set("userId", uie::Value(user ? Team::uidToString(user->uid()) : std::string()));
  value.set("self", uie::Value(user && user->isMe()));
  postUIEventValue(event, value);
  postMembersChanged(chat);
}

void TeamChatController::postMembersChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postChatParticipantsChange(chat);
  postChatChange(chat);
  chatMembersChanged(chat);
}

void TeamChatController::onMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) {
  postMemberChange("chat-member-removed", chat, member);
}

void TeamChatController::onMemberAdded(Team::TeamChat* chat, UCC::UI::AMember* member) {
  postMemberChange("chat-member-added", chat, member);
}

void TeamChatController::onGuestAdded(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }
void TeamChatController::onGuestChanged(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }
void TeamChatController::onGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }

void TeamChatController::onTitleChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postUIEventValue("chat-title-change", chatMap(chat));
  postChatChange(chat);
}

void TeamChatController::onFavoriteChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postChatChange(chat);
  postChatsChange(chatsInList(client_));
}

// The calls' own work comes with the chat actions; the screen learns of
// each change through the chat's value.
std::shared_ptr<Meeting::IChatCall> TeamChatController::matchingChatCall(Team::TeamChat* chat) const {
  auto call = neighbours_->chatCall();
  return call && chat && call->chat() == chat ? call : nullptr;
}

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
  if (call && !Meeting::isOwnCall(call) && call->ownState != Team::TeamChat::kCallJoined &&
      call->mudState != Team::TeamChat::kCallJoined) {
    cancelCallTimeout();
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    callTimeoutTask_ = std::make_shared<async::deferTask>(kRingTimeoutMs, [weak] {
      auto me = weak.lock();
      if (me && me->ringingChat_) me->setRingingChat(nullptr);
    });
    async::task_list::add(callTimeoutTask_);
    setRingingChat(chat);
  }
  auto chatCall = neighbours_->chatCall();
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
  if (ringingChat_ && call && call->mudState == Team::TeamChat::kCallJoined) setRingingChat(nullptr);
  auto chatCall = neighbours_->chatCall();
  if (chatCall && neighbours_->meetingInProgress()) {
    activeCallChat_ = findActiveCallChat();
    chatCall->onCallUpdated(call, activeCallChat_);
  }
  if (chat) postChatChange(chat);
}
void TeamChatController::onCallEnded(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
  if (auto chatCall = matchingChatCall(chat)) chatCall->onCallFinished(call, chat);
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
  if (!callTimeoutTask_) return;
  callTimeoutTask_->cancel();
  callTimeoutTask_.reset();
}

void TeamChatController::setRingingChat(Team::TeamChat* chat) {
  if (ringingChat_ && chat) return;
  if (!ringingChat_ && chat) {
    UCC::UI::ACallInfo* call = chat->currentCall();
    if (!call || Meeting::isOwnCall(call) || call->ownState == Team::TeamChat::kCallJoined) chat = nullptr;
  }
  ringingChat_ = chat;
  if (chat) {
    const bool busy = neighbours_->isInConference() || neighbours_->meetingState() == 1;
    const bool window = busy || !neighbours_->applicationInFront();
    if (neighbours_->setIncomingCall(!busy, window) && !busy) neighbours_->playSound(kRingTone, true);
    return;
  }
  cancelCallTimeout();
  if (neighbours_->setIncomingCall(false, false)) neighbours_->stopSound();
}

void TeamChatController::closeIncomingCall() {
  if (neighbours_->setIncomingCall(false, false)) neighbours_->stopSound();
}

// --- Personal invitations ------------------------------------------------------

void TeamChatController::onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) {
  if (!invite || invite->outgoing()) return;
  if (!pendingInvite_.id.empty() || neighbours_->incomingCallShown()) {
    invite->decline();
    return;
  }
  if (Team::TeamUser* self = selfUser(); self && self->uid() == invite->peer()) return;
  Team::PersonalInviteBody body;
  Team::parseJson(invite->text(), body, "");
  if (body.meeting_url.empty()) {
    invite->decline();
    return;
  }
  pendingInvite_ = {invite->uuid(), Team::uidToString(invite->peer()), body.meeting_url};
  const bool busy = neighbours_->isInConference() || neighbours_->meetingState() == 1;
  const bool window = busy || !neighbours_->applicationInFront();
  if (neighbours_->setIncomingCall(!busy, window) && !busy) neighbours_->playSound(kRingTone, true);
}

void TeamChatController::onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t) {
  if (!invite || pendingInvite_.id.empty() || invite->uuid() != pendingInvite_.id) return;
  pendingInvite_ = {};
  closeIncomingCall();
}

void TeamChatController::acceptPersonalInvite(bool first, bool second) {
  if (pendingInvite_.id.empty()) return;
  neighbours_->showMainWindow();
  const std::string meetingUrl = pendingInvite_.meetingUrl;
  if (UCC::UI::APersonalInvite* invite = client_ ? client_->findPersonalInvite(pendingInvite_.id) : nullptr)
    invite->accept();
  pendingInvite_ = {};
  closeIncomingCall();
  std::weak_ptr<TeamChatController> weak = shared_from_this();
  const uint32_t flags = 1u | (first ? 64u : 0u) | (second ? 128u : 0u);
  async::task_list::stepSoon(async::waitFor(
      [weak] {
        auto me = weak.lock();
        return !me || me->neighbours_->mainWindowShown();
      },
      [weak, meetingUrl, flags, first, second] {
        auto me = weak.lock();
        if (!me) return;
        if (me->neighbours_->hasConference() && me->neighbours_->meetingState() == Meeting::kMeetingRunning) {
          me->neighbours_->stopMeeting(3, flags, meetingUrl);
          return;
        }
        async::defer([weak, meetingUrl, first, second] {
          if (auto again = weak.lock()) again->neighbours_->joinMeeting(meetingUrl, first, second);
        });
      }));
}

void TeamChatController::declinePersonalInvite() {
  if (pendingInvite_.id.empty()) return;
  if (UCC::UI::APersonalInvite* invite = client_ ? client_->findPersonalInvite(pendingInvite_.id) : nullptr)
    invite->decline();
  pendingInvite_ = {};
  closeIncomingCall();
}

void TeamChatController::sendTextToScreenChat(const std::string& text) {
  ChatId key{};
  if (!text.empty() && neighbours_->contactUnavailableChat(key)) {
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
  neighbours_->goToScreen(kChatsScreen);
}

Team::TeamChat* TeamChatController::findPhoneChat(const std::string& number) const {
  UCC::UI::APersona* persona = client_ ? client_->mainPersona() : nullptr;
  UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
  if (!list) return nullptr;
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
  const char* title = nullptr;
  const char* text = nullptr;
  if (neighbours_->softPhoneCallRuns()) {
    title = "Leave Call";
    text = "You are already participating in the call. Do you want to leave it and hop to the new meeting ?";
  } else if (neighbours_->meetingInProgress()) {
    title = "Leave Meeting";
    text = "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?";
  }
  if (!title) {
    action();
    return true;
  }
  neighbours_->showModal(I18n::translate(text), I18n::translate(title), [action](const std::string& answer) {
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

void TeamChatController::placeChatCall(const ChatId& chatId, bool join, bool first, bool second) {
  neighbours_->showMainWindow();
  auto self = shared_from_this();
  // The user waits on each of these steps: none waits for a pass.
  auto go = [self, chatId, join, first, second] {
    auto& n = *self->neighbours_;
    if ((n.hasConference() && n.meetingState() == Meeting::kMeetingRunning) || n.softPhoneCallRuns()) {
      const uint32_t flags = 1u | (first ? 64u : 0u) | (second ? 128u : 0u);
      n.stopMeeting(join ? kJoinChatCallAfterMeeting : kStartChatCallAfterMeeting, flags, Team::chatIdToString(chatId));
      return;
    }
    std::weak_ptr<TeamChatController> weak = self;
    n.checkUpdates([weak, chatId, join, first, second](bool required, std::shared_ptr<void> check) {
      auto me = weak.lock();
      if (!me) return;
      if (required) {
        if (join && me->neighbours_->setIncomingCall(true, false)) me->neighbours_->stopSound();
        me->neighbours_->showUpdateOffer(check);
        return;
      }
      Team::TeamChat* chat = me->openChat(chatId);
      if (!chat) return;
      if (join) me->setRingingChat(nullptr);
      RefObj::Ptr held(chat);
      async::task_list::stepSoon(async::defer([weak, held, join, first, second] {
        if (auto again = weak.lock())
          again->neighbours_->enterChatCall(held.as<Team::TeamChat>(), join, first, second);
      }));
    });
  };
  async::task_list::stepSoon(async::waitFor([self] { return self->neighbours_->mainWindowShown(); }, go));
}

void TeamChatController::openPhoneChat(const std::string& number) {
  auto self = shared_from_this();
  if (!neighbours_->isSignedIn()) {
    uie::Value value = uie::Value::map();
    value.set("reason", uie::Value("login-required"));
    postUIEventValue("login-error", value);
    return;
  }
  std::weak_ptr<TeamChatController> weak = self;
  neighbours_->lookupNumber(number, [weak](bool ok, const std::string& result, const std::string& looked) {
    auto me = weak.lock();
    if (!me) return;
    const size_t colon = result.find(':');
    const std::string status = result.substr(0, colon);
    const std::string cause = colon == std::string::npos ? std::string() : result.substr(colon + 1);
    if (ok && status == "allow") {
      if (!me->client_ || !me->client_->mainPersona()) return;
      auto* list = dynamic_cast<UCC::UI::AChatsList*>(me->client_->mainPersona()->chatsList());
      if (!list) return;
      me->neighbours_->goToScreen(kChatsScreen);
      // After the screen switch: the number's chat, made when missing.
      async::defer([weak, looked] {
        auto again = weak.lock();
        if (!again || !again->client_ || !again->client_->mainPersona()) return;
        Team::TeamChat* chat = again->findPhoneChat(looked);
        auto* chats = dynamic_cast<UCC::UI::AChatsList*>(again->client_->mainPersona()->chatsList());
        if (!chat && chats) chat = dynamic_cast<Team::TeamChat*>(chats->findOrCreatePrivateChatByNumber(looked));
        if (chat) again->postChatAdd(chat, true);
      });
      return;
    }
    uie::Value value = uie::Value::map();
    value.set("isSMS", uie::Value(true));
    value.set("reason", uie::Value(status));
    value.set("cause", uie::Value(cause));
    postUIEventValue("chat-add-fail", value);
    me->neighbours_->playSound(kErrorTone, false);
  });
}

void TeamChatController::onTyping(Team::TeamChat* chat, UCC::UI::AMember*) {
  if (chat) postChatChange(chat);
}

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
  async::defer([weak] {
    if (auto me = weak.lock()) me->refreshMeetingChat();
  });
  chatActiveChanged(chat);
}

void TeamChatController::onDraftChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postUIEventValue("chat-draft-change", chatMap(chat));
  postChatChange(chat);
}

void TeamChatController::onAttendeeChanged(uint32_t attendee, int32_t kind) {
  if (kind != 3 && kind != 15 && kind != 16) return;
  if (!activeCallChat_) return;
  auto attendees = neighbours_->conferenceAttendees();
  auto found = attendees ? attendees->getAttendee(tb::types::SessionId{attendee}) : nullptr;
  if (!found) return;
  // A guest has no user id; the chat knows it by its attendee number.
  const uint64_t user = found->getUserId();
  postAttendeeChange(activeCallChat_, user ? Team::uidToString(user) : std::to_string(attendee));
}

// ---- messages ----

bool TeamChatController::isRunningConferenceChat(Team::TeamChat* chat) const {
  if (!chat || !isConference(chat) || !(chat->flags & UCC::UI::AChat::kActive)) return false;
  if (!neighbours_->hasConference()) return false;
  const TeamChatGuestInfo conference = neighbours_->conferenceGuestInfo();
  const uint64_t first = static_cast<uint64_t>(conference.firstHigh) << 32 | conference.firstLow;
  return first != 0 && chat->isConferenceChatOf(first);
}

void TeamChatController::notifyArrival(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  if (chat->flags & UCC::UI::AChat::kVisible) return;
  if (message->kind != kMessageText && message->kind != kMessageCall) return;
  // Read on every arrival: the settings page may have changed them.
  const Preferences* prefs = neighbours_->preferences();
  const std::string rule = prefs ? prefs->presence.settings.chat_notifications : std::string("All");
  const bool notify = rule == "All" || (rule == "First" && chat->messages().unreadCount() == 1);
  const bool conferenceChat = isRunningConferenceChat(chat);
  UCC::UI::ACallInfo* call = chat->currentCall();
  const bool joined = call && call->ownState == Team::TeamChat::kCallJoined;
  Team::TeamUser* self = selfUser();
  const bool doNotDisturb = self && self->info().status().kind == kStatusDoNotDisturb;
  const bool own = (message->flags & UCC::UI::AMessage::kOwn) != 0;
  if (!notify || (isConference(chat) && !conferenceChat) || own) return;

  bool sound = true;
  if (prefs && prefs->presence.settings.disable_in_conference_audio_notifications)
    sound = neighbours_->meetingState() < Meeting::kMeetingRunning;
  if (!chat->isMuted() && message->metaKind != 1 && !(doNotDisturb && !joined && !conferenceChat) && chatSummary_) {
    Chat::ChatSummary::Summary summary;
    summary.title = Team::messageAuthorName(message, chat);
    summary.text = message->text.empty() ? message->altText : message->text;
    summary.sound = sound;
    summary.chatId = Team::chatKeyOf(chat->id());
    chatSummary_->setSummary(std::move(summary), neighbours_->notifications());
  }
  postUnreadMessagesCount(chat);
}

void TeamChatController::onMessageReceived(Team::TeamChat* chat, UCC::UI::AMessage* message, bool history) {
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
  postChatMessagesChange(chat, count, flag, firstLoad);
  postUnreadMessagesCount(chat);
}

// ---- the notification summary and opening chats ----

void TeamChatController::dropChatSummary() {
  if (!chatSummary_) return;
  chatSummary_->switchOff();
  chatSummary_.reset();
}

std::shared_ptr<Chat::ChatSummary> TeamChatController::chatSummary() const { return chatSummary_; }

bool TeamChatController::clientStarted() const { return clientStarted_; }

Team::TeamChat* TeamChatController::openChat(const ChatId& chatId) {
  neighbours_->goToScreen(kChatsScreen);
  if (!client_ || !client_->mainPersona()) return nullptr;
  const std::string key = Team::chatIdToString(chatId);
  Team::TeamChat* chat = findChat(UCC::UserChatID::fromChatKey(key, client_->mainPersona()->uid()));
  if (!chat) return nullptr;
  if (Preferences* prefs = neighbours_->preferences()) prefs->presence.settings.last_chat = key;
  // After the screen switch, so that the pages that show the chat exist.
  async::defer([value = chatMap(chat)] { postUIEventValue("chat-open", value); });
  return chat;
}

Team::TeamChat* TeamChatController::openPrivateChat(uint64_t userId) {
  if (!client_ || !client_->mainPersona()) return nullptr;
  auto* list = dynamic_cast<UCC::UI::AChatsList*>(client_->mainPersona()->chatsList());
  if (!list) return nullptr;
  neighbours_->goToScreen(kChatsScreen);
  auto* chat = dynamic_cast<Team::TeamChat*>(list->findOrCreatePrivateChat(userId));
  if (!chat) return nullptr;
  // The event holds the chat: a list that drops it meanwhile does not free it.
  std::weak_ptr<TeamChatController> weak = weak_from_this();
  RefObj::Ptr held(chat);
  async::defer([weak, held] {
    auto me = weak.lock();
    if (me && me->client_) me->postChatAdd(held.as<Team::TeamChat>(), true);
  });
  return chat;
}

Team::TeamChat* TeamChatController::startGroupChat(const std::set<uint64_t>& users, const std::string& title) {
  if (!client_ || !client_->mainPersona()) return nullptr;
  auto* list = dynamic_cast<UCC::UI::AChatsList*>(client_->mainPersona()->chatsList());
  if (!list) return nullptr;
  neighbours_->goToScreen(kChatsScreen);
  return dynamic_cast<Team::TeamChat*>(list->startGroupChat(users, title, nullptr));
}

int32_t TeamChatController::meetingState() const { return neighbours_->meetingState(); }

}  // namespace Controllers
