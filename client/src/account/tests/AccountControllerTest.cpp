// The account's sign-in through the real sign-in task: the signals, the
// identity it keeps and the tokens it hands to the web-service layer.
#include "account/AccountController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/TaskLogin.h"
#include "application/ServiceSettings.h"
#include "common/Base64.h"
#include "preferences/Preferences.h"

namespace {

class AccountSignInTest : public qrv_test::AccountTaskTest {};

// Follows one password sign-in through to each place where its outcome must show: the signals, the
// account, the service's token store, the preferences and the log.
TEST_F(AccountSignInTest, APasswordSignInKeepsTheSubscriptionAndTheTokens) {
  service->subscription.id = "1001";
  service->subscription.ws_token = "ws";
  std::vector<std::string> events;
  // Both signals write into one list, so the order between them is checked and not just their
  // number.
  auto busy = account->loginBusy.connect([&](bool b) { events.push_back(b ? "busy" : "idle"); });
  auto in = account->loggedInChanged.connect([&](bool b) { events.push_back(b ? "in" : "out"); });
  Controllers::LoginCredentials credentials;
  credentials.login = "demo@q.test";
  credentials.password = "pw";
  // Needed for the check of the preferences below, which expects the refresh token to be
  // persisted.
  credentials.persist = true;
  auto task = account->login(credentials, 0);
  EXPECT_TRUE(account->isLoggingIn());
  // The bound makes a sign-in that hangs fail the next assertion instead of blocking the test run.
  for (int i = 0; i < 50 && account->isLoggingIn(); ++i) pass();
  ASSERT_TRUE(task->succeeded());
  // The signed-in state is announced while the account is still busy, so a listener that waits for
  // "idle" finds the sign-in settled.
  EXPECT_EQ(events, (std::vector<std::string>{"busy", "in", "idle"}));
  EXPECT_TRUE(account->isLoggedIn());
  EXPECT_EQ(account->tokens().access_token, "at-new");
  EXPECT_EQ(account->tokens().subscription_id, "1001");
  ASSERT_TRUE(account->subscription());
  EXPECT_EQ(account->subscription()->id, "1001");
  ASSERT_FALSE(service->storedTokens.empty());
  // The last stored pair is the one that counts, however many times the sign-in stores tokens.
  EXPECT_EQ(service->storedTokens.back(), std::make_pair(std::string("at-new"), std::string("rt-new")));
  EXPECT_EQ(Application::App::getPreferences()->identity.refresh_token, "rt-new");  // persisted
  EXPECT_TRUE(log->contains("[account] Logged on OK subscription_id=1001"));
  // Neither token may appear in a log line; the offending message is printed on failure.
  for (const auto& m : log->messages()) {
    EXPECT_EQ(m.find("at-new"), std::string::npos) << m;
    EXPECT_EQ(m.find("rt-new"), std::string::npos) << m;
  }
}

// A subscription load still running when the account signs out belongs to
// that account: the next account neither shares the task nor gets its result.
TEST_F(AccountSignInTest, ALoadOfTheEarlierAccountIsDroppedAfterSignOut) {
  signInAccount("at-a", "rt-a", "1001");
  service->subscription.id = "1001";
  std::vector<std::string> answers;
  auto stale = account->loadSubscription();
  ASSERT_TRUE(stale);
  account->getSubscriptionAsync(
      [&](std::shared_ptr<web::Subscription> s) { answers.push_back(s ? s->id : "none"); });
  pass();  // the earlier account's request is out, its answer not yet in
  // Proves that the request really went out with the earlier account's token. Otherwise the
  // sign-out below would not meet a running load.
  ASSERT_EQ(service->lastSubscription.access_token, "at-a");

  account->logout();
  // Checked before another pass: the sign-out itself answers the waiter with null, without waiting
  // for the load.
  EXPECT_EQ(answers, (std::vector<std::string>{"none"}));  // its waiter asked for the account that is gone
  signInAccount("at-b", "rt-b", "2002");
  service->subscription.id = "2002";
  auto fresh = account->loadSubscription();
  ASSERT_TRUE(fresh);
  // The new sign-in gets a task of its own although the earlier one has not finished yet.
  EXPECT_NE(fresh, stale);
  // Both loads are run to their end first, so a late result of the earlier one has had its chance
  // to overwrite the account before the checks.
  ASSERT_TRUE(passUntilFinished(stale));
  ASSERT_TRUE(passUntilFinished(fresh));
  EXPECT_EQ(service->lastSubscription.access_token, "at-b");
  ASSERT_TRUE(account->subscription());
  EXPECT_EQ(account->subscription()->id, "2002");
  EXPECT_TRUE(log->contains("[account] Dropping a subscription loaded for an earlier sign-in"));
}

// Work of the earlier account answered after its sign-out changes nothing of
// the next one: its load starts no further call with the old tokens (whose
// renewal would revoke the pair the next sign-in stores), and a token renewal
// landing while signed out signs nobody in.
TEST_F(AccountSignInTest, TheEarlierAccountsWorkChangesNothingOfTheNext) {
  signInAccount("at-a", "rt-a", "1001");
  service->subscription.id = "1001";
  auto stale = account->loadSubscription();
  ASSERT_TRUE(stale);
  pass();  // the subscription request is out, its answer not yet in
  // One request is out and unanswered, so the load has passed its first sign-in checks and will
  // meet the next one after the answer.
  ASSERT_EQ(service->count("getSubscription"), 1u);

  account->logout();
  // Plays a token renewal that was under way at the sign-out and lands after it.
  account->updateTokens("at-renewed", "rt-renewed");
  EXPECT_TRUE(account->tokens().access_token.empty());
  EXPECT_TRUE(account->tokens().refresh_token.empty());
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_TRUE(log->contains("[account] updateTokens: signed out, renewed pair ignored"));

  // When the earlier load goes on, somebody is signed in again, so asking whether the account is
  // signed in would not be enough; the sign-in generation tells the two apart.
  signInAccount("at-b", "rt-b", "2002");
  ASSERT_TRUE(passUntilFinished(stale));
  // These are the calls that can follow a successful subscription answer. A count of zero shows
  // that the load stopped before it started one with the old tokens.
  for (const char* name : {"getAvailableRates", "getEnabledRates", "getUser", "getCountryCode"})
    EXPECT_EQ(service->count(name), 0u) << name;
  // The load reports a failure of its own making, so its creator does not take the answer for a
  // usable subscription.
  EXPECT_EQ(stale->result().status, WebAPI::Failed);
  EXPECT_TRUE(log->contains("[account] Subscription load of an earlier sign-in stopped"));
  // The second sign-in has loaded nothing yet, so a subscription here could only come from the
  // earlier account.
  EXPECT_FALSE(account->subscription());
  EXPECT_EQ(account->tokens().access_token, "at-b");
  EXPECT_EQ(account->tokens().refresh_token, "rt-b");
}

TEST_F(AccountSignInTest, AFailedSignInLeavesTheAccountSignedOut) {
  // The authorization call is made to fail, so the sign-in ends before its subscription load
  // begins.
  service->failures["authorize"] = {WebAPI::BadToken};
  Controllers::LoginCredentials credentials;
  credentials.login = "demo@q.test";
  credentials.password = "wrong";
  auto task = account->login(credentials, 0);
  for (int i = 0; i < 50 && account->isLoggingIn(); ++i) pass();
  EXPECT_FALSE(account->isLoggingIn());
  // The sign-in task turns BadToken into Denied, whose value is 1; the log line below carries the
  // same number.
  EXPECT_EQ(task->result(), 1);
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_TRUE(log->contains("[account] Login failure: 1"));
  // A refused password must leave no token pair in the service's store.
  EXPECT_TRUE(service->storedTokens.empty());
}

}  // namespace

