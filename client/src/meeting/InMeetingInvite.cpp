/*
 * Drives the invite dialog and sends invitations out of a conference. Copy and e-mail share one
 * cached invitation text: a request that finds it fresh acts at once, otherwise it starts or joins
 * the single running fetch and leaves a pending flag. onInvitationReceived then calls the same
 * public method again, which now takes the fresh branch and clears the flag. While the dialog is
 * up, the object listens to the dial-out controller and closes the dialog once an invited call
 * starts. Team members are invited separately, without the cached text.
 */
#include "meeting/InMeetingInvite.h"

#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "notifications/NotificationController.h"
#include "platform/PlatformLinux.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "teamchat/ChatUtils.h"
#include "ui/UIEvents.h"
#include "ui/engine/Value.h"
#include "utils/TextUtils.h"
#include "webapi/TaskWSCall.h"
#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

constexpr uint32_t kFreshMs = 30000;
constexpr int32_t kJoinedState = 2;

// One static object serves the whole process, so setDesktop redirects copies and e-mails for all
// instances at once.
InMeetingInvite::Desktop& desktop() {
  static InMeetingInvite::Desktop d;
  return d;
}

uint32_t ticks() { return static_cast<uint32_t>(async::now()); }

// The number without its leading "+" and international calling code: the
// dial-out page puts "+1" before what it shows.
std::string withoutCallingCode(const std::string& number) {
  std::string cleaned = Utils::cleanPhoneNumber(number, true);
  // A cleaned "+12025550123" becomes "2025550123"; a number that has no "+" after cleaning is
  // returned unchanged.
  if (cleaned.rfind("+1", 0) == 0) return cleaned.substr(2);
  if (!cleaned.empty() && cleaned[0] == '+') return cleaned.substr(1);
  return cleaned;
}

}  // namespace

std::string invitationData(const std::string& meetingUrl) {
  return "{\"meeting_url\": " + JSON::quote(meetingUrl) + "}";
}

void InMeetingInvite::setDesktop(Desktop d) { desktop() = std::move(d); }

void InMeetingInvite::copyText(const std::string& text) {
  if (desktop().copy)
    desktop().copy(text);
  else
    PlatformLinux::copyToClipboard(text);
}

InMeetingInvite::InMeetingInvite(std::shared_ptr<web::Subscription> subscription)
    : subscription_(std::move(subscription)) {}

InMeetingInvite::~InMeetingInvite() { dialoutConnection_.disconnect(); }

InMeetingInvite::State InMeetingInvite::getState() const {
  State state;
  // Without a subscription the default state stands: dialoutAvailable is false, and showDialout
  // therefore refuses.
  if (!subscription_) return state;
  // A non-empty subscriber PIN is what makes the user count as host in both queries below.
  const bool host = !subscription_->subscriber_pin.empty();
  state.meetingAccessInfo = Controllers::SubscriptionQuery::getDialInDetails(subscription_, host);
  state.dialoutAvailable = Controllers::SubscriptionQuery::isDialOutAllowed(host, subscription_);
  return state;
}

void InMeetingInvite::show(bool shown) {
  auto screen = Screen::screenControl();
  if (shown) {
    if (screen) screen->showModalBox(Screen::ModalBox(Screen::ModalBoxType::in_meeting_invite, 0));
    // Showing the dialog again must not connect a second slot, or one started call would be
    // handled twice.
    if (!dialoutConnection_.connected()) {
      auto meeting = Application::App::getMeetingController();
      if (auto dialout = meeting ? meeting->dialoutController() : nullptr) {
        auto self = shared_from_this();
        dialoutConnection_ = dialout->callStatusChanged.connect(
            [self](bool invite, DialoutCallStatus status) { self->onDialoutCallStatus(invite, status); });
      }
    }
    return;
  }
  dialoutConnection_.disconnect();
  // Another box may have replaced this dialog in the meantime; the check keeps that box open.
  if (screen && screen->isModalShown(Screen::ModalBoxType::in_meeting_invite)) screen->cancelModal(true);
}

void InMeetingInvite::onDialoutCallStatus(bool invite, DialoutCallStatus status) {
  // The same signal carries calls with the flag false; those belong to the lobby, which in turn
  // skips the ones with true.
  if (!invite || status != DialoutCallStatus::started) return;
  show(false);
  if (auto meeting = Application::App::getMeetingController()) meeting->setAttendeeListShown(std::optional<bool>(true));
}

