#include "commandline/CommandLineProcessor.h"

#include <boost/signals2/signal.hpp>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "account/AccountController.h"
#include "account/TaskLogin.h"
#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "async/WaitForTask.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineText.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "screen/CobrandController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "uiwindows/UIWindowsController.h"
#include "utils/ErrorMessages.h"
#include "utils/TextUtils.h"
#include "webapi/TaskWSCall.h"

namespace CMD {

using Application::App;

namespace {

constexpr const char* kTitle = "Quorvane";
constexpr const char* kMainWindow = "main";

std::string refusalReason(const CommandLineOptions& options) {
  return options.refusal.empty() ? "it is not understood" : options.refusal;
}

std::string refusalText(const CommandLineOptions& options) {
  return std::string(options.link ? "This link cannot be opened: " : "This command line cannot be carried out: ") +
         refusalReason(options) + ".";
}

// The arguments after the program path as one text, each argument whole.
std::string argumentsText(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 ? joinWinArguments({arguments.begin() + 1, arguments.end()}) : std::string();
}

void showMainWindow() {
  if (auto screen = App::getScreenController()) screen->showMainWindow(true);
}

std::string preferenceName() {
  const Controllers::Preferences* p = App::getPreferences();
  return p ? p->general.name : std::string();
}

std::string preferenceEmail() {
  const Controllers::Preferences* p = App::getPreferences();
  return p ? p->general.email : std::string();
}

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The name a join goes in with: the one it was given, else the one kept in
// the preferences, else, for a signed-in user, the account's name as the
// join form fills it in (first and last name, either left out when empty).
// Without one the form would refuse the join for a missing name.
std::string participantName(const std::string& given) {
  if (!given.empty()) return given;
  if (std::string kept = preferenceName(); !kept.empty()) return kept;
  auto screen = App::getScreenController();
  if (!screen) return {};
  const Screen::ScreenController::Profile profile = screen->profile();
  const std::string first = trimmed(profile.firstName), last = trimmed(profile.lastName);
  return first.empty() || last.empty() ? first + last : first + " " + last;
}

}  // namespace

CommandLineProcessor::~CommandLineProcessor() = default;

void CommandLineProcessor::start() {
  auto self = shared_from_this();
  if (auto* windows = App::getUIWindowsController()) windows->addListener(this);
  if (auto* phone = App::getPhoneController()) {
    using Slot = boost::signals2::signal<void(bool)>::slot_type;
    phoneEnabledConnection_ =
        phone->phoneEnabledChanged.connect(Slot([this](bool enabled) { onPhoneEnabled(enabled); }).track_foreign(self));
    phoneReadyConnection_ =
        phone->phoneReadyChanged.connect(Slot([this](bool ready) { onPhoneReady(ready); }).track_foreign(self));
  }
}

void CommandLineProcessor::stop() {
  phoneEnabledConnection_.disconnect();
  phoneReadyConnection_.disconnect();
  if (auto* windows = App::getUIWindowsController()) windows->removeListener(this);
}

std::string refusalOf(const std::vector<std::string>& arguments) {
  // Only the verdict counts: the handlers' messages are the running
  // instance's to write.
  std::ostringstream discarded;
  CommandLineParser parser(discarded, discarded);
  CommandLineOptions options;
  parser.parse(Utils::replaceInvalidUtf8(argumentsText(arguments)), options);
  if (options.status != ParseStatus::refused) return {};
  LOG_WRN("[command line] Refused: %s", refusalReason(options).c_str());
  return refusalText(options);
}

void CommandLineProcessor::parse(const std::vector<std::string>& arguments) {
  // Quoted where needed, so that splitting the text gives back each
  // argument whole (a name with blanks stays one value).
  parse(argumentsText(arguments));
  options_.programPath = arguments.empty() ? std::string() : arguments.front();
}

void CommandLineProcessor::parse(const std::string& text) {
  CommandLineParser parser(std::cout, std::cerr);
  parser.onSbc = [](const std::string& sbc) { App::instance().sbc = sbc; };
  // What reaches the forms and the log is UTF-8, whatever the bytes were.
  parser.parse(Utils::replaceInvalidUtf8(text), options_);
}

void CommandLineProcessor::execute() {
  if (options_.status != ParseStatus::accepted) {
    tellRefusal();
    return;
  }
  if (options_.simulateCrash) throw std::runtime_error("Simulated crash");
  // The graphics engine is a choice of the Windows UI engine; this UI engine
  // has no such option, so the value has no effect here.
  switch (options_.actionKind) {
    case ActionKind::join:
      joinMeeting();
      break;
    case ActionKind::hostWithCredentials:
      hostWithCredentials();
      break;
    case ActionKind::sharedConfig:
      requestSharedConfig();
      break;
    case ActionKind::hostWithTokens:
      hostWithTokens();
      break;
    default:
      showMainWindow();
      break;
  }
  // A number to call: from a telephone link, or the one an update passed on
  // to resume its call. Either waits for the main window and the phone.
  const std::string& number = !options_.tel.empty() ? options_.tel : options_.spcCallTo;
  if (!number.empty()) {
    pendingNumber_ = number;
    handleTelNumber();
  }
}

void CommandLineProcessor::tellRefusal() {
  LOG_WRN("[command line] Refused: %s", refusalReason(options_).c_str());
  const std::string text = refusalText(options_);
  // Nothing else happens for it: no window opens or comes to the front, no
  // box interrupts what the user is doing.
  std::cerr << kTitle << ": " << text << std::endl;
}

void CommandLineProcessor::submitJoin(const std::string& name, const std::string& email,
                                      const std::string& meetingId, bool remember,
                                      const Meeting::OptionalJoinOptions& options) {
  showMainWindow();
  auto screen = App::getScreenController();
  auto home = screen ? screen->homeScreen() : nullptr;
  if (!home) return;
  // The join's progress and its errors are the home screen's: it comes in
  // front of the screen the window showed. A meeting or call keeps its
  // screen; the join first asks whether to leave it.
  auto meeting = App::getMeetingController();
  const bool meetingRuns = meeting && meeting->state() != Meeting::kMeetingNone;
  switch (screen->currentScreen()) {
    case Screen::kContacts:
    case Screen::kPhone:
    case Screen::kMessages:
    case Screen::kContactUnavailable:
      if (!meetingRuns) screen->goToScreen(Screen::kHome);
      break;
    default:
      break;
  }
  home->submitJoinForm(Screen::JoinForm{participantName(name), email, meetingId, std::string(), remember, std::nullopt},
                       options);
}

void CommandLineProcessor::joinMeeting() {
  // "--media" fills the join options: audio starts computer audio as the
  // session starts (no lobby choice), video starts the camera with it.
  Meeting::OptionalJoinOptions options;
  if (!options_.media.empty()) {
    options = Meeting::JoinOptions{false, options_.media.count("audio") != 0, options_.media.count("video") != 0,
                                   true, false};
  }
  submitJoin(options_.name, options_.email.empty() ? preferenceEmail() : options_.email, options_.meetingId,
             options_.persist, options);
}

void CommandLineProcessor::hostWithCredentials() {
  showMainWindow();
  Controllers::LoginCredentials credentials;
  credentials.login = options_.login;
  credentials.password = options_.password;
  credentials.persist = options_.persist;
  hostMeeting(credentials, true);
}

void CommandLineProcessor::hostWithTokens() {
  // A version-3 set (subscription id and access token) is not acted on.
  const auto version = options_.tokenSet.find("version");
  if (version == options_.tokenSet.end() || version->second != "4") return;
  auto account = App::getAccountController();
  Controllers::LoginCredentials credentials;
  credentials.access_token = options_.tokenSet["access_token"];
  credentials.refresh_token = options_.tokenSet["refresh_token"];
  credentials.persist = options_.persist && !(account && account->isLoggedIn());
  hostMeeting(credentials, true);
}

void CommandLineProcessor::hostMeeting(const Controllers::LoginCredentials& credentials, bool startMeeting) {
  LOG_EVT("[command line] Host Meeting");
  showMainWindow();
  if (credentials.persist) {
    auto account = App::getAccountController();
    if (!account) return;
    std::shared_ptr<Controllers::TaskLogin> task = account->login(credentials);
    auto self = shared_from_this();
    async::addCompletionCallback(task, [self, task, startMeeting] { self->onLoginDone(task, startMeeting); });
    return;
  }
  if (auto meeting = App::getMeetingController()) meeting->hostWithCredentials(credentials);
}

void CommandLineProcessor::onLoginDone(const std::shared_ptr<Controllers::TaskLogin>& task, bool startMeeting) {
  if (task->succeeded()) {
    LOG_EVT("[command line] Host Meeting. Login OK. WillStart = %d", startMeeting ? 1 : 0);
    if (startMeeting)
      if (auto meeting = App::getMeetingController()) meeting->hostMeeting();
    return;
  }
  LOG_WRN("[command line] Login failed");
  if (auto screen = App::getScreenController())
    screen->showModalBox(
        Screen::ModalBox(Utils::webErrorMessage(task->result()), kTitle, Screen::CommonBoxType::ok, 0, nullptr));
}

void CommandLineProcessor::requestSharedConfig() {
  auto task = std::make_shared<WebAPI::TaskWSCall_getSharedConfig>();
  task->params.token = options_.sharedToken;
  task->params.keep = false;
  async::task_list::add(task);
  task->step();
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    if (task->result().status == WebAPI::Ok) {
      self->onSharedConfig(*task->result().value);
      return;
    }
    // The token is a credential: it stays out of the log.
    LOG_FLT("[command line] Error getting shared config by token ");
  });
}

