// The account's ad-hoc meeting references: the current list (newest first
// once generated here), the subscription of the current ad-hoc meeting, and
// whether this build offers ad-hoc meetings to the signed-in account.
//
// Made and owned by the account controller; everyone else reaches it through
// getAdhocController(). Every completion callback and every slot connected by
// startup() holds a shared reference to the controller.
//
// Thread: UI thread only, no locks.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/Subscription.h"

namespace WebAPI {
class TaskWSCall_getAdhocReferencesList;
class TaskWSCall_getAdhocSubscription;
class TaskWSCall_createAdhocReference;
}  // namespace WebAPI

namespace Controllers {

// The brand this build carries ("qrv"; sister builds "tessan" and "mirrow").
extern const std::string_view kBuildBrand;

class AdhocController : public std::enable_shared_from_this<AdhocController> {
 public:
  using UtcClock = std::function<std::chrono::system_clock::time_point()>;

  // True when a subscription request has been sent, false once its
  // completion has run.
  boost::signals2::signal<void(bool)> subscriptionLoadingChanged;
  // A list arrived, or a generated reference was added.
  boost::signals2::signal<void()> listChanged;
  // isAvailable(), after the account's sign-in state changed.
  boost::signals2::signal<void(bool)> availabilityChanged;

  // Kept for the home screen and the meeting control (0, 1 or 2); never read
  // or changed here.
  int32_t hostMode = 0;
  // The current reference is the first of the list.
  std::shared_ptr<web::AdhocReferenceList> adhocReferences;
  std::shared_ptr<web::Subscription> adhocSubscription;

  // Connects to the application's account controller; throws
  // std::bad_weak_ptr when no shared pointer owns this controller.
  void startup();
  // Releases the list and the subscription and disconnects; emits nothing.
  void shutdown();

  // Each sends its request at once and returns the task, whose completion
  // here runs before any the caller adds; empty (with a WRN line) when the
  // account is signed out.
  std::shared_ptr<WebAPI::TaskWSCall_getAdhocReferencesList> getAdhocReferencesList();
  // Also empty, with a WRN line, when there is no current reference.
  std::shared_ptr<WebAPI::TaskWSCall_getAdhocSubscription> getAdhocSubscription();
  std::shared_ptr<WebAPI::TaskWSCall_createAdhocReference> generateAdhoc();

  // Takes the subscription; a non-empty one gets the account's client-side
  // members (presence, caller country code, rate sets).
  void setSubscription(std::shared_ptr<web::Subscription> subscription);

  // No current reference, or its expiry lies strictly before the current UTC
  // second.
  bool isExpired() const;
  // Whether this build offers ad-hoc meetings to the application's account.
  static bool isAvailable();
  // The same for the given brand.
  static bool isAvailableForBrand(std::string_view brand);

  void onAccountChanged();
  void onSubscriptionChanged();

  // The UTC clock isExpired reads; an empty function restores the system's.
  void setUtcClock(UtcClock clock) { utcNow_ = std::move(clock); }

 private:
  std::vector<boost::signals2::connection> connections_;
  UtcClock utcNow_;
};

// The application account's ad-hoc controller; empty without an account
// controller or after its shutdown.
std::shared_ptr<AdhocController> getAdhocController();

}  // namespace Controllers
