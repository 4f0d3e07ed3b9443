// The requests the two API adapters build, read through the container's
// start hook: no socket is opened and no request starts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "webservices/Servicesv3Adapter.h"
#include "webservices/Servicesv4Adapter.h"

namespace tb::web::QRV {
namespace {

using qrv_test::ScopedCapture;

constexpr int64_t kNow = 1700000000;
constexpr int kRand = 42;

const ServicesSettings kSettings{1, "https://api.test/", "cid", "csecret"};

std::string hexDigest(const EVP_MD* md, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string v4Sig(int64_t t) { return hexDigest(EVP_sha256(), "cid" + std::to_string(t) + "csecret"); }

// The version-3 signature over the five texts sorted byte-wise, then the key.
std::string v3Sig(std::vector<std::string> parts, const std::string& key = "csecret") {
  std::sort(parts.begin(), parts.end());
  std::string all;
  for (auto& p : parts) all += p;
  return hexDigest(EVP_md5(), all + key);
}

std::string joined(const std::map<std::string, std::string>& values, const char* separator, const char* between) {
  std::string out;
  for (auto& [name, value] : values) {
    if (!out.empty()) out += between;
    out += name + separator + value;
  }
  return out;
}

// One adapter of each version whose requests stop at the start hook.
class AdapterRequestsTest : public ::testing::Test {
 protected:
  AdapterRequestsTest() {
    v3.wrapper().setRandom([] { return kRand; });
    v4.wrapper().setClock([] { return kNow; });
    v3.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
    v4.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
  }

  bool record(const HTTPRequest::Params& p) {
    built.push_back(p);
    return false;
  }

  Handlers handlers() {
    Handlers h;
    h.onResult = [this](const std::shared_ptr<string_entity>&) { ++resultCalls; };
    return h;
  }

  Servicesv3Adapter v3{ServicesSettings{0, "https://api.test/", "cid", "csecret"}, nullptr};
  Servicesv4Adapter v4{kSettings, nullptr};
  std::vector<HTTPRequest::Params> built;
  int resultCalls = 0;
};

template <class T>
T withToken(const std::string& access, const std::string& refresh = {}) {
  T record;
  record.access_token = access;
  record.refresh_token = refresh;
  return record;
}

enum class Outcome { Built, NotAvailable, NotImplemented };

struct Expected {
  const char* label;
  std::function<bool(Servicesv3Adapter&, Servicesv4Adapter&, Handlers)> call;
  std::string method;
  std::string url;
  std::string parameters = {};  // name=value, by name, joined with "&", not encoded
  std::string headers = {};     // "Name: value" joined with "; "
  std::string body = {};
  std::string authKind = {};
  std::string bearer = {};
  Outcome outcome = Outcome::Built;
};

Expected lacking(const char* label, std::function<bool(Servicesv3Adapter&, Servicesv4Adapter&, Handlers)> call,
                 Outcome outcome) {
  Expected e{label, std::move(call), "", ""};
  e.outcome = outcome;
  return e;
}

TEST_F(AdapterRequestsTest, EveryTokenSignInAndAccountRequest) {
  AuthorizationParameters password;
  password.userName = "u@x.test";
  password.password = "pw";
  password.refresh_token = "old-refresh";
  AuthorizationParameters code;
  code.authorizationCode = "c0de";
  code.redirectUri = "app://back";
  // Without the store, so that tokens stored by earlier rows stay out.
  AuthorizationParameters refresh;
  refresh.refresh_token = "rt";
  refresh.useTokenStore = false;
  CreateSubscriptionParameters account{"new@x.test", "npw", "Ann", "Lee", "", "tag"};
  UpdateSubscriptionParameters update = withToken<UpdateSubscriptionParameters>("at");
  update.subscriptionId = "s/1";
  update.body = R"({"first_name":"A"})";
  SubscriptionParameters byId = withToken<SubscriptionParameters>("at");
  byId.subscriptionId = "77";
  byId.email = "e@x.test";
  byId.password = "pw";
  SubscriptionParameters byMeeting;
  byMeeting.meetingId = "a b/c";
  byMeeting.dialInNumber = "555";
  SubscriptionParameters byDialIn;
  byDialIn.dialInNumber = "5551234";
  byDialIn.accessCode = "9999";
  SubscriptionParameters byEmail;
  byEmail.email = "e@x.test";
  byEmail.password = "pw";
  SubscriptionParameters byToken = withToken<SubscriptionParameters>("at");
  SubscriptionParameters noToken;
  noToken.useTokenStore = false;
  SubscriptionsAvatarsParameters avatars{{"m1"}, {"11", "12"}};
  SubscriptionsAvatarsParameters urlsOnly{{"m\"1", "m\\2"}, {}};
  LookupPhoneNumberParameters lookup{"+1 555", "ac", "US", {"name", "city"}};
  GetAdHocSubscriptionParameters adHoc = withToken<GetAdHocSubscriptionParameters>("at");
  adHoc.subscriptionId = "s9";

  const std::string v4t = std::to_string(kNow);
  const std::string v3r = std::to_string(kRand);
  const std::vector<Expected> table = {
      // Tokens and sign-in, version 4.
      {"v4 upgrade", [](auto&, auto& a, Handlers h) { return a.upgradeAccessToken(withToken<AccessTokenUpgradeParameters>("v3tok"), h); },
       "post", "https://api.test/api/v4/token",
       "client_id=cid&client_secret=csecret&grant_type=upgrade_token&ws_access_token=v3tok"},
      {"v4 password grant wins over a refresh token", [&](auto&, auto& a, Handlers h) { return a.authorize(password, h); },
       "post", "https://api.test/api/v4/token",
       "client_id=cid&client_secret=csecret&grant_type=password&password=pw&username=u@x.test"},
      {"v4 code grant", [&](auto&, auto& a, Handlers h) { return a.authorize(code, h); },
       "post", "https://api.test/api/v4/token",
       "client_id=cid&client_secret=csecret&code=c0de&grant_type=authorization_code&redirect_uri=app://back"},
      {"v4 refresh grant", [&](auto&, auto& a, Handlers h) { return a.authorize(refresh, h); },
       "post", "https://api.test/api/v4/token",
       "client_id=cid&client_secret=csecret&grant_type=refresh_token&refresh_token=rt"},
      {"v4 send credentials", [](auto&, auto& a, Handlers h) { return a.sendCredentials("e@x.test", h); },
       "post", "https://api.test/api/v4/subscription/send_credentials", "email=e@x.test"},
      // Tokens and sign-in, version 3.
      {"v3 e-mail and password in the query", [&](auto& a, auto&, Handlers h) { return a.authorize(password, h); },
       "get", "https://api.test/api/v3/subscriptions/get_access_token", "email=u@x.test&password=pw"},
      {"v3 refresh request", [&](auto& a, auto&, Handlers h) { return a.authorize(refresh, h); },
       "post", "https://api.test/api/v3/token",
       "client_id=cid&client_secret=csecret&grant_type=refresh_token&refresh_token=rt"},
      {"v3 code request", [&](auto& a, auto&, Handlers h) { return a.authorize(code, h); },
       "post", "https://api.test/api/v3/token",
       "client_id=cid&client_secret=csecret&code=c0de&grant_type=authorization_code&redirect_uri=app://back"},
      {"v3 empty record asks with an empty code", [](auto& a, auto&, Handlers h) { return a.authorize(AuthorizationParameters{}, h); },
       "post", "https://api.test/api/v3/token",
       "client_id=cid&client_secret=csecret&code=&grant_type=authorization_code&redirect_uri="},
      {"v3 send credentials", [](auto& a, auto&, Handlers h) { return a.sendCredentials("e@x.test", h); },
       "post", "https://api.test/api/v3/subscriptions/send_credentials", "email=e@x.test"},
      // The account, version 4.
      {"v4 signup", [&](auto&, auto& a, Handlers h) { return a.signup(account, h); },
       "post", "https://api.test/api/v4/subscription",
       "_t=" + v4t + "&client_id=cid&client_secret=csecret&email=new@x.test&first_name=Ann&last_name=Lee&password=npw&sig=" +
           v4Sig(kNow) + "&site_tag=tag"},
      {"v4 update subscription", [&](auto&, auto& a, Handlers h) { return a.updateSubscription(update, h); },
       "patch", "https://api.test/api/v4/subscription", "", "Content-Type: application/json",
       R"({"first_name":"A"})", "bearer", "at"},
      {"v4 subscription by meeting URL (first)", [&](auto&, auto& a, Handlers h) { return a.getSubscription(byMeeting, h); },
       "get", "https://api.test/api/v4/meeting_url/a%20b%2Fc/subscription"},
      {"v4 subscription by dial-in number", [&](auto&, auto& a, Handlers h) { return a.getSubscription(byDialIn, h); },
       "get", "https://api.test/api/v4/dial_in_number/5551234/subscription", "access_code=9999"},
      {"v4 subscription by token (id and e-mail unused)", [&](auto&, auto& a, Handlers h) { return a.getSubscription(byId, h); },
       "get", "https://api.test/api/v4/subscription", "", "", "", "bearer", "at"},
      {"v4 subscription with no token at all", [&](auto&, auto& a, Handlers h) { return a.getSubscription(noToken, h); },
       "get", "https://api.test/api/v4/subscription", "", "", "", "bearer", ""},
      {"v4 user", [](auto&, auto& a, Handlers h) { return a.getUser(withToken<UserParameters>("at"), h); },
       "get", "https://api.test/api/v4/user", "access_token=at"},
      {"v4 avatars", [&](auto&, auto& a, Handlers h) { return a.getSubscriptionsAvatars(avatars, h); },
       "post", "https://api.test/api/v4/subscriptions/avatars", "", "Content-Type: application/json",
       R"({ "subscription_ids": ["11","12"], "meeting_urls": ["m1"]})"},
      {"v4 avatars of URLs only, escaped", [&](auto&, auto& a, Handlers h) { return a.getSubscriptionsAvatars(urlsOnly, h); },
       "post", "https://api.test/api/v4/subscriptions/avatars", "", "Content-Type: application/json",
       R"({ "meeting_urls": ["m\"1","m\\2"]})"},
      {"v4 avatars of nothing", [](auto&, auto& a, Handlers h) { return a.getSubscriptionsAvatars({}, h); },
       "post", "https://api.test/api/v4/subscriptions/avatars", "", "Content-Type: application/json", "{}"},
      {"v4 validation e-mail", [](auto&, auto& a, Handlers h) { return a.sendValidationEmail(withToken<ValidationEmailParameters>("at"), h); },
       "post", "https://api.test/api/v4/subscription/validation_emails", "", "", "", "bearer", "at"},
      {"v4 available rates", [](auto&, auto& a, Handlers h) { return a.getAvailableRates(withToken<RatesParameters>("at"), h); },
       "get", "https://api.test/api/v4/subscription/rates", "", "", "", "bearer", "at"},
      {"v4 enabled rates", [](auto&, auto& a, Handlers h) { return a.getEnabledRates(withToken<RatesParameters>("at"), h); },
       "get", "https://api.test/api/v4/subscription/rates/enabled", "", "", "", "bearer", "at"},
      {"v4 ad-hoc subscription", [&](auto&, auto& a, Handlers h) { return a.getAdHocSubscription(adHoc, h); },
       "get", "https://api.test/api/v4/subscriptions/s9", "", "", "", "bearer", "at"},
      {"v4 ad-hoc references", [](auto&, auto& a, Handlers h) { return a.getAdHocReferences(withToken<GetAdHocRefParameters>("at"), h); },
       "get", "https://api.test/api/v4/subscription/ad_hoc_references", "", "", "", "bearer", "at"},
      {"v4 new ad-hoc reference", [](auto&, auto& a, Handlers h) { return a.postAdHocReferences(withToken<GenerateAdHocRefParameters>("at"), h); },
       "post", "https://api.test/api/v4/subscription/ad_hoc_references", "", "", "", "bearer", "at"},
      {"v4 phone-number lookup, signed", [&](auto&, auto& a, Handlers h) { return a.lookupPhoneNumber(lookup, h); },
       "get", "https://api.test/api/v4/phone_numbers/%2B1%20555/lookup",
       "_t=" + v4t + "&access_code=ac&client_id=cid&country_id=US&exclude_fields=name,city&sig=" + v4Sig(kNow)},
      // The account, version 3.
      {"v3 update subscription, signed", [&](auto& a, auto&, Handlers h) { return a.updateSubscription(update, h); },
       "patch", "https://api.test/api/v3/subscriptions/s%2F1",
       "access_token=at&client_app_id=cid&rand=" + v3r + "&sig=" + v3Sig({"s/1", "at", "cid", "", v3r}),
       "Content-Type: application/json", R"({"first_name":"A"})"},
      {"v3 subscription by id wins over e-mail", [&](auto& a, auto&, Handlers h) { return a.getSubscription(byId, h); },
       "get", "https://api.test/api/v3/subscriptions/77",
       "access_token=at&client_app_id=cid&rand=" + v3r + "&sig=" + v3Sig({"77", "at", "cid", "", v3r})},
      {"v3 subscription by e-mail and password", [&](auto& a, auto&, Handlers h) { return a.getSubscription(byEmail, h); },
       "get", "https://api.test/api/v3/subscriptions/get_access_token", "email=e@x.test&password=pw"},
      {"v3 subscription by meeting id", [&](auto& a, auto&, Handlers h) { return a.getSubscription(byMeeting, h); },
       "get", "https://api.test/api/v3/subscriptions/by_meeting_id", "id=a b/c"},
      {"v3 subscription by dial-in number", [&](auto& a, auto&, Handlers h) { return a.getSubscription(byDialIn, h); },
       "get", "https://api.test/api/v3/subscriptions/by_dial_in_number", "access_code=9999&dial_in_number=5551234"},
      {"v3 subscription by token", [&](auto& a, auto&, Handlers h) { return a.getSubscription(byToken, h); },
       "get", "https://api.test/api/v3/subscriptions/current", "access_token=at"},
      {"v3 user", [](auto& a, auto&, Handlers h) { return a.getUser(withToken<UserParameters>("at"), h); },
       "get", "https://api.test/api/v3/user", "access_token=at"},
      {"v3 avatars in the URL", [&](auto& a, auto&, Handlers h) { return a.getSubscriptionsAvatars(avatars, h); },
       "get", "https://api.test/api/v3/subscriptions/avatars?subscription_ids[]=11&subscription_ids[]=12"},
      {"v3 avatars of nothing", [](auto& a, auto&, Handlers h) { return a.getSubscriptionsAvatars({}, h); },
       "get", "https://api.test/api/v3/subscriptions/avatars?"},
      {"v3 phone-number lookup, signed without a token", [&](auto& a, auto&, Handlers h) { return a.lookupPhoneNumber(lookup, h); },
       "get", "https://api.test/api/v3/phonenumbers/%2B1%20555/lookup",
       "access_code=ac&client_app_id=cid&country_id=US&exclude_fields=name,city&rand=" + v3r + "&sig=" +
           v3Sig({"", "", "cid", "", v3r})},
      // What version 3 lacks: refused at once, or raised as not implemented.
      lacking("v3 upgrade", [](auto& a, auto&, Handlers h) { return a.upgradeAccessToken(withToken<AccessTokenUpgradeParameters>("t"), h); },
              Outcome::NotAvailable),
      lacking("v3 signup", [&](auto& a, auto&, Handlers h) { return a.signup(account, h); }, Outcome::NotAvailable),
      lacking("v3 validation e-mail", [](auto& a, auto&, Handlers h) { return a.sendValidationEmail(withToken<ValidationEmailParameters>("t"), h); },
              Outcome::NotAvailable),
      lacking("v3 available rates", [](auto& a, auto&, Handlers h) { return a.getAvailableRates(withToken<RatesParameters>("t"), h); },
              Outcome::NotImplemented),
      lacking("v3 enabled rates", [](auto& a, auto&, Handlers h) { return a.getEnabledRates(withToken<RatesParameters>("t"), h); },
              Outcome::NotImplemented),
      lacking("v3 ad-hoc subscription", [&](auto& a, auto&, Handlers h) { return a.getAdHocSubscription(adHoc, h); },
              Outcome::NotImplemented),
      lacking("v3 ad-hoc references", [](auto& a, auto&, Handlers h) { return a.getAdHocReferences(withToken<GetAdHocRefParameters>("t"), h); },
              Outcome::NotImplemented),
      lacking("v3 new ad-hoc reference", [](auto& a, auto&, Handlers h) { return a.postAdHocReferences(withToken<GenerateAdHocRefParameters>("t"), h); },
              Outcome::NotImplemented),
  };

