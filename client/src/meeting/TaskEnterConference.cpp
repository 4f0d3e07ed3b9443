#include "meeting/TaskEnterConference.h"

#include <strings.h>

#include <algorithm>

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "account/TaskLoadSubscription.h"
#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "async/Clock.h"
#include "common/HTTPSecrets.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/SessionTasks.h"
#include "meeting/securitycode/SecurityCodeController.h"
#include "preferences/Preferences.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"
#include "utils/ErrorMessages.h"
#include "utils/TextUtils.h"
#include "ucc/ui/AChat.h"

namespace Meeting {

namespace {

constexpr size_t kMeetingIdHistory = 10;

std::shared_ptr<Controllers::AccountController> account() { return Application::App::getAccountController(); }

Controllers::CallingIdentity joinIdentity(const Utils::JoinForm& form) {
  auto a = account();
  Controllers::CallingIdentity identity{form.name, form.email};
  return a ? a->getJoinIdentity(identity) : identity;
}

Controllers::CallingIdentity callingIdentity(const std::shared_ptr<web::Subscription>& subscription) {
  auto a = account();
  return a ? a->getCallingIdentity(subscription) : Controllers::CallingIdentity{};
}

std::shared_ptr<Controllers::TaskLoadSubscription> loadTask(const tb::web::SubscriptionParameters& parameters,
                                                            std::optional<tb::web::SubscriptionParameters> fallback) {
  // A meeting's subscription needs no rates.
  auto task = std::make_shared<Controllers::TaskLoadSubscription>(false);
  task->parameters = parameters;
  task->fallbackParameters = std::move(fallback);
  return task;
}

UpdateSection updateSection(const Update::WebConfig& config) {
  const Update::WebConfig::Data& d = config.data;
  UpdateSection section;
  section.action = config.lastReplyAction;
  section.version = d.package.version;
  section.minVersion = d.package.min_version;
  section.force = d.package.force;
  section.installerUrl = d.package.installer_url;
  section.hash = d.package.hash;
  section.alert.caption = d.alert.caption;
  section.alert.text = d.alert.text;
  for (const auto& b : d.alert.buttons) section.alert.buttons.push_back({b.action, b.text, b.is_default});
  return section;
}

// Whether the signalling endpoint is an address a session can connect to:
// a web socket (or http) URL with a host. Anything else would only fail in
// the SIP engine, which has no better word for it than an internal error.
bool isGatewayUrl(const std::string& url) {
  try {
    const Protocols::HTTP::URL parsed(url);
    const std::string scheme = parsed.scheme().str();
    bool known = false;
    for (const char* s : {"ws", "wss", "http", "https"}) known = known || strcasecmp(scheme.c_str(), s) == 0;
    return known && parsed.host().size() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

ChatCallInfoReader& chatCallInfoReader() {
  static ChatCallInfoReader reader;
  return reader;
}

// The chat model's call of the chat: a conference call's access details.
ChatCallInfo readChatCallInfo(const std::shared_ptr<UCC::UI::AChat>& chat) {
  auto* call = chat ? dynamic_cast<UCC::UI::TCCCallInfo*>(chat->currentCall()) : nullptr;
  if (!call) return {};
  return ChatCallInfo{call->accessCode, call->pin, call->token};
}

}  // namespace

// ---- the update check ----

bool TaskCheckUpdates::step() {
  const bool finished = async::task<TaskCheckUpdates>::step();
  if (finished && onFinished) {
    auto callback = std::move(onFinished);
    onFinished = nullptr;
    callback();
  }
  return finished;
}

void TaskCheckUpdates::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (Update::UpdateManager* updates = Application::App::getUpdateManager()) webConfig = updates->webConfig();
    if (!webConfig) {
      LOG_WRN("[meeting] No web config to check");
      return;
    }
    // A fetch already running answers someone else: its verdict is not
    // ours, its end only lets the own query go.
    waker_ = async::waker::current();
    configConnection = webConfig->requestFinished.connect([this](bool ok) {
      if (sent_) {
        loaded = true;
        replied = ok;
      }
      waker_.wake();
    });
    while (webConfig->inFlight) BOOST_ASIO_CORO_YIELD;
    {
      Update::UpdateManager* updates = Application::App::getUpdateManager();
      const std::string url = webConfig->buildUrl("join_meeting", updates && updates->isDisableUpdate(), "");
      // The same question answered a moment ago (the check before a chat
      // call is answered, then the join's own): that verdict holds, for
      // this one check.
      if (webConfig->lastReplyUrl == url && async::now() - webConfig->lastReplyAt <= kFreshConfigMs) {
        LOG_EVT("[meeting] Web config is fresh");
        webConfig->lastReplyUrl.clear();
        loaded = true;
        replied = true;
      } else {
        LOG_EVT("[meeting] Load web config");
        sent_ = true;
        webConfig->request("join_meeting", updates && updates->isDisableUpdate(), "");
      }
    }
    while (!loaded) BOOST_ASIO_CORO_YIELD;
    configConnection.disconnect();
    if (replied) {
      alert = webConfig->lastReplyAction == "alert";
      mustUpdate = webConfig->lastReplyAction == "update";
    }
    LOG_EVT("[meeting] Config loaded. Must update=%d alert=%d", mustUpdate ? 1 : 0, alert ? 1 : 0);
  }
}

// ---- the start task ----

TaskEnterConference::TaskEnterConference(bool hostFlag, std::shared_ptr<web::Subscription> given, std::string name,
                                         std::string mail)
    : subscription(std::move(given)),
      host(hostFlag),
      callingName(std::move(name)),
      email(std::move(mail)),
      startSessionTask(std::make_shared<TaskStartMeetingSession>()) {}

TaskEnterConference::~TaskEnterConference() = default;

void TaskEnterConference::fillSessionParameters(tb::MeetingSessionParameters&) {}
void TaskEnterConference::onSubscription(const std::shared_ptr<web::Subscription>&) {}
std::shared_ptr<Controllers::TaskLoadSubscription> TaskEnterConference::makeSubscriptionTask() { return nullptr; }

StartResult TaskEnterConference::startResult() const {
  StartResult r;
  r.host = host;
  r.code = resultCode;
  r.detail = detail;
  r.message = failureReason.empty() ? startSessionTask->errorMessage : failureReason;
  r.updateConfig = updateConfig;
  return r;
}

void TaskEnterConference::cancel() {
  if (isFinished() || cancelled_) return;
  cancelled_ = true;
  // A session start that runs closes the session and fails at once; before
  // it runs, the next step ends the task without starting it.
  if (sessionStarting_) startSessionTask->cancel();
}

void TaskEnterConference::logOutcome() const {
  LOG_EVT("[meeting] Meeting %s in %u ms", resultCode == kStartJoined ? "started" : "failed",
          static_cast<uint32_t>(async::now()) - startTick);
}

void TaskEnterConference::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    startTick = static_cast<uint32_t>(async::now());
    while (!updateCheckTask.step()) {
      BOOST_ASIO_CORO_YIELD;
      if (cancelled_) break;
    }
    if (cancelled_) {
      resultCode = kStartSessionFailed;
      logOutcome();
      return;
    }
    if (updateCheckTask.mustUpdate) {
      LOG_EVT("[meeting] Should update");
      resultCode = kStartUpdateRequired;
      detail = 0;
      updateConfig = updateSection(*updateCheckTask.webConfig);
      return;
    }
    if (updateCheckTask.alert) {
      LOG_EVT("[meeting] Alert");
      resultCode = kStartAlert;
      detail = 0;
      updateConfig = updateSection(*updateCheckTask.webConfig);
      return;
    }
    if (updateCheckTask.webConfig) configValue = updateCheckTask.webConfig->data.sagacor_url;

