/*
 * Asks the popup service what to show after a meeting. The constructor keeps the meeting's facts;
 * in the first step of run(), query() joins them with the current locale, account and preferences,
 * and popupQueryUrl() turns the result into the address. Later steps only poll the request, which
 * the owner reaches through request().
 */
#include "meeting/postmeeting/TaskRequestPopup.h"

#include "account/AccountController.h"
#include "account/IAccount.h"
#include "registry/AppRegistry.h"
#include "i18n/I18nController.h"
#include "preferences/Preferences.h"
#include "utils/TextUtils.h"
#include "webapi/TaskHTTPRequest.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// Puts '&' in front, so the URL must already hold its first parameter. Only the value is encoded.
void add(std::string& url, const char* name, const std::string& value) {
  url += '&';
  url += name;
  url += '=';
  url += Utils::urlEncode(value);
}

}  // namespace

const char* popupRoleName(int32_t role) {
  switch (role) {
    case 1:
      return "host";
    case 129:
      return "cohost";
    case 130:
      return "panelist";
    default:
      return "participant";
  }
}

std::string popupQueryUrl(const PopupQuery& q) {
  // The service URL goes in unencoded and must not carry a query of its own, because the '?' is
  // added here.
  std::string url = q.serviceUrl + "?client=desktop";
  add(url, "os_platform", "win");
  add(url, "locale", q.locale);
  add(url, "service", "qrv");
  add(url, "categories", "post_meeting_popups");
  add(url, "session_id", q.sessionId);
  add(url, "role", popupRoleName(q.role));
  // Exactly one country is sent: the subscription's for a signed-in user who has one, otherwise
  // the account's, even if that is empty.
  if (q.signedIn && q.hasSubscription) {
    add(url, "subscription_id", q.subscriptionId);
    add(url, "country", q.subscriptionCountry);
  } else {
    add(url, "country", q.accountCountry);
  }
  add(url, "app_uid", q.appUid);
  if (!q.meetingSubscriptionId.empty()) add(url, "meeting_subscription_id", q.meetingSubscriptionId);
  if (q.meaningful) add(url, "meeting_type", "meaningful");
  return url;
}

TaskRequestPopup::TaskRequestPopup(std::string serviceUrl, std::string sessionId, std::string meetingSubscriptionId,
                                   bool meaningful, int32_t role)
    : serviceUrl_(std::move(serviceUrl)),
      sessionId_(std::move(sessionId)),
      meetingSubscriptionId_(std::move(meetingSubscriptionId)),
      meaningful_(meaningful),
      role_(role) {}

TaskRequestPopup::~TaskRequestPopup() = default;

PopupQuery TaskRequestPopup::query() const {
  PopupQuery q;
  q.serviceUrl = serviceUrl_;
  q.sessionId = sessionId_;
  q.meetingSubscriptionId = meetingSubscriptionId_;
  q.meaningful = meaningful_;
  q.role = role_;
  // Each source may be absent; its fields then keep their defaults, and an empty locale still goes
  // out as "locale=".
  if (auto i18n = Application::App::getI18nController()) q.locale = i18n->locale();
  if (auto account = Application::App::getAccountController()) {
    q.signedIn = account->isLoggedIn();
    if (auto subscription = account->subscription()) {
      q.hasSubscription = true;
      q.subscriptionId = subscription->id;
      q.subscriptionCountry = subscription->country_code;
    }
    q.accountCountry = account->countryCode();
  }
  if (const auto* preferences = Application::App::getPreferences()) q.appUid = preferences->personal_number.guid;
  return q;
}

void TaskRequestPopup::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    // Runs in the first step only, so a later change of account or locale does not alter a request
    // under way.
    params_.url = popupQueryUrl(query());
    params_.method = "get";
    params_.ioTimeout = 3;
    request_ = std::make_shared<WebAPI::TaskHTTPRequest>(params_);
    while (!request_->step()) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace Meeting