  for (const Expected& e : table) {
    SCOPED_TRACE(e.label);
    built.clear();
    if (e.outcome == Outcome::NotImplemented) {
      try {
        e.call(v3, v4, handlers());
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "not implemented");
      }
    } else {
      // The hook refuses the start, so the call reports no request.
      EXPECT_FALSE(e.call(v3, v4, handlers()));
    }
    if (e.outcome != Outcome::Built) {
      EXPECT_TRUE(built.empty());
      continue;
    }
    ASSERT_EQ(built.size(), 1u);
    const HTTPRequest::Params& p = built[0];
    EXPECT_EQ(p.method, e.method);
    EXPECT_EQ(p.url, e.url);
    EXPECT_EQ(joined(p.parameters, "=", "&"), e.parameters);
    EXPECT_EQ(joined(p.headers, ": ", "; "), e.headers);
    EXPECT_EQ(p.body, e.body);
    EXPECT_EQ(p.authKind, e.authKind);
    EXPECT_EQ(p.bearerToken, e.bearer);
  }
  EXPECT_EQ(resultCalls, 0);
}

TEST_F(AdapterRequestsTest, Version3ContactAndFileCallsItLacks) {
  // Not available: false at once, no request, the token store untouched.
  const std::vector<std::pair<const char*, std::function<bool(Handlers)>>> unavailable = {
      {"sendVote", [&](Handlers h) { return v3.sendVote(withToken<VotingParameters>("a", "r"), h); }},
      {"uploadFile", [&](Handlers h) { return v3.uploadFile(withToken<FileResourceUploadParameters>("a", "r"), h); }},
      {"filesList", [&](Handlers h) { return v3.filesList(withToken<FileResourceListParameters>("a", "r"), h); }},
      {"deleteFile", [&](Handlers h) { return v3.deleteFile(withToken<FileResourceDeleteParameters>("a", "r"), h); }},
      {"getFile", [&](Handlers h) { return v3.getFile(withToken<FileResourceGetParameters>("a", "r"), h); }},
      {"updateFile", [&](Handlers h) { return v3.updateFile(withToken<FileResourceUpdateParameters>("a", "r"), h); }},
  };
  for (auto& [name, call] : unavailable) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(handlers()));
    EXPECT_TRUE(built.empty());
    EXPECT_FALSE(v3.getCache().updated());
  }

  // Not implemented: the exception leaves the slot, and the record's tokens
  // still reach the token store.
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> missing = {
      {"getContacts", [&](const std::string& t) { return v3.getContacts(withToken<ContactsParameters>(t, "r"), handlers()); }},
      {"getContactsVersion", [&](const std::string& t) { return v3.getContactsVersion(withToken<ContactsParameters>(t, "r"), handlers()); }},
      {"getBlockedContacts", [&](const std::string& t) { return v3.getBlockedContacts(withToken<ContactsParameters>(t, "r"), handlers()); }},
      {"blockContact", [&](const std::string& t) { return v3.blockContact(withToken<BlockContactParameters>(t, "r"), handlers()); }},
      {"blockNumber", [&](const std::string& t) { return v3.blockNumber(withToken<BlockNumberParameters>(t, "r"), handlers()); }},
      {"updateContactPhoneNumber", [&](const std::string& t) { return v3.updateContactPhoneNumber(withToken<ContactPhoneNumberParameters>(t, "r"), handlers()); }},
  };
  for (auto& [name, call] : missing) {
    SCOPED_TRACE(name);
    const std::string token = std::string("at-") + name;
    try {
      call(token);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "not implemented");
    }
    EXPECT_EQ(v3.getCache().get("access_token"), token);
    EXPECT_TRUE(built.empty());
  }
  EXPECT_EQ(resultCalls, 0);
}

