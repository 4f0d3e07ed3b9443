// What follows the account on a fake clock with a stand-in web service: the
// invitation cache and its expiry, the own-avatar mark, the contacts, the
// country code and the personal number at start-up, and the ad-hoc
// controller's expiry and availability rules.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/AdhocController.h"
#include "account/SubscriptionQuery.h"
#include "account/TaskLogin.h"
#include "common/Logger.h"
#include "contacts/ContactsController.h"
#include "i18n/I18nController.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileManager.h"
#include "webapi/TaskWSCall.h"

namespace {

using Controllers::AdhocController;

// The account with its neighbours in the application: locale, remote files,
// contacts and the softphone.
class AccountFollowersTest : public qrv_test::AccountTaskTest {
 protected:
  void SetUp() override {
    AccountTaskTest::SetUp();
    auto& c = Application::App::instance().controllers;
    c.i18n = i18n;
    c.remoteFile = remoteFiles;
    c.contacts = contacts;
    c.phone = phone;
    // As the application wires them.
    account->setNeighbours({[this] { contacts->refreshAccount(); }});
    account->connectSignals();
    // Both slots write into the fixture through this, so the connections are kept for TearDown to
    // cut.
    invitations_ = account->invitationChanged.connect([this](int status) { invitationEvents.push_back(status); });
    changes_ = account->accountChanged.connect([this] { ++accountChanges; });
  }
  // The recorders are cut first, so nothing that shutdown() emits reaches them. The account shuts
  // down while its neighbours, the service and the fake clock are still in place, since the base
  // TearDown takes away the last two. The resets drop only the application's references; the
  // fixture's own members keep the objects alive until it is destroyed.
  void TearDown() override {
    invitations_.disconnect();
    changes_.disconnect();
    account->shutdown();
    auto& c = Application::App::instance().controllers;
    c.i18n.reset();
    c.remoteFile.reset();
    c.contacts.reset();
    c.phone.reset();
    AccountTaskTest::TearDown();
  }

  // Signs in without a login request, by writing the tokens and the subscription straight into the
  // account. Both carry the id 1001, which the avatar and contacts checks rely on.
  void signIn() {
    signInAccount("at-1", "rt-1", "1001");
    auto s = std::make_shared<web::Subscription>();
    s->id = "1001";
    account->setSubscription(s, false);
  }
  // Passes a pass interval apart.
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  // A few passes, so that jobs queued by completions have made their first
  // step (a deferred job's delay counts from there).
  void settle(int n = 3) { passes(n); }
  // Runs one whole invitation request and needs a signed-in account, because loadInvitation()
  // gives no task otherwise. A failed ASSERT leaves only this helper, so the calling test still
  // goes on to its next line.
  void load() {
    auto task = account->loadInvitation();
    ASSERT_TRUE(task);
    ASSERT_TRUE(passUntilFinished(task));
    settle();
  }

  std::shared_ptr<I18n::I18nController> i18n = std::make_shared<I18n::I18nController>();
  std::shared_ptr<RemoteFile::RemoteFileManager> remoteFiles = std::make_shared<RemoteFile::RemoteFileManager>();
  std::shared_ptr<Contacts::ContactsController> contacts = std::make_shared<Contacts::ContactsController>();
  std::shared_ptr<Phone::PhoneController> phone = std::make_shared<Phone::PhoneController>();
  // Holds the statuses in the order they were told. A loaded text and a dropped one both appear as
  // 0, so the tests compare the whole sequence or clear it before the step they check.
  std::vector<int> invitationEvents;
  int accountChanges = 0;