    if (!subscription) {
      subscriptionTask = makeSubscriptionTask();
      if (!subscriptionTask) {
        LOG_FLT("[meeting] Missing subscription: either pSubscription or pLoadSubscriptionTask must be defined");
        return;
      }
      while (!subscriptionTask->step()) {
        BOOST_ASIO_CORO_YIELD;
        if (cancelled_) break;
      }
      if (cancelled_) {
        resultCode = kStartSessionFailed;
        logOutcome();
        return;
      }
      if (subscriptionTask->result().status != WebAPI::Ok || !subscriptionTask->subscription) {
        resultCode = kStartLookupFailed;
        detail = subscriptionTask->result().status == WebAPI::Ok ? WebAPI::Failed : subscriptionTask->result().status;
        return;
      }
      subscription = subscriptionTask->subscription;
    }

    if (subscription->status == "suspended") {
      resultCode = kStartSuspended;
      logOutcome();
      return;
    }

    if (auto meeting = Application::App::getMeetingController())
      if (auto codes = meeting->securityCodeController())
        securityCodeTask = codes->requestSecurityCode(host, subscription, securityCode);
    if (securityCodeTask) {
      while (!securityCodeTask->step()) {
        BOOST_ASIO_CORO_YIELD;
        if (cancelled_) break;
      }
      if (cancelled_) {
        // Nobody waits for the code any more: the screen closes.
        securityCodeTask->abandon();
        securityCodeTask->step();
        resultCode = kStartSessionFailed;
        logOutcome();
        return;
      }
      if (!securityCodeTask->verified) {
        resultCode = kStartSecurityCodeFailed;
        detail = securityCodeTask->status;
        return;
      }
      securityCode = securityCodeTask->code;
    }