bool InMeetingInvite::showDialout(const std::string& number) {
  const bool available = getState().dialoutAvailable;
  LOG_INF("[InMeetingInvite] showDialout: %s dialout available: %d", number.c_str(), available ? 1 : 0);
  if (!available) return false;
  show(true);
  const std::string shown = withoutCallingCode(number);
  async::defer([shown] { postUIEventValue("phone-dialer-change", uie::Value(shown)); });
  return true;
}

bool InMeetingInvite::fresh() const {
  // Unsigned subtraction survives a wrap of the 32-bit clock: fetched at 4294967000 and asked at
  // 704 gives 1000 ms, still fresh. At exactly 30000 ms the text is already stale.
  return invitation_ && static_cast<uint32_t>(ticks() - invitationTime_) < kFreshMs;
}

void InMeetingInvite::copyToClipboard() {
  if (fresh()) {
    pendingCopy_ = false;
    copyText(invitation_->email_template);
    return;
  }
  fetchInvitation();
  // Repeated requests during one fetch only set the flag again, so they end in a single copy.
  pendingCopy_ = true;
}

void InMeetingInvite::inviteByEmail() {
  if (fresh()) {
    pendingEmail_ = false;
    openEmail();
    return;
  }
  fetchInvitation();
  pendingEmail_ = true;
}

// Precondition: invitation_ is set. inviteByEmail ensures it by calling this only after fresh()
// returned true.
void InMeetingInvite::openEmail() {
  const std::string url =
      std::string("mailto:?subject=") + "Quorvane" + " - " + "New Meeting" + "&body=" +
      Utils::urlEncode(invitation_->email_template);
  if (desktop().open)
    desktop().open(url);
  else
    PlatformLinux::openUrl(url);
}

std::shared_ptr<WebAPI::TaskWSCall_getInvitation> InMeetingInvite::fetchInvitation() {
  if (fetchTask_) return fetchTask_;
  auto task = std::make_shared<WebAPI::TaskWSCall_getInvitation>();
  fetchTask_ = task;
  tb::web::InvitationParameters parameters;
  if (subscription_) parameters.meetingUrl = subscription_->meeting_url;
  auto meeting = Application::App::getMeetingController();
  if (auto conference = meeting ? meeting->conference() : nullptr) parameters.meetingPassword = conference->securityCode();
  if (auto i18n = Application::App::getI18nController()) parameters.locale = i18n->locale();
  task->start(parameters);
  async::task_list::add(task);
  // The callback's shared pointer keeps this object alive until the reply, even if its owner lets
  // go of it earlier.
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self] { self->onInvitationReceived(); });
  return task;
}

void InMeetingInvite::onInvitationReceived() {
  // The local pointer keeps the task, and with it the result referred to below, alive once the
  // member is empty. An empty member lets the next request start a new fetch.
  auto task = std::move(fetchTask_);
  fetchTask_.reset();
  const auto& result = task->result();
  if (result.status == WebAPI::Ok && result.value) {
    invitation_ = result.value;
    invitationTime_ = ticks();
    if (pendingCopy_) copyToClipboard();
    if (pendingEmail_) inviteByEmail();
    return;
  }
  // A failed fetch also drops an older text. fresh() tests the pointer first, so the zero time is
  // not compared.
  invitation_.reset();
  invitationTime_ = 0;
  if (auto notifications = Application::App::getNotificationController()) {
    Notifications::Notification n;
    n.kind = Notifications::kindPlain;
    n.text = I18n::translate("Error obtaining invitation. Try again later.");
    n.sound = true;
    notifications->post(n);
  }
}

void InMeetingInvite::inviteToMeeting(const std::vector<std::string>& userIds) {
  if (userIds.empty()) return;
  auto meeting = Application::App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  if (!conference || meeting->currentMeetingState() != kJoinedState) return;
  auto attendees = currentAttendeeManager();
  auto dialouts = attendees ? attendees->dialOutManager() : nullptr;
  if (!dialouts) return;
  std::vector<uint64_t> ids;
  for (const auto& text : userIds) ids.push_back(Team::toId(text));
  auto running = conference->subscription();
  // A conference without a subscription still sends the invitations, with an empty meeting_url.
  dialouts->createTeamChatDialouts(ids, invitationData(running ? running->meeting_url : std::string()));
}

}  // namespace Meeting