 private:
  boost::signals2::connection invitations_;
  boost::signals2::connection changes_;
};

TEST_F(AccountFollowersTest, TheInvitationIsCachedForAMinuteAndDroppedOnALocaleChange) {
  EXPECT_FALSE(account->loadInvitation());  // signed out: nothing sent, nothing told
  EXPECT_TRUE(invitationEvents.empty());
  signIn();

  auto task = account->loadInvitation();
  ASSERT_TRUE(task);
  EXPECT_EQ(account->loadInvitation(), task);  // the running one
  // A reference to what the service recorded, so it would show a later request once one is sent;
  // the checks come before any further load.
  const auto& sent = service->lastInvitation;
  EXPECT_EQ(sent.access_token, "at-1");
  EXPECT_EQ(sent.refresh_token, "rt-1");
  EXPECT_EQ(sent.subscriptionId, "1001");
  EXPECT_EQ(sent.locale, i18n->locale());
  EXPECT_EQ(sent.timeout.value, 30);
  ASSERT_TRUE(passUntilFinished(task));
  settle();
  ASSERT_TRUE(account->getInvitation());
  EXPECT_EQ(account->getInvitation()->email_template, "Join my meeting");
  EXPECT_EQ(invitationEvents, (std::vector<int>{0}));

  // Dropped 60,000 ms after it arrived, not before.
  pass(60000 - 5 * async::task_list::kPassIntervalMs);
  // settle() has already used three pass intervals since the answer, so this point is about two
  // intervals short of 60,000 ms. The five passes below end about three intervals past it, which
  // leaves room for a delay that counts from the expiry job's first step.
  EXPECT_TRUE(account->getInvitation());
  settle(5);
  EXPECT_FALSE(account->getInvitation());
  // The second 0 is the drop itself: the expiry is told to listeners just as an arrival is.
  EXPECT_EQ(invitationEvents, (std::vector<int>{0, 0}));

  // A newer text keeps its full minute: the expiry of the older one is gone.
  load();
  pass(30000);
  load();
  // Three requests in all: the one at the top and the two loads just made. Neither the signed-out
  // call nor the one made while a task was running sent anything.
  EXPECT_EQ(service->count("getInvitation"), 3u);
  // This is about 70,000 ms after the older text and 40,000 ms after the newer one. An expiry left
  // over from the older text would have dropped the newer one by now.
  pass(40000);  // past the older one's minute
  EXPECT_TRUE(account->getInvitation());
  invitationEvents.clear();

  // A locale change drops it at once, and no expiry comes after.
  i18n->localeChanged();
  // No pass lies between the signal and this check, so the drop has to happen inside the signal's
  // own call, not in a queued job.
  EXPECT_FALSE(account->getInvitation());
  EXPECT_EQ(invitationEvents, (std::vector<int>{0}));
  // Two minutes are well beyond the one-minute expiry, so a timer that outlived the drop would add
  // a second 0 below.
  pass(120000);
  settle();
  EXPECT_EQ(invitationEvents, (std::vector<int>{0}));

  // A refused load tells its status and keeps the cache as it was.
  load();
  // The refusal is queued only after a good load, so there is a cached text for it to leave alone.
  service->failures["getInvitation"] = {WebAPI::Unauthorized};
  load();
  // In order: the drop on the locale change, the good load, then the refused one.
  EXPECT_EQ(invitationEvents, (std::vector<int>{0, 0, WebAPI::Unauthorized}));
  EXPECT_TRUE(account->getInvitation());

  account->logout();  // a sign-out forgets the text
  EXPECT_FALSE(account->getInvitation());
}

TEST_F(AccountFollowersTest, TheOwnAvatarIsMarkedAndItsChangeTellsTheAccount) {
  signIn();
  EXPECT_TRUE(remoteFiles->avatar(1001)->badgeFromAccount);
  EXPECT_FALSE(remoteFiles->avatar(1002)->badgeFromAccount);
  // 1002 belongs to someone else, so its change must not count as a change of the account.
  remoteFiles->avatarChanged(1002);
  EXPECT_EQ(accountChanges, 0);
  remoteFiles->avatarChanged(1001);
  EXPECT_EQ(accountChanges, 1);

  account->logout();
  EXPECT_FALSE(remoteFiles->avatar(1001)->badgeFromAccount);
  // Clears whatever the sign-out itself may have told, so the check below measures the avatar
  // signal alone.
  accountChanges = 0;
  remoteFiles->avatarChanged(1001);  // signed out: not the account's
  EXPECT_EQ(accountChanges, 0);

  // An id that is not all digits is taken by its decimal prefix.
  signInAccount("at-1", "rt-1", "12ab");
  auto odd = std::make_shared<web::Subscription>();
  odd->id = "12ab";
  account->setSubscription(odd, false);
  // The number ends at the first character that is not a digit, so "12ab" marks avatar 12.
  EXPECT_TRUE(remoteFiles->avatar(12)->badgeFromAccount);
  remoteFiles->avatarChanged(12);
  EXPECT_EQ(accountChanges, 1);
}

TEST_F(AccountFollowersTest, StartUpSignedOutAsksTheServiceNothing) {
  account->startup();
  // Twenty passes give queued or deferred work time to send a request, so the empty call list
  // means more than that nothing was sent at once.
  passes(20);
  EXPECT_TRUE(service->calls.empty());
  EXPECT_TRUE(account->countryCode().empty());
  EXPECT_FALSE(hasLine("[personal_number] Schedule update in ms: "));
  EXPECT_TRUE(contacts->accountSubscriptionId().empty());
  // The levels are bits, so one mask catches both kinds of entry; a signed-out start must log
  // neither.
  for (const auto& e : log->entries()) EXPECT_FALSE(e.level & (Log::WRN | Log::FLT)) << e.message;
}

TEST_F(AccountFollowersTest, StartUpSignedInLoadsTheCountryCodeAndKeepsTheNumberBound) {
  // The identity is written to the preferences before startup(), which is where a start-up without
  // a login takes its tokens from.
  auto& identity = Application::App::getPreferences()->identity;
  identity.access_token = "at-1";
  identity.refresh_token = "rt-1";
  identity.subscription_id = "1001";
  service->subscription.id = "1001";
  // The "softphone" product is what leads to a binding request; without it the number stays
  // unbound and the second loop below would run out.
  service->subscription.products = {"meeting", "softphone"};
  account->startup();
  // Checked before the first pass, so the contacts must learn the id within startup() itself.
  EXPECT_EQ(contacts->accountSubscriptionId(), "1001");
  // The loop is bounded: if the code does not arrive within 50 passes, the expectation below fails
  // instead of the test hanging.
  for (int i = 0; i < 50 && account->countryCode().empty(); ++i) pass();
  EXPECT_EQ(account->countryCode(), "de");
  EXPECT_TRUE(log->contains("[account] Got country code: de"));
  for (int i = 0; i < 50 && service->count("bindPhoneNumber") == 0; ++i) pass();
  // The service answers at the start of a pass, before the list steps. A request sent in one pass
  // is therefore answered in the next at the earliest, and the number is stored only after that.
  passes(2);
  EXPECT_EQ(account->getPersonalNumber().number, "+15550100");

  // A change of the phone subscription starts the binding over.
  phone->onSubscriptionChanged();
  EXPECT_TRUE(log->contains("[account] UpdatePersonalNumber restart"));
}

TEST_F(AccountFollowersTest, SignInRefreshesTheContactsAndStartsTheFollowers) {
  service->subscription.id = "1001";
  Controllers::LoginCredentials credentials;
  credentials.login = "demo@q.test";
  credentials.password = "pw";
  auto task = account->login(credentials, 0);
  // Waits on the account's own state, so the checks below see it after it has dealt with the
  // finished task.
  for (int i = 0; i < 50 && account->isLoggingIn(); ++i) pass();
  ASSERT_TRUE(task->succeeded());
  EXPECT_EQ(contacts->accountSubscriptionId(), "1001");
  for (int i = 0; i < 50 && account->countryCode().empty(); ++i) pass();
  EXPECT_EQ(account->countryCode(), "de");
  // The schedule line shows that the personal-number task runs after a sign-in too; the signed-out
  // start-up above must not log it.
  EXPECT_TRUE(hasLine("[personal_number] Schedule update in ms: "));
}

// The ad-hoc rules that need no service.
class AdhocRulesTest : public qrv_test::AccountTaskTest {
 protected:
  // Keeps the order of the given dates, which matters because only the first reference is judged.
  std::shared_ptr<web::AdhocReferenceList> references(std::vector<int32_t> expiries) {
    auto list = std::make_shared<web::AdhocReferenceList>();
    for (int32_t e : expiries) {
      web::AdhocReference r;
      r.expiration_date = e;
      list->ad_hoc_references.push_back(r);
    }
    return list;
  }
  // Counts exact matches of both text and level, so the same message at another level is not
  // counted.
  size_t expiredLines() {
    size_t n = 0;
    for (const auto& e : log->entries()) n += e.message == "[adhoc] Adhoc expired." && e.level == Log::DBG;
    return n;
  }
};

TEST_F(AdhocRulesTest, ExpiryIsJudgedOnTheCurrentReferenceToTheSecond) {
  auto adhoc = account->adhocController();
  ASSERT_TRUE(adhoc);
  // Chosen to fit an int32_t, also with the 60 seconds added below, since the expiry dates are
  // cast to that type.
  const int64_t nowS = 1800000000;
  // Half a second into the current second: whole seconds count.
  adhoc->setUtcClock([&] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(nowS)) + std::chrono::milliseconds(500);
  });
  struct Row {
    const char* name;
    std::shared_ptr<web::AdhocReferenceList> list;
    bool expired;
    // An expired reference is logged, while a missing or empty list counts as expired without a
    // line.
    size_t lines;  // "[adhoc] Adhoc expired." at DBG
  };
  // The clock stands at nowS plus 500 ms. A date of nowS is still valid because the half second is
  // cut off, and nowS - 1 is the first expired one. In the last row the zero in second place has
  // no effect.
  const Row rows[] = {
      {"no list", nullptr, true, 0},
      {"an empty list", references({}), true, 0},
      {"expiring this second", references({static_cast<int32_t>(nowS)}), false, 0},
      {"expired a second ago", references({static_cast<int32_t>(nowS - 1)}), true, 1},
      {"zero", references({0}), true, 1},
      {"before 1970", references({-5}), true, 1},
      {"only the first counts", references({static_cast<int32_t>(nowS + 60), 0}), false, 0},
  };
  for (const Row& row : rows) {
    LOG_INF("row: %s", row.name);  // the logger folds a line repeated right after itself
    // The log grows over the rows, so each row is measured by the difference.
    const size_t before = expiredLines();
    adhoc->adhocReferences = row.list;
    EXPECT_EQ(adhoc->isExpired(), row.expired) << row.name;
    EXPECT_EQ(expiredLines() - before, row.lines) << row.name;
  }
}