namespace {

class AccountIdentityTest : public qrv_test::AccountTaskTest {
 protected:
  std::shared_ptr<web::Subscription> subscription(const std::string& first, const std::string& last,
                                                  const std::string& email) {
    auto s = std::make_shared<web::Subscription>();
    s->first_name = first;
    s->last_name = last;
    s->email = email;
    return s;
  }
};

// The calling identity prefers the preferences and the host identity the subscription. The source
// is chosen before trimming, and the display name falls back to the e-mail address when the
// trimmed calling name is empty.
TEST_F(AccountIdentityTest, CallingAndHostIdentitiesTrimAfterChoosing) {
  auto& general = Application::App::getPreferences()->general;
  struct Row {
    const char* name;
    std::string prefName, prefEmail;
    std::shared_ptr<web::Subscription> sub;
    Controllers::CallingIdentity calling, host;
    std::string display;
  };
  // In the first row the name "   " is not empty, so it is chosen over "Ada Byron" and only then
  // trimmed to "". The empty e-mail preference does give way to the subscription's address, which
  // also becomes the display name. In the last row two empty names give "" and not the space that
  // joins them.
  const std::vector<Row> rows = {
      {"blank preference name is kept", "   ", "", subscription("Ada", "Byron", "ada@q.test"), {"", "ada@q.test"},
       {"Ada Byron", "ada@q.test"}, "ada@q.test"},
      {"preferences first for calling", " Bob ", " bob@q.test ", subscription("Ada", "Byron", "ada@q.test"),
       {"Bob", "bob@q.test"}, {"Ada Byron", "ada@q.test"}, "Bob"},
      {"no subscription", " Bob ", " bob@q.test ", nullptr, {"Bob", "bob@q.test"}, {"Bob", "bob@q.test"}, "Bob"},
      {"empty subscription names", "", "", subscription("", "", "ada@q.test"), {"", "ada@q.test"},
       {"", "ada@q.test"}, "ada@q.test"},
  };
  for (const auto& row : rows) {
    general.name = row.prefName;
    general.email = row.prefEmail;
    // Set for each row, null included, so that no row sees the subscription of the one before.
    account->setSubscription(row.sub, false);
    const auto calling = account->getCallingIdentity(nullptr);
    const auto host = account->getHostIdentity(nullptr);
    EXPECT_EQ(calling.name, row.calling.name) << row.name;
    EXPECT_EQ(calling.email, row.calling.email) << row.name;
    EXPECT_EQ(host.name, row.host.name) << row.name;
    EXPECT_EQ(host.email, row.host.email) << row.name;
    EXPECT_EQ(account->getDisplayName(nullptr), row.display) << row.name;
  }
}

TEST_F(AccountIdentityTest, HeartBadgeAndJoinDefaults) {
  struct Row { std::vector<std::string> products; std::string suppress; bool badge; };
  // The badge needs the product, and "on" alone suppresses it: "off" and an unset value both leave
  // it shown. The last row lacks the product, so its unset value does not matter.
  for (const auto& row : std::vector<Row>{{{"pay_what_you_can"}, "off", true},
                                          {{"pay_what_you_can"}, "", true},
                                          {{"pay_what_you_can"}, "on", false},
                                          {{"meeting"}, "", false}}) {
    auto s = subscription("", "", "");
    s->products = row.products;
    s->customizations.suppress_heart_badge = row.suppress;
    account->setSubscription(s, false);
    EXPECT_EQ(account->showHeartBadge(), row.badge) << row.suppress;
  }
  // Without a subscription the answer is a plain no.
  account->setSubscription(nullptr, false);
  EXPECT_FALSE(account->showHeartBadge());

  auto* preferences = Application::App::getPreferences();
  preferences->general.name = "Ada";
  preferences->general.remember = true;
  preferences->meetingId.last = "ada";
  // An empty history is reported as no value at all, so a reader has to test for it before using
  // the list.
  EXPECT_FALSE(account->getJoinDefaults().history);  // absent when empty
  preferences->meetingId.history = {"ada", "bob"};
  const auto defaults = account->getJoinDefaults();
  EXPECT_EQ(defaults.name, "Ada");
  // The persist default comes from the "remember" preference, as the name and the meeting come
  // from their own sections.
  EXPECT_TRUE(defaults.persist);
  EXPECT_EQ(defaults.meeting_id, "ada");
  EXPECT_TRUE(defaults.reserved.empty());
  EXPECT_EQ(defaults.history, (std::vector<std::string>{"ada", "bob"}));
}

TEST_F(AccountIdentityTest, WebLinkSignedInAndOut) {
  const std::string base = Application::serviceSettings().webSiteUrl;
  // Signed out, the link is the plain page address without a token, and the missing slash before
  // the destination is added.
  EXPECT_EQ(account->getWebLink("profile/settings"), base + "/profile/settings");
  // A token whose Base64 form holds "+", "/" and "=".
  signInAccount("a>>?b?", "rt", "1001");
  const std::string prefix = base + "/nc_login?security_token=";
  // The empty destination checks that the ";dest=" part is left out altogether, not written with
  // nothing after it.
  for (const std::string& destination : {std::string("/video-screenshare-upgrade"), std::string()}) {
    const std::string link = account->getWebLink(destination);
    // rfind() from position 0 is a test for the beginning. It has to be an ASSERT, as substr()
    // below throws when the link is shorter than the prefix.
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    const std::string token = link.substr(prefix.size());
    // These characters have a meaning of their own in a URL, and a raw "+" is commonly read as a
    // space in a query, so they must arrive percent-encoded.
    EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << token;
    std::string decodedUrl;
    for (size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '%') {
        // Takes the two hex digits after the percent sign: "%2B" gives 0x2B, which is "+". The
        // index then moves on by 2 here and by 1 in the loop head, past all three characters.
        decodedUrl += static_cast<char>(std::stoi(token.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decodedUrl += token[i];
      }
    }
    const auto bytes = Utils::base64DecodeBytes(decodedUrl);
    const std::string handOff(bytes.begin(), bytes.end());
    // For the first destination the whole text is
    // "access_token_v4=a>>?b?;pcs_id=1001;dest=/video-screenshare-upgrade"; the destination keeps
    // its leading slash.
    EXPECT_EQ(handOff, "access_token_v4=a>>?b?;pcs_id=1001" +
                           (destination.empty() ? std::string() : ";dest=" + destination));
  }
}

}  // namespace

namespace {

// The fixture comes from the unnamed namespace above; within one translation unit all such blocks
// are the same namespace.
TEST_F(AccountIdentityTest, UserDisplayNameJoinsTheHostProfile) {
  account->getHostProfile() = {"Ada", "Byron", "ada@q.test"};
  EXPECT_EQ(Application::userDisplayName(), "Ada Byron");
  account->getHostProfile() = {};
  // The space is put in regardless and not trimmed, so an empty profile gives " ", unlike the host
  // identity, which is empty for empty names. A caller cannot use empty() to detect a missing
  // name.
  EXPECT_EQ(Application::userDisplayName(), " ");
}

}  // namespace
