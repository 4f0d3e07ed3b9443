#include "account/SubscriptionQuery.h"

#include <algorithm>
#include <charconv>

#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "utils/TextUtils.h"

namespace Controllers::SubscriptionQuery {

namespace {

SecurityCodeSource securityCodeSource = nullptr;  // UI thread

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The subscription's country id; 0 when it is not a whole decimal integer in
// range.
int32_t countryIdOf(const web::Subscription& subscription) {
  const std::string& text = subscription.country_id;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return 0;
  return value;
}

std::function<bool(const web::DialInNumber&)> sameCountry(const web::Subscription& subscription,
                                                          bool bySubscriptionCountry) {
  if (bySubscriptionCountry) {
    const int32_t id = countryIdOf(subscription);
    return [id](const web::DialInNumber& n) { return n.country_id == id; };
  }
  const std::string code = subscription.caller_country_code;
  return [code](const web::DialInNumber& n) { return n.country_code == code; };
}

bool fallbackCountry(const web::DialInNumber& n) { return n.country_id == 1; }

}  // namespace

bool hasSoftphone(const SubscriptionPtr& s) { return s && contains(s->products, "softphone"); }
bool hasScreenSharing(const SubscriptionPtr& s) { return contains(s->products, "screen_sharing"); }
bool hasVideo(const SubscriptionPtr& s) { return contains(s->products, "video"); }
bool isPayWhatYouCan(const SubscriptionPtr& s) { return s && contains(s->products, "pay_what_you_can"); }
bool isMeetingPasswordProtected(const SubscriptionPtr& s) { return contains(s->resource_password_scope, "meeting"); }

bool isDialOutAllowed(bool isHost, const SubscriptionPtr& s) {
  const std::string& policy = s->audio_attrs.conference_dialout_policy;
  if (policy != "all" && !(isHost && policy == "host")) return false;
  return s->caller_country_code == "us";
}

bool hasLobby(const SubscriptionPtr& s) {
  return s->audio_attrs.conference_lobby == "wait" || s->audio_attrs.conference_lobby == "team";
}

bool mustWaitInLobby(const SubscriptionPtr& s) {
  if (s->audio_attrs.conference_lobby == "wait") return true;
  if (s->audio_attrs.conference_lobby == "team") return !isOwnedBySignedInUser(s);
  return false;
}

bool isOwnedBySignedInUser(const SubscriptionPtr& s) {
  auto account = Application::App::getAccountController();
  if (!account) return false;
  auto own = account->subscription();
  if (!own || own->user_id.empty() || s->user_id.empty()) return false;
  return own->user_id == s->user_id;
}

std::string getFullName(const SubscriptionPtr& s) { return s->first_name + " " + s->last_name; }

std::string getSoftphonePlan(const SubscriptionPtr& s) {
  return hasSoftphone(s) ? s->customizations.softphone : std::string();
}

bool isFreePlus(const SubscriptionPtr& s) { return getSoftphonePlan(s) == "free+"; }

int32_t getSoftphoneLevel(const SubscriptionPtr& s) {
  if (!hasSoftphone(s)) return 1;
  const std::string plan = getSoftphonePlan(s);
  return plan == "domestic" || plan == "international" ? 3 : 2;
}

bool anyEnabledRate(const std::shared_ptr<web::Rates>& rates, const std::function<bool(const web::Rate&)>& predicate) {
  if (!rates) return false;
  return std::any_of(rates->rates.begin(), rates->rates.end(), predicate);
}

std::vector<web::Rate> enabledRatesOfProduct(const std::shared_ptr<web::Rates>& rates, const std::string& product) {
  std::vector<web::Rate> result;
  if (!rates) return result;
  for (const auto& rate : rates->rates)
    if (rate.product == product) result.push_back(rate);
  return result;
}

web::Rate getBundleRate(const SubscriptionPtr& s) {
  if (!s || !s->enabled_rates) return {};
  for (const auto& rate : s->enabled_rates->rates)
    if (rate.product == "bundle") return rate;
  return {};
}

bool hasBundleKind(const SubscriptionPtr& s, const std::vector<std::string>& kinds) {
  if (!s) return false;
  return anyEnabledRate(s->enabled_rates, [kinds](const web::Rate& rate) {
    return !rate.attributes.bundle.empty() && contains(kinds, rate.attributes.bundle);
  });
}

bool isActiveSubscriptionId(const std::string& id) {
  auto account = Application::App::getAccountController();
  const SubscriptionPtr own = account ? account->subscription() : nullptr;
  auto adhoc = getAdhocController();
  if (adhoc && adhoc->adhocSubscription) return id == adhoc->adhocSubscription->id;
  return own && id == own->id;
}

bool hasPayments(const SubscriptionPtr& s) {
  if (!s) return false;
  return anyEnabledRate(s->enabled_rates, [](const web::Rate& rate) {
    return rate.promotion || rate.recurrent_fee != 0 || rate.price_per_unit != 0;
  });
}

LowArpuState getLowArpuState(const SubscriptionPtr& s) {
  if (!s) return {};
  const web::Rate bundle = getBundleRate(s);
  if (bundle.attributes.bundle == "free_larpu")
    return {0, s->customizations.bundle_trial_ended_message == "on" ? 2 : 1};
  if (bundle.attributes.bundle == "complete_larpu" && bundle.promotion) return {bundle.promotion_days, 3};
  return {};
}

std::optional<web::DialInNumber> findNumber(const std::vector<web::DialInNumber>& numbers,
                                            const std::function<bool(const web::DialInNumber&)>& predicate) {
  auto it = std::find_if(numbers.begin(), numbers.end(), predicate);
  if (it == numbers.end()) return std::nullopt;
  return *it;
}

std::optional<web::DialInNumber> getOwnLineNumber(const SubscriptionPtr& s) {
  if (!hasSoftphone(s)) return std::nullopt;
  if (!s->origination_numbers.empty()) return s->origination_numbers.front();
  if (!s->screen_sharing_numbers.empty()) return s->screen_sharing_numbers.front();
  return std::nullopt;
}

web::DialInNumber getDialInNumber(const SubscriptionPtr& s, bool firstOnly) {
  web::DialInNumber result = s->toll_numbers.empty() ? web::DialInNumber{} : s->toll_numbers.front();
  if (!firstOnly) {
    const std::string code = s->caller_country_code;
    if (auto found = findNumber(s->toll_numbers, [&code](const web::DialInNumber& n) { return n.country_code == code; }))
      result = *found;
  }
  return result;
}

DialInNumber selectDialInNumber(const SubscriptionPtr& s, bool bySubscriptionCountry) {
  const auto matches = sameCountry(*s, bySubscriptionCountry);
  auto u = findNumber(s->unidials, matches);
  auto t = findNumber(s->toll_numbers, matches);
  auto f = findNumber(s->toll_free_numbers, matches);
  const auto a = findNumber(s->toll_numbers, fallbackCountry);
  if (!t && a) t = a;
  const std::string& countryCode = bySubscriptionCountry ? s->country_code : s->caller_country_code;
  if (countryCode == "ca") {
    if (!u) u = findNumber(s->unidials, fallbackCountry);
    if (!f) f = findNumber(s->toll_free_numbers, fallbackCountry);
  }
  const std::string& preferred = s->default_number;
  if (!preferred.empty()) {
    if (preferred == "unidial" && u) return {kUnidialNumber, *u};
    if (preferred == "toll_free" && f) return {kTollFreeNumber, *f};
    if (preferred == "toll" && t) return {kTollNumber, *t};
  } else {
    if (u) return {kUnidialNumber, *u};
    if (f) return {kTollFreeNumber, *f};
    if (t) return {kTollNumber, *t};
  }
  return {kTollNumber, t ? *t : web::DialInNumber{}};
}

void setSecurityCodeSource(SecurityCodeSource source) { securityCodeSource = source; }

DialInDetails getDialInDetails(const SubscriptionPtr& s, bool bySubscriptionCountry) {
  DialInDetails details;
  const DialInNumber selected = selectDialInNumber(s, bySubscriptionCountry);
  details.kind = selected.kind;
  details.number = selected.number;
  const bool sameCountryNumber = sameCountry(*s, bySubscriptionCountry)(details.number);
  details.numberText = sameCountryNumber ? details.number.in_country_format : details.number.international_format;
  details.meetingUrl = s->meeting_url;
  details.accessCode = Utils::groupDigits(s->access_code);
  if (isMeetingPasswordProtected(s)) {
    if (bySubscriptionCountry) {
      details.securityCode = s->resource_password;
    } else {
      const SecurityCodeSource source = securityCodeSource;
      std::optional<std::string> code = source ? source() : std::nullopt;
      if (code)
        details.securityCode = *code;
      else
        LOG_WRN("Failed to obtain security code.");
    }
  }
  return details;
}

}  // namespace Controllers::SubscriptionQuery