TEST_F(AdhocRulesTest, AvailabilityFollowsTheBrandTheAccountAndItsBundle) {
  EXPECT_EQ(Controllers::kBuildBrand, "qrv");
  auto bundled = std::make_shared<web::Subscription>();
  bundled->enabled_rates = std::make_shared<web::Rates>();
  web::Rate rate;
  rate.attributes.bundle = "complete_mirrow";
  bundled->enabled_rates->rates.push_back(rate);
  auto plain = std::make_shared<web::Subscription>();
  plain->enabled_rates = std::make_shared<web::Rates>();
  rate.attributes.bundle = "Complete_mirrow";  // compared exactly
  // push_back copied the rate, so changing its bundle afterwards left the first subscription as it
  // was.
  plain->enabled_rates->rates.push_back(rate);

  struct Row {
    const char* name;
    bool signedIn;
    std::shared_ptr<web::Subscription> subscription;
    bool qrv, mirrow, tessan;
  };
  // "qrv" needs both a sign-in and the exact bundle, "mirrow" needs the sign-in alone, and
  // "tessan" is unavailable in each row. The signed-out row has the bundle, so only the missing
  // sign-in can make it fail.
  const Row rows[] = {
      {"signed out", false, bundled, false, false, false},
      {"signed in, bundle", true, bundled, true, true, false},
      {"signed in, other bundle", true, plain, false, true, false},
      {"signed in, no subscription", true, nullptr, false, true, false},
  };
  for (const Row& row : rows) {
    // The account is shared by the rows, so the tokens of the row before must go first.
    account->tokens() = {};
    if (row.signedIn) signInAccount("at", "rt", "1001");
    account->setSubscription(row.subscription, false);
    EXPECT_EQ(AdhocController::isAvailableForBrand("qrv"), row.qrv) << row.name;
    // Without an argument the build's own brand is asked about, which is why this expects the
    // "qrv" column.
    EXPECT_EQ(AdhocController::isAvailable(), row.qrv) << row.name;
    EXPECT_EQ(AdhocController::isAvailableForBrand("mirrow"), row.mirrow) << row.name;
    EXPECT_EQ(AdhocController::isAvailableForBrand("tessan"), row.tessan) << row.name;
  }
}