    onSubscription(subscription);
    accessNumber = Controllers::SubscriptionQuery::getDialInNumber(subscription, host);

    wsUrl = Application::App::instance().sbc;
    if (wsUrl.empty()) {
      // The number's id selects the equipment; the number also fills the
      // equipment id, which only the older web API reads.
      equipmentTask.params.equipmentId = accessNumber.dial_in_number;
      equipmentTask.params.phoneNumberId = accessNumber.id;
      while (!equipmentTask.step()) {
        BOOST_ASIO_CORO_YIELD;
        if (cancelled_) break;
      }
      if (cancelled_) {
        resultCode = kStartSessionFailed;
        logOutcome();
        return;
      }
      if (equipmentTask.result().status != WebAPI::Ok || !equipmentTask.result().value) {
        resultCode = kStartLookupFailed;
        detail = equipmentTask.result().status == WebAPI::Ok ? WebAPI::Failed : equipmentTask.result().status;
        return;
      }
      wsUrl = equipmentTask.result().value->sbc_url;
    }
    if (!isGatewayUrl(wsUrl)) {
      LOG_WRN("[meeting] No meeting server to connect to: '%s' is not a web socket address",
              Protocols::HTTP::maskSecrets(wsUrl).c_str());
      resultCode = kStartSessionFailed;
      failureReason = Utils::kNoGatewayReason;
      logOutcome();
      return;
    }

    {
      tb::MeetingSessionParameters& p = startSessionTask->parameters;
      p = tb::MeetingSessionParameters();
      p.email = email;
      p.phoneNumber = accessNumber.dial_in_number;
      p.wsURL = wsUrl;
      p.callingName = callingName;
      if (auto i18n = Application::App::getI18nController()) p.locale = i18n->locale();
      if (auto a = account()) {
        p.wsToken = a->tokens().ws_token;
        const Controllers::PersonalNumber& personal = a->getPersonalNumber();
        if (personal.has_number && !personal.number.empty()) p.userPhoneNumber = personal.number;
      }
      if (p.wsToken.empty() && host) p.wsToken = subscription->ws_token;
      p.enableWelcomePrompt = false;
      if (options) {
        p.enableWelcomePrompt = options->welcomePrompt;
        if (options->initialMedia) p.initialMedia() = 1;
      }
      fillSessionParameters(p);
    }

    sessionStarting_ = true;
    while (!startSessionTask->step()) BOOST_ASIO_CORO_YIELD;
    resultCode = startSessionTask->resultCode;

    if (auto* analytics = Application::App::getAnalyticsController()) {
      const char* label = !host ? "join_meeting" : (options && options->ownMeeting) ? "host_joined_own_meeting"
                                                                                    : "host_meeting";
      analytics->postEnterMeetingEvent(label, "");
    }
    logOutcome();
  }
}