TEST_F(AdapterRequestsTest, TokenStoreCompletesAndReceivesTheRecordTokens) {
  // A record without a token takes the stored pair; one with its own token
  // is sent with it, and that token is then stored.
  v4.getCache().update({{"access_token", "stored-at"}, {"refresh_token", "stored-rt"}});
  v4.getUser(UserParameters{}, handlers());
  v4.getUser(withToken<UserParameters>("own-at", "own-rt"), handlers());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].parameters.at("access_token"), "stored-at");
  EXPECT_EQ(built[1].parameters.at("access_token"), "own-at");
  EXPECT_EQ(v4.getCache().get("access_token"), "own-at");
  EXPECT_EQ(v4.getCache().get("refresh_token"), "own-rt");

  // Version-4 authorize with an empty record renews with the stored refresh
  // token; with an empty store it sends nothing.
  built.clear();
  EXPECT_FALSE(v4.authorize(AuthorizationParameters{}, handlers()));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("grant_type"), "refresh_token");
  EXPECT_EQ(built[0].parameters.at("refresh_token"), "own-rt");

  built.clear();
  Servicesv4Adapter fresh{kSettings, nullptr};
  fresh.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
  EXPECT_FALSE(fresh.authorize(AuthorizationParameters{}, handlers()));
  EXPECT_TRUE(built.empty());
  // Upgrade with an empty store still asks, with an empty version-3 token.
  fresh.upgradeAccessToken(AccessTokenUpgradeParameters{}, handlers());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("ws_access_token"), "");

  // Version-3 authorize never consults the store.
  built.clear();
  v3.getCache().update({{"access_token", "v3-at"}, {"refresh_token", "v3-rt"}});
  v3.authorize(AuthorizationParameters{}, handlers());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("grant_type"), "authorization_code");
  // Version-3 getSubscription with nothing to ask by starts nothing.
  built.clear();
  Servicesv3Adapter empty3{ServicesSettings{0, "https://api.test/", "cid", "csecret"}, nullptr};
  empty3.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
  EXPECT_FALSE(empty3.getSubscription(SubscriptionParameters{}, handlers()));
  EXPECT_TRUE(built.empty());
}