void CommandLineProcessor::onSharedConfig(const web::SharedConfig& config) {
  const bool noConference = config.no_conference == "true";
  auto self = shared_from_this();
  auto account = App::getAccountController();
  if (!account || account->getLoginKind() == 0) {
    handleSharedConfig(config, noConference);
    return;
  }
  LOG_INF("[command line] Logging in  - progress. Waiting. ");
  const int state = account->getLoginKind();
  account->cancelLogin();
  async::waitFor([account] { return account->getLoginKind() == 0; },
                 [self, config, state] { self->handleSharedConfig(config, state == 1); });
}

void CommandLineProcessor::handleSharedConfig(const web::SharedConfig& config, bool suppressStart) {
  LOG_INF("[command line] handle shared config");
  auto account = App::getAccountController();
  if (account) account->cancelLogin();
  if (!config.locale.empty())
    if (auto i18n = App::getI18nController()) i18n->setLocale(config.locale, true);
  if (!config.original_site.empty()) {
    auto cobrand = App::getCobrandController();
    if (cobrand && cobrand->name() != config.original_site && config.original_site != "main") {
      cobrand->setName(config.original_site);
      cobrand->loadCobrand();
    }
  }
  if (!config.subscription_id.empty() && !config.v4.access_token.empty() && !config.v4.refresh_token.empty()) {
    Controllers::LoginCredentials credentials;
    credentials.access_token = config.v4.access_token;
    credentials.refresh_token = config.v4.refresh_token;
    credentials.persist = !(account && account->isLoggedIn());
    hostMeeting(credentials, !suppressStart);
    return;
  }
  if (!config.meeting_url.empty() && config.no_conference != "true")
    submitJoin(config.name, config.email.empty() ? preferenceEmail() : config.email, config.meeting_url, false);
}