// ---- the kinds ----

TaskHostConference::TaskHostConference(std::shared_ptr<web::Subscription> given, std::optional<Utils::JoinForm> f)
    : TaskEnterConference(true, std::move(given), "", ""), form(std::move(f)) {}

void TaskHostConference::fillSessionParameters(tb::MeetingSessionParameters& p) {
  p.callTypeFlag() = false;
  p.hostPin = subscription->subscriber_pin;
  p.meetingId = subscription->access_code;
  p.isModerator = true;
}

void TaskEnterConference::keepWithoutAudio(MeetingController& meeting) const {
  if (!options || !options->withoutAudio || options->initialMedia) return;
  LOG_INF("[meeting] The join again goes on without audio, as chosen before");
  meeting.lobbyController()->continueWithoutAudio();
}

void TaskHostConference::onSubscription(const std::shared_ptr<web::Subscription>& s) {
  if (auto a = account()) {
    const Controllers::CallingIdentity identity = a->getHostIdentity(s);
    callingName = identity.name;
    email = identity.email;
  }
  auto meeting = Application::App::getMeetingController();
  if (!meeting) return;
  meeting->startLobby(s, true);
  if (!(options && options->initialMedia)) meeting->setLobbyShown(true, false);
  keepWithoutAudio(*meeting);
}

std::shared_ptr<Controllers::TaskLoadSubscription> TaskHostConference::makeSubscriptionTask() {
  if (form) {
    tb::web::SubscriptionParameters parameters;
    if (auto a = account()) parameters.access_token = a->tokens().access_token;
    if (!form->email.empty() && !form->password.empty()) {
      parameters.email = form->email;
      parameters.password = form->password;
    }
    return loadTask(parameters, std::nullopt);
  }
  auto a = account();
  if (!subscription && a && a->isLoggedIn()) {
    LOG_EVT("[meeting] Load host subscription");
    return a->loadSubscription();
  }
  return nullptr;
}

TaskJoinConference::TaskJoinConference(Utils::JoinForm f, std::string name, std::string mail)
    : TaskEnterConference(false, nullptr, std::move(name), std::move(mail)), form(std::move(f)) {}

void TaskJoinConference::fillSessionParameters(tb::MeetingSessionParameters& p) {
  p.meetingId = subscription->access_code;
  p.callTypeFlag() = false;
}

void TaskJoinConference::onSubscription(const std::shared_ptr<web::Subscription>& s) {
  auto meeting = Application::App::getMeetingController();
  if (!meeting) return;
  meeting->startLobby(s, false);
  meeting->setLobbyShown(true, options ? options->initialMedia : false);
  keepWithoutAudio(*meeting);
}

std::shared_ptr<Controllers::TaskLoadSubscription> TaskJoinConference::makeSubscriptionTask() {
  tb::web::SubscriptionParameters byMeetingId;
  byMeetingId.meetingId = form.meetingId;
  const std::string digits = Utils::cleanPhoneNumber(form.meetingId, false);
  if (!Utils::isValidPhoneNumber(digits)) return loadTask(byMeetingId, std::nullopt);
  // Digits only: a dial-in number first, then a meeting id of those digits
  // (the punctuation is how people write numbers, not part of the id).
  tb::web::SubscriptionParameters byNumber;
  byNumber.dialInNumber = digits;
  byMeetingId.meetingId = digits;
  return loadTask(byNumber, byMeetingId);
}

TaskJoinPeerMeeting::TaskJoinPeerMeeting(PeerMeeting p, std::string name, std::string mail)
    : TaskEnterConference(false, nullptr, std::move(name), std::move(mail)), peer(std::move(p)) {}

void TaskJoinPeerMeeting::fillSessionParameters(tb::MeetingSessionParameters& p) {
  p.meetingId = subscription->access_code;
  p.isModerator = false;
  p.enableWelcomePrompt = false;
  p.callTypeFlag() = false;
  p.initialMedia() = 1;
}

