// The subscription queries and the dial-in number selection, as tables of
// subscription records and the answers they must give.
#include "account/SubscriptionQuery.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "account/AccountController.h"
#include "application/App.h"

namespace {

namespace Q = Controllers::SubscriptionQuery;
using Sub = std::shared_ptr<web::Subscription>;

// Each call allocates its own record and runs `fill` before returning, so callers can capture a
// table row by reference, and a change to one record never reaches another.
Sub make(const std::function<void(web::Subscription&)>& fill) {
  auto s = std::make_shared<web::Subscription>();
  fill(*s);
  return s;
}

// Both fees default to 0, so a row has to set one itself to test a fee or a unit price.
web::Rate rate(const std::string& product, const std::string& bundle, bool promotion = false, int days = 0,
               float fee = 0, float perUnit = 0) {
  web::Rate r;
  r.product = product;
  r.attributes.bundle = bundle;
  r.promotion = promotion;
  r.promotion_days = days;
  r.recurrent_fee = fee;
  r.price_per_unit = perUnit;
  return r;
}

// Sets `enabled_rates` even when `rates` is empty. That keeps the "empty list" row apart from "no
// enabled rates", where the pointer is left as the record was created.
Sub withRates(std::vector<web::Rate> rates, const std::string& trialEnded = "") {
  return make([&](web::Subscription& s) {
    s.enabled_rates = std::make_shared<web::Rates>();
    s.enabled_rates->rates = rates;
    s.customizations.bundle_trial_ended_message = trialEnded;
  });
}

TEST(SubscriptionQueryTest, ProductsScopeAndPolicies) {
  auto both = make([](auto& s) { s.products = {"video", "screen_sharing"}; });
  auto wrongCase = make([](auto& s) { s.products = {"Screen_Sharing"}; });
  EXPECT_TRUE(Q::hasVideo(both));
  EXPECT_TRUE(Q::hasScreenSharing(both));
  // Product names are compared with their case: "Screen_Sharing" does not count as
  // "screen_sharing".
  EXPECT_FALSE(Q::hasScreenSharing(wrongCase));
  EXPECT_FALSE(Q::hasSoftphone(nullptr));
  EXPECT_FALSE(Q::isPayWhatYouCan(nullptr));

  // A scope protects the meeting when it names "meeting"; another word or an empty list leaves it
  // unprotected.
  struct ScopeRow { std::vector<std::string> scope; bool protectedMeeting; };
  for (const auto& row : std::vector<ScopeRow>{{{"meeting"}, true}, {{"recording"}, false}, {{}, false}})
    EXPECT_EQ(Q::isMeetingPasswordProtected(make([&](auto& s) { s.resource_password_scope = row.scope; })),
              row.protectedMeeting);

  // Policy and country must both agree. "host" admits the host alone, "all" admits guests too, and
  // "none" refuses even the host. The country has to be exactly "us": with policy "all", a host is
  // allowed for "us" but refused for "US".
  struct DialOutRow { std::string policy, country; bool isHost, allowed; };
  for (const auto& row : std::vector<DialOutRow>{{"host", "us", false, false},
                                                 {"host", "us", true, true},
                                                 {"all", "US", true, false},
                                                 {"all", "us", true, true},
                                                 {"all", "us", false, true},
                                                 {"none", "us", true, false},
                                                 {"host", "de", true, false}}) {
    auto s = make([&](auto& s) {
      s.audio_attrs.conference_dialout_policy = row.policy;
      s.caller_country_code = row.country;
    });
    EXPECT_EQ(Q::isDialOutAllowed(row.isHost, s), row.allowed) << row.policy << " " << row.country << row.isHost;
  }

  // Without the softphone product the level is 1, even if a plan is set. With it, "international"
  // and "domestic" give 3, and "free+" or an empty plan gives 2. Level 2 alone does not mean free
  // plus: the empty plan has that level too, yet `isFreePlus` is false for it.
  struct PlanRow { std::vector<std::string> products; std::string plan; int level; bool freePlus; };
  for (const auto& row : std::vector<PlanRow>{{{}, "international", 1, false},
                                              {{"softphone"}, "international", 3, false},
                                              {{"softphone"}, "domestic", 3, false},
                                              {{"softphone"}, "free+", 2, true},
                                              {{"softphone"}, "", 2, false}}) {
    auto s = make([&](auto& s) {
      s.products = row.products;
      s.customizations.softphone = row.plan;
    });
    EXPECT_EQ(Q::getSoftphoneLevel(s), row.level) << row.plan;
    EXPECT_EQ(Q::isFreePlus(s), row.freePlus) << row.plan;
  }
  EXPECT_EQ(Q::getSoftphoneLevel(nullptr), 1);
  // The names are joined by a space without trimming, so two empty names give a single space and
  // not an empty string.
  EXPECT_EQ(Q::getFullName(make([](auto&) {})), " ");
  EXPECT_EQ(Q::getFullName(make([](auto& s) { s.first_name = "Ada"; s.last_name = "Byron"; })), "Ada Byron");
}

// Ownership compares the user id of the given subscription with that of the signed-in account,
// which the queries find through the `App` singleton. The account must therefore be registered
// there before the first query.
TEST(SubscriptionQueryTest, LobbyAndOwnershipFollowTheSignedInAccount) {
  auto account = std::make_shared<Controllers::AccountController>();
  auto& app = Application::App::instance();
  app.controllers.account = account;
  auto mine = make([](auto& s) { s.user_id = "u1"; });
  auto other = make([](auto& s) { s.user_id = "u2"; });
  auto anonymous = make([](auto&) {});
  EXPECT_FALSE(Q::isOwnedBySignedInUser(mine));  // signed out
  account->setSubscription(mine, false);
  EXPECT_TRUE(Q::isOwnedBySignedInUser(mine));
  EXPECT_FALSE(Q::isOwnedBySignedInUser(other));
  account->setSubscription(anonymous, false);
  EXPECT_FALSE(Q::isOwnedBySignedInUser(anonymous));  // both ids empty
  // Signs in as "u1" again, since the rows below need `mine` to be the owner's record and `other`
  // a stranger's.
  account->setSubscription(mine, false);

  // "team" lets the owner in and holds everyone else, "wait" holds the owner as well, and "none"
  // or an empty value means no lobby.
  struct Row { std::string lobby; bool lobbyOn, ownWaits, otherWaits; };
  for (const auto& row : std::vector<Row>{{"team", true, false, true},
                                          {"wait", true, true, true},
                                          {"none", false, false, false},
                                          {"", false, false, false}}) {
    // Both records get the same lobby value, so a difference between the two answers can come from
    // ownership alone.
    mine->audio_attrs.conference_lobby = other->audio_attrs.conference_lobby = row.lobby;
    EXPECT_EQ(Q::hasLobby(mine), row.lobbyOn) << row.lobby;
    EXPECT_EQ(Q::mustWaitInLobby(mine), row.ownWaits) << row.lobby;
    EXPECT_EQ(Q::mustWaitInLobby(other), row.otherWaits) << row.lobby;
  }
  // `App` outlives this test; an account left in it would be seen by the tests that run later.
  app.controllers.account.reset();
}

TEST(SubscriptionQueryTest, RatesBundlesAndPayments) {
  struct Row {
    const char* name;
    Sub subscription;
    // The braces hold the promotion days first and the state second: {14, 3} is 14 days in state
    // 3. The rows give state 1 for a free bundle, 2 if the trial message is exactly "on", 3 for a
    // complete bundle on promotion, and 0 otherwise.
    Q::LowArpuState arpu;
    bool larpuKind;
    bool payments;
  };
  const std::vector<Row> rows = {
      {"no subscription", nullptr, {0, 0}, false, false},
      {"no enabled rates", make([](auto&) {}), {0, 0}, false, false},
      {"empty list", withRates({}), {0, 0}, false, false},
      {"free, trial message on", withRates({rate("bundle", "free_larpu")}, "on"), {0, 2}, true, false},
      {"free, message in capitals", withRates({rate("bundle", "free_larpu")}, "ON"), {0, 1}, true, false},
      {"free, no message", withRates({rate("bundle", "free_larpu")}), {0, 1}, true, false},
      {"complete, no promotion", withRates({rate("bundle", "complete_larpu")}), {0, 0}, false, false},
      {"complete on promotion", withRates({rate("bundle", "complete_larpu", true, 14)}), {14, 3}, false, true},
      {"only the first bundle counts",
       withRates({rate("bundle", "complete"), rate("bundle", "free_larpu")}), {0, 0}, true, false},
      {"kind on another product", withRates({rate("softphone", "free_larpu")}), {0, 0}, true, false},
      {"a small fee", withRates({rate("softphone", "", false, 0, 0.01f)}), {0, 0}, false, true},
      {"a unit price", withRates({rate("softphone", "", false, 0, 0, 0.5f)}), {0, 0}, false, true},
      {"negative zero fees", withRates({rate("bundle", "", false, 0, -0.0f, -0.0f)}), {0, 0}, false, false},
  };
  for (const auto& row : rows) {
    const auto arpu = Q::getLowArpuState(row.subscription);
    EXPECT_EQ(arpu.state, row.arpu.state) << row.name;
    EXPECT_EQ(arpu.promotionDays, row.arpu.promotionDays) << row.name;
    // This looks through all enabled rates whatever their product, unlike the state above, which
    // depends on the first bundle rate. So the rows with "free_larpu" second in the list, or on
    // the softphone product, expect true here but state 0.
    EXPECT_EQ(Q::hasBundleKind(row.subscription, {"free_larpu"}), row.larpuKind) << row.name;
    // A recurrent fee of 0.01 or a unit price of 0.5 is enough on its own. Negative zero compares
    // equal to 0 and is no payment, while the promoted bundle counts as one although both its fees
    // are 0.
    EXPECT_EQ(Q::hasPayments(row.subscription), row.payments) << row.name;
  }
  // An empty bundle attribute never matches, not even the empty kind.
  EXPECT_FALSE(Q::hasBundleKind(withRates({rate("bundle", "")}), {""}));
  // Filtering keeps the list's order: "a" and "c" remain and the video rate "b" drops out.
  // `getBundleRate` takes the first of them, "a".
  auto mixed = withRates({rate("bundle", "a"), rate("video", "b"), rate("bundle", "c")});
  const auto bundles = Q::enabledRatesOfProduct(mixed->enabled_rates, "bundle");
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(bundles[1].attributes.bundle, "c");
  EXPECT_TRUE(Q::enabledRatesOfProduct(nullptr, "bundle").empty());
  EXPECT_EQ(Q::getBundleRate(mixed).attributes.bundle, "a");
  // The predicate accepts every rate, so the false answer can come only from the missing list.
  EXPECT_FALSE(Q::anyEnabledRate(nullptr, [](const web::Rate&) { return true; }));
}

// The two formats differ in their prefix, so a test can tell which one was shown: id "t44" gives
// "local t44" or "+intl t44".
web::DialInNumber number(const std::string& id, int32_t countryId, const std::string& code) {
  web::DialInNumber n;
  n.id = id;
  n.country_id = countryId;
  n.country_code = code;
  n.in_country_format = "local " + id;
  n.international_format = "+intl " + id;
  return n;
}

TEST(SubscriptionQueryTest, DialInNumberSelection) {
  // Country 44 ("gb") is the subscription's; 1 ("us") the fallback; 33 ("fr") another.
  struct Row {
    const char* name;
    std::string countryId, countryCode, defaultNumber;
    std::vector<web::DialInNumber> unidials, toll, tollFree;
    // In the rows 0 is toll, 1 unidial and 3 toll-free. 0 is also the answer when no number is
    // found, so the kind alone does not prove that there is a number.
    Q::NumberKind kind;
    std::string id;  // "" for an empty number entry
  };
  // With no preference the order is unidial, toll-free, toll, each needing a number of the wanted
  // country. Canada (2) may also take a unidial or toll-free number of country 1, other countries
  // only a toll one: for country 33, u1 and f1 are passed over and t1 is chosen. A preference that
  // finds nothing ends at toll as well. "44x" is read as 0, not as 44, so t0 wins over t44.
  const std::vector<Row> rows = {
      {"toll_free preferred, none: toll", "44", "gb", "toll_free", {}, {number("t44", 44, "gb")}, {}, 0, "t44"},
      {"unidial preferred beats the others", "44", "gb", "unidial", {number("u44", 44, "gb")},
       {number("t44", 44, "gb")}, {number("f44", 44, "gb")}, 1, "u44"},
      {"no preference: unidial first", "44", "gb", "", {number("u44", 44, "gb")}, {number("t44", 44, "gb")},
       {number("f44", 44, "gb")}, 1, "u44"},
      {"no preference: toll-free before toll", "44", "gb", "", {}, {number("t44", 44, "gb")},
       {number("f44", 44, "gb")}, 3, "f44"},
      {"no preference: toll last", "44", "gb", "", {number("u33", 33, "fr")}, {number("t44", 44, "gb")}, {}, 0, "t44"},
      {"toll preferred", "44", "gb", "toll", {number("u44", 44, "gb")}, {number("t44", 44, "gb")}, {}, 0, "t44"},
      {"Canada gets the fallback unidial", "2", "ca", "", {number("u1", 1, "us")}, {}, {}, 1, "u1"},
      {"Canada gets the fallback toll-free", "2", "ca", "", {}, {}, {number("f1", 1, "us")}, 3, "f1"},
      {"elsewhere no such fallback", "33", "fr", "", {number("u1", 1, "us")}, {number("t1", 1, "us")},
       {number("f1", 1, "us")}, 0, "t1"},
      {"no matching toll but one of country 1", "44", "gb", "", {}, {number("t33", 33, "fr"), number("t1", 1, "us")},
       {}, 0, "t1"},
      {"no numbers at all", "44", "gb", "", {}, {}, {}, 0, ""},
      {"unmatched preference falls back to toll", "44", "gb", "unidial", {}, {number("t44", 44, "gb")}, {}, 0, "t44"},
      {"a country id that is no integer is 0", "44x", "gb", "", {}, {number("t0", 0, "zz"), number("t44", 44, "gb")},
       {}, 0, "t0"},
  };
  for (const auto& row : rows) {
    auto s = make([&](auto& s) {
      s.country_id = row.countryId;
      s.country_code = row.countryCode;
      s.default_number = row.defaultNumber;
      s.unidials = row.unidials;
      s.toll_numbers = row.toll;
      s.toll_free_numbers = row.tollFree;
    });
    const auto selected = Q::selectDialInNumber(s, true);
    EXPECT_EQ(selected.kind, row.kind) << row.name;
    EXPECT_EQ(selected.number.id, row.id) << row.name;
    // An empty id in the row stands for a wholly default record, so the other fields are compared
    // too.
    if (row.id.empty()) {
      EXPECT_EQ(selected.number, web::DialInNumber{}) << row.name;
    }
  }

  // Without the flag the caller's country code decides.
  auto s = make([](auto& s) {
    s.country_id = "44";
    s.caller_country_code = "fr";
    s.toll_numbers = {number("t44", 44, "gb"), number("t33", 33, "fr")};
  });
  EXPECT_EQ(Q::selectDialInNumber(s, false).number.id, "t33");
  EXPECT_EQ(Q::selectDialInNumber(s, true).number.id, "t44");
  EXPECT_EQ(Q::getDialInNumber(s, true).id, "t44");   // the first, whatever the country
  EXPECT_EQ(Q::getDialInNumber(s, false).id, "t33");  // the caller's country
  // With no numbers the answer is a default record, so callers have to look at its fields to see
  // that nothing was found.
  EXPECT_EQ(Q::getDialInNumber(make([](auto&) {}), false), web::DialInNumber{});

  auto line = make([](auto& s) {
    s.origination_numbers = {number("o1", 1, "us")};
    s.screen_sharing_numbers = {number("s1", 1, "us")};
  });
  EXPECT_FALSE(Q::getOwnLineNumber(line));  // no softphone product
  EXPECT_FALSE(Q::getOwnLineNumber(nullptr));
  // The same record is changed step by step. Once the softphone product is there, the origination
  // number o1 comes first, then the screen sharing number s1, and with both lists empty there is
  // no number.
  line->products = {"softphone"};
  EXPECT_EQ(Q::getOwnLineNumber(line)->id, "o1");
  line->origination_numbers.clear();
  EXPECT_EQ(Q::getOwnLineNumber(line)->id, "s1");
  line->screen_sharing_numbers.clear();
  EXPECT_FALSE(Q::getOwnLineNumber(line));
  EXPECT_FALSE(Q::findNumber({}, [](const web::DialInNumber&) { return true; }));
}

TEST(SubscriptionQueryTest, DialInDetails) {
  struct CodeRow { std::string code, grouped; };
  // Codes are cut into groups of three from the left, and the last group may be shorter: "12345"
  // becomes "123-45". A code of exactly six digits stays whole.
  for (const auto& row : std::vector<CodeRow>{{"123456", "123456"}, {"1234567", "123-456-7"}, {"12345", "123-45"},
                                              {"123456789", "123-456-789"}, {"", ""}}) {
    auto s = make([&](auto& s) { s.access_code = row.code; });
    EXPECT_EQ(Q::getDialInDetails(s, true).accessCode, row.grouped) << row.code;
  }

  auto s = make([](auto& s) {
    s.country_id = "44";
    s.caller_country_code = "fr";
    s.meeting_url = "meet.quorvane.test/ada";
    s.toll_numbers = {number("t44", 44, "gb"), number("t1", 1, "us")};
    s.resource_password = "s3cret";
    s.resource_password_scope = {"meeting"};
  });
  const auto own = Q::getDialInDetails(s, true);
  EXPECT_EQ(own.kind, 0);
  EXPECT_EQ(own.numberText, "local t44");  // same country
  EXPECT_EQ(own.meetingUrl, "meet.quorvane.test/ada");
  // The password is given out because the scope contains "meeting"; the "recording" scope further
  // down hides the same password.
  EXPECT_EQ(own.securityCode, "s3cret");

  // Capturing starts after the first query, so the line checked below can only come from the
  // caller's query.
  qrv_test::ScopedCapture log;
  // The caller's country "fr" matches neither t44 nor t1, so the number of country 1 is taken and
  // shown in international format. The security code stays empty although the subscription holds a
  // password: with the flag false, that password is not used.
  const auto caller = Q::getDialInDetails(s, false);  // no conference runs
  EXPECT_EQ(caller.number.id, "t1");  // the fallback is not of the caller's country
  EXPECT_EQ(caller.numberText, "+intl t1");
  EXPECT_TRUE(caller.securityCode.empty());
  EXPECT_TRUE(log->contains("Failed to obtain security code."));

  s->resource_password_scope = {"recording"};
  EXPECT_TRUE(Q::getDialInDetails(s, true).securityCode.empty());
  // An empty record gives empty text, not a format prefix without a number.
  const auto none = Q::getDialInDetails(make([](auto&) {}), true);
  EXPECT_TRUE(none.numberText.empty());
  EXPECT_EQ(none.number, web::DialInNumber{});
}

}  // namespace
