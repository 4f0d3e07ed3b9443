// Questions about a subscription record: products, settings, rates and the
// dial-in number to offer. Stateless; every answer is computed from the
// record at the call. UI thread only.
//
// Operations noted "requires a subscription" must be given a non-empty one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webapi/webdata/RateRecords.h"
#include "webapi/webdata/Subscription.h"

namespace Controllers::SubscriptionQuery {

using SubscriptionPtr = std::shared_ptr<web::Subscription>;

struct LowArpuState {
  int32_t promotionDays = 0;
  // 0 not a low-revenue account, 1 free low-revenue bundle, 2 the same with
  // its trial-ended message on, 3 complete low-revenue bundle on promotion.
  int32_t state = 0;
};

bool hasSoftphone(const SubscriptionPtr& subscription);
bool hasScreenSharing(const SubscriptionPtr& subscription);  // requires a subscription
bool hasVideo(const SubscriptionPtr& subscription);          // requires a subscription
bool isPayWhatYouCan(const SubscriptionPtr& subscription);
bool isMeetingPasswordProtected(const SubscriptionPtr& subscription);     // requires a subscription
bool isDialOutAllowed(bool isHost, const SubscriptionPtr& subscription);  // requires a subscription
bool hasLobby(const SubscriptionPtr& subscription);                       // requires a subscription
bool mustWaitInLobby(const SubscriptionPtr& subscription);                // requires a subscription
// Both user ids non-empty and equal to the signed-in account's.
bool isOwnedBySignedInUser(const SubscriptionPtr& subscription);  // requires a subscription
std::string getFullName(const SubscriptionPtr& subscription);     // requires a subscription
std::string getSoftphonePlan(const SubscriptionPtr& subscription);
bool isFreePlus(const SubscriptionPtr& subscription);
// 1 no softphone, 3 "domestic" or "international" plan, 2 any other plan.
int32_t getSoftphoneLevel(const SubscriptionPtr& subscription);
bool anyEnabledRate(const std::shared_ptr<web::Rates>& rates, const std::function<bool(const web::Rate&)>& predicate);
std::vector<web::Rate> enabledRatesOfProduct(const std::shared_ptr<web::Rates>& rates, const std::string& product);
// The first enabled rate of product "bundle", or a default rate.
web::Rate getBundleRate(const SubscriptionPtr& subscription);
bool hasBundleKind(const SubscriptionPtr& subscription, const std::vector<std::string>& kinds);
// Whether an enabled rate (the subscription's tagged entries) carries one of
// the tags as its bundle kind.
inline bool hasAnyTag(const SubscriptionPtr& subscription, const std::vector<std::string>& tags) {
  return hasBundleKind(subscription, tags);
}
bool hasPayments(const SubscriptionPtr& subscription);
LowArpuState getLowArpuState(const SubscriptionPtr& subscription);
// Whether the id is the subscription in use: the ad-hoc meeting's while one
// is loaded, otherwise the account's.
bool isActiveSubscriptionId(const std::string& id);

// Dial-in numbers. 2 is never produced.
using NumberKind = int32_t;
constexpr NumberKind kTollNumber = 0;
constexpr NumberKind kUnidialNumber = 1;
constexpr NumberKind kTollFreeNumber = 3;

struct DialInNumber {
  NumberKind kind = kTollNumber;
  web::DialInNumber number;
};

struct DialInDetails {
  NumberKind kind = kTollNumber;
  web::DialInNumber number;
  std::string meetingUrl;
  std::string numberText;  // as the reader dials it from the subscription's country
  std::string accessCode;  // grouped in threes
  std::string securityCode;
};

std::optional<web::DialInNumber> findNumber(const std::vector<web::DialInNumber>& numbers,
                                            const std::function<bool(const web::DialInNumber&)>& predicate);
std::optional<web::DialInNumber> getOwnLineNumber(const SubscriptionPtr& subscription);
web::DialInNumber getDialInNumber(const SubscriptionPtr& subscription, bool firstOnly);  // requires a subscription
// bySubscriptionCountry: match numbers by the subscription's own country id
// (set) or by the caller's country code resolved at load (clear).
DialInNumber selectDialInNumber(const SubscriptionPtr& subscription, bool bySubscriptionCountry);
// The running conference's security code, which the caller's details give
// (bySubscriptionCountry clear); nullopt while none runs. The application
// sets it once the controllers exist; UI thread.
using SecurityCodeSource = std::optional<std::string> (*)();
void setSecurityCodeSource(SecurityCodeSource source);
DialInDetails getDialInDetails(const SubscriptionPtr& subscription, bool bySubscriptionCountry);

}  // namespace Controllers::SubscriptionQuery