void TaskJoinPeerMeeting::onSubscription(const std::shared_ptr<web::Subscription>& s) {
  if (auto meeting = Application::App::getMeetingController()) meeting->startLobby(s, false);
}

std::shared_ptr<Controllers::TaskLoadSubscription> TaskJoinPeerMeeting::makeSubscriptionTask() {
  tb::web::SubscriptionParameters parameters;
  parameters.dialInNumber = peer.phoneNumber;
  parameters.accessCode = peer.accessCode;
  return loadTask(parameters, std::nullopt);
}

TaskJoinChatCall::TaskJoinChatCall(ChatCallInfo c, std::string name, std::string mail)
    : TaskEnterConference(true, nullptr, std::move(name), std::move(mail)), call(std::move(c)) {}

void TaskJoinChatCall::fillSessionParameters(tb::MeetingSessionParameters& p) {
  p.hostPin = call.token;
  p.meetingId = call.pin;
  p.isModerator = true;
  p.enableWelcomePrompt = false;
  p.callTypeFlag() = false;
  p.enableRingingTone = true;
  p.ringingTimeoutSec = 30;
  p.enableBusyTone = true;
  p.busyTimeoutSec = 3;
}

void TaskJoinChatCall::onSubscription(const std::shared_ptr<web::Subscription>& s) {
  if (auto meeting = Application::App::getMeetingController()) meeting->startLobby(s, true);
}

std::shared_ptr<Controllers::TaskLoadSubscription> TaskJoinChatCall::makeSubscriptionTask() {
  tb::web::SubscriptionParameters parameters;
  parameters.meetingId = call.accessCode;
  return loadTask(parameters, std::nullopt);
}

void setChatCallInfoReader(ChatCallInfoReader reader) { chatCallInfoReader() = std::move(reader); }

// ---- requests ----

std::shared_ptr<TaskEnterConference> makeStartTask(const SessionRequest& request) {
  switch (request.index()) {
    case 0:
      return std::make_shared<TaskHostConference>(std::get<0>(request), std::nullopt);
    case 1: {
      Utils::JoinForm form = std::get<1>(request);
      const Controllers::CallingIdentity identity = joinIdentity(form);
      form.name = identity.name;
      form.email = identity.email;
      return std::make_shared<TaskJoinConference>(form, identity.name, identity.email);
    }
    case 2:
      return std::make_shared<TaskHostConference>(nullptr, std::get<2>(request).form);
    case 3: {
      const Controllers::CallingIdentity identity = callingIdentity(nullptr);
      return std::make_shared<TaskJoinPeerMeeting>(std::get<3>(request), identity.name, identity.email);
    }
    default: {
      const Controllers::CallingIdentity identity = callingIdentity(nullptr);
      const auto& chat = std::get<4>(request);
      const ChatCallInfo info = chatCallInfoReader() ? chatCallInfoReader()(chat) : readChatCallInfo(chat);
      return std::make_shared<TaskJoinChatCall>(info, identity.name, identity.email);
    }
  }
}

std::vector<std::string> restartArguments(const SessionRequest& request) {
  if (request.index() != 0) return {};
  auto a = account();
  if (!a || !a->isLoggedIn()) return {};
  const Controllers::AccountIdentity& tokens = a->tokens();
  return {"--host", "-i", tokens.refresh_token, tokens.access_token};
}

bool rememberJoinForm(const Utils::JoinForm& form) {
  Controllers::Preferences* preferences = Application::App::getPreferences();
  if (!preferences) return form.persist;
  if (form.persist) {
    preferences->general.name = form.name;
    preferences->general.email = form.email;
    std::vector<std::string>& history = preferences->meetingId.history;
    history.erase(std::remove(history.begin(), history.end(), form.meetingId), history.end());
    history.insert(history.begin(), form.meetingId);
    if (history.size() > kMeetingIdHistory) history.resize(kMeetingIdHistory);
    preferences->meetingId.last = form.meetingId;
  }
  preferences->general.remember = form.persist;
  Application::savePreferences();
  return form.persist;
}

}  // namespace Meeting