TEST_F(AdapterRequestsTest, SiteTagIsSentOnlyWhenItDiffersFromTheDefault) {
  struct Case {
    const char* siteTag;
    const char* defaultTag;
    bool sent;
  };
  for (const Case& c : {Case{"", "", false}, Case{"x", "", true}, Case{"", "d", true}, Case{"d", "d", false}}) {
    built.clear();
    CreateSubscriptionParameters account;
    account.siteTag = c.siteTag;
    account.defaultSiteTag = c.defaultTag;
    v4.signup(account, handlers());
    ASSERT_EQ(built.size(), 1u);
    auto it = built[0].parameters.find("site_tag");
    EXPECT_EQ(it != built[0].parameters.end(), c.sent) << c.siteTag << "/" << c.defaultTag;
    if (c.sent) {
      EXPECT_EQ(it->second, c.siteTag);
    }
  }
}

TEST_F(AdapterRequestsTest, Signatures) {
  // Version 4: "_t" is local time plus the correction, and "sig" follows it.
  v4.getTimeCorrection().store(-120);
  v4.lookupPhoneNumber(LookupPhoneNumberParameters{}, handlers());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("_t"), std::to_string(kNow - 120));
  EXPECT_EQ(built[0].parameters.at("sig"), v4Sig(kNow - 120));
  EXPECT_EQ(built[0].url, "https://api.test/api/v4/phone_numbers//lookup");

  // Version 3: an empty token is not sent but still sorts first; a second
  // signature reuses the first one's "rand".
  HTTPRequest::Params p;
  int draws = 0;
  v3.wrapper().setRandom([&] { return ++draws == 1 ? 7 : 8; });
  v3.wrapper().signRequest("subj", "", p);
  v3.wrapper().signRequest("subj", "", "wall-pass", "restriction_sig", p);
  EXPECT_EQ(p.parameters.count("access_token"), 0u);
  EXPECT_EQ(p.parameters.at("rand"), "7");
  EXPECT_EQ(p.parameters.at("sig"), v3Sig({"subj", "", "cid", "", "7"}));
  EXPECT_EQ(p.parameters.at("restriction_sig"), v3Sig({"subj", "", "cid", "", "7"}, "wall-pass"));
  EXPECT_EQ(draws, 1);
}