TEST_F(AdhocRulesTest, SignedOutRequestsSendNothingAndChangeNothing) {
  auto adhoc = account->adhocController();
  adhoc->adhocReferences = std::make_shared<web::AdhocReferenceList>();
  // A second pointer to the same list, so the comparison below also notices a replacement by
  // another empty list.
  const auto list = adhoc->adhocReferences;
  int loading = 0;
  auto c = adhoc->subscriptionLoadingChanged.connect([&](bool) { ++loading; });
  EXPECT_FALSE(adhoc->getAdhocReferencesList());
  EXPECT_FALSE(adhoc->getAdhocSubscription());
  EXPECT_FALSE(adhoc->generateAdhoc());
  size_t warnings = 0;
  for (const auto& e : log->entries()) warnings += e.level == Log::WRN;
  // One warning for each of the three refused calls.
  EXPECT_EQ(warnings, 3u);
  EXPECT_TRUE(log->contains("[adhoc] Tried to get adhoc list while not logged in"));
  EXPECT_TRUE(log->contains("[adhoc] Tried to generate new adhoc while not logged in"));
  EXPECT_EQ(adhoc->adhocReferences, list);
  EXPECT_EQ(loading, 0);
  EXPECT_TRUE(service->calls.empty());
  // The slot refers to a local counter, so it is cut before that goes out of scope.
  c.disconnect();
}

TEST_F(AdhocRulesTest, ActiveSubscriptionIdPrefersTheAdhocSubscription) {
  namespace SQ = Controllers::SubscriptionQuery;
  // With no subscription set at all, no id is active.
  EXPECT_FALSE(SQ::isActiveSubscriptionId("1001"));
  auto own = std::make_shared<web::Subscription>();
  own->id = "1001";
  account->setSubscription(own, false);
  EXPECT_TRUE(SQ::isActiveSubscriptionId("1001"));
  EXPECT_FALSE(SQ::isActiveSubscriptionId("1903"));
  auto adhocSub = std::make_shared<web::Subscription>();
  adhocSub->id = "1903";
  account->adhocController()->setSubscription(adhocSub);
  EXPECT_TRUE(SQ::isActiveSubscriptionId("1903"));
  // The ad-hoc subscription replaces the account's own id here; the two are not active side by
  // side.
  EXPECT_FALSE(SQ::isActiveSubscriptionId("1001"));
}

}  // namespace