void CommandLineProcessor::handleTelNumber() {
  // Called on every opening of the main window; only a number is news.
  if (pendingNumber_.empty()) return;
  LOG_INF("[command line] handleTelNumber: %s", pendingNumber_.c_str());

  auto* windows = App::getUIWindowsController();
  if (!windows || !windows->isWindowOpen(kMainWindow)) {
    LOG_INF("[command line] handleTelNumber - no main window");
    async::defer([] { showMainWindow(); });
    return;
  }
  // The number is the user's: the window that takes it comes to the front,
  // without the keyboard.
  if (auto screen = App::getScreenController()) screen->raiseMainWindow();

  auto* phone = App::getPhoneController();
  if (!phone) return;
  if (!phone->isReady()) {
    auto account = App::getAccountController();
    const bool available = account && account->phoneSettings().virtualPhoneAvailable;
    if (available || phone->state().phoneEnabled) return;  // handled once the phone is ready or disabled
    LOG_INF("[command line] handleTelNumber - phone is disabled");
    pendingNumber_.clear();
    async::defer([] {
      if (auto screen = App::getScreenController())
        screen->showModalBox(Screen::ModalBox(
            "The virtual phone is disabled in the application. Please enable the feature or contact customer "
            "support for more information",
            kTitle, Screen::CommonBoxType::ok, 0, nullptr));
    });
    return;
  }

  const std::string number = std::move(pendingNumber_);
  pendingNumber_.clear();
  auto meeting = App::getMeetingController();
  auto self = shared_from_this();
  if (!meeting || meeting->state() < Meeting::kMeetingStarting) {
    if (phone->currentCall()) return;  // a call is going on: the number is dropped
    LOG_INF("[command line] handleTelNumber - show phone dialer");
    async::defer([number] {
      if (auto* p = App::getPhoneController()) p->showDialer(number);
    });
    return;
  }
  auto current = meeting->currentMeeting();
  if (meeting->state() >= Meeting::kMeetingRunning && current && current->type() == Meeting::IMeeting::softPhoneCall) {
    LOG_INF("[command line] handleTelNumber - in active phone call");
    async::defer([self, number] { self->confirmLeaveCall(number); });
    return;
  }
  LOG_INF("[command line] handleTelNumber - show dialout");
  async::defer([self, number] { self->showDialout(number); });
}

void CommandLineProcessor::confirmLeaveCall(const std::string& number) {
  auto screen = App::getScreenController();
  if (!screen) return;
  screen->showModal("You are already participating in the call. Do you want to leave it and hop to the new call?",
                    "Leave Call", [number](const std::string& answer) {
                      if (answer != "yes") return;
                      if (auto meeting = App::getMeetingController()) meeting->stopMeeting(4, 1, number);
                    });
}

void CommandLineProcessor::showDialout(const std::string& number) {
  auto meeting = App::getMeetingController();
  if (!meeting) return;
  auto conference = meeting->conference();
  if (!conference || meeting->lobbyController()->shown()) return;
  if (auto invite = conference->inMeetingInvite()) invite->showDialout(number);
}

void CommandLineProcessor::onWindowOpened(const std::string& windowId) {
  if (windowId != kMainWindow) return;
  LOG_INF("[command line] main window has been opened");
  handleTelNumber();
}

void CommandLineProcessor::onPhoneEnabled(bool enabled) {
  LOG_INF("[command line] onPhoneEnabled: %d", enabled ? 1 : 0);
  if (!enabled) handleTelNumber();
}

void CommandLineProcessor::onPhoneReady(bool ready) {
  if (!ready) return;
  LOG_INF("[command line] phone is ready");
  handleTelNumber();
}

}  // namespace CMD