TEST_F(AdapterRequestsTest, LogLinesKeepSecretsOut) {
  ScopedCapture log;
  AuthorizationParameters password;
  password.userName = "u@x.test";
  password.password = "pw-secret";
  v3.authorize(password, handlers());
  AuthorizationParameters code;
  code.authorizationCode = "code-secret";
  code.redirectUri = "app://back";
  v3.authorize(code, handlers());
  AuthorizationParameters refresh;
  refresh.refresh_token = "rt-secret";
  v3.authorize(refresh, handlers());
  v4.authorize(refresh, handlers());
  v4.upgradeAccessToken(withToken<AccessTokenUpgradeParameters>("at-secret"), handlers());
  SubscriptionParameters dialIn = withToken<SubscriptionParameters>("at-secret");
  dialIn.dialInNumber = "555";
  dialIn.accessCode = "ac-secret";
  v4.getSubscription(dialIn, handlers());
  UpdateSubscriptionParameters update = withToken<UpdateSubscriptionParameters>("at-secret");
  update.subscriptionId = "s1";
  update.body = R"({"password":"pw-secret"})";
  v3.updateSubscription(update, handlers());
  GetAdHocSubscriptionParameters adHoc = withToken<GetAdHocSubscriptionParameters>("at-secret");
  adHoc.subscriptionId = "s9";
  v4.getAdHocSubscription(adHoc, handlers());

  for (const char* line : {
           "[api][qrv] getSubscriptionByEmailPassword with email=u@x.test, password=***",
           "[api][qrv] getAccessToken with auth_code=***, redirect_uri=app://back",
           "[api][qrv] refreshAccessToken with refresh_token=***",
           "[api][qrv] upgradeAccessToken with token_v3=***",
           "[api][qrv] getSubscriptionByDialinNumber with dialin_number=555, access_code=***",
           "[api][qrv] getAdHocSubscription with access_token=*** and subscription_id=s9",
       })
    EXPECT_TRUE(log->contains(line)) << line;
  for (const std::string& m : log->messages())
    for (const char* secret : {"pw-secret", "code-secret", "rt-secret", "at-secret", "ac-secret"})
      EXPECT_EQ(m.find(secret), std::string::npos) << m;
}

}  // namespace
}  // namespace tb::web::QRV
