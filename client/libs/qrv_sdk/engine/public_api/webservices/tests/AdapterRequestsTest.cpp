// The requests the two API adapters build, read through the container's
// start hook: no socket is opened and no request starts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "webservices/Servicesv3Adapter.h"
#include "webservices/Servicesv4Adapter.h"

namespace tb::web::QRV {
namespace {

using qrv_test::ScopedCapture;

// The fixture's constructor hands these two constants to the adapters in place of the real clock
// and random source. The tests compute the expected "_t", "rand" and "sig" texts from the same
// constants, so the texts come out the same on each run.
constexpr int64_t kNow = 1700000000;
constexpr int kRand = 42;

// The base URL ends in a slash, and the expected URLs go on with "api/v4/" directly after it. The
// version-3 adapters get settings of their own, with 0 instead of 1 in the first field and the
// same texts after it.
const ServicesSettings kSettings{1, "https://api.test/", "cid", "csecret"};

// Hashes the bytes in one call and writes each digest byte as two lower-case hex digits, high half
// first, so a byte of 0xA5 becomes "a5". The loop runs to the length that EVP_Digest reports and
// not to the size of the array: 32 bytes for SHA-256, which gives 64 characters, and 16 for MD5,
// which gives 32.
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

// The digest covers the client id, the time in decimal and the client secret, joined without
// separators; for kNow the text begins with "cid1700000000". The time passed here must be the one
// the request sends as "_t", or the two signatures differ.
std::string v4Sig(int64_t t) { return hexDigest(EVP_sha256(), "cid" + std::to_string(t) + "csecret"); }

// The version-3 signature over the five texts sorted byte-wise, then the key.
std::string v3Sig(std::vector<std::string> parts, const std::string& key = "csecret") {
  // For the texts "s/1", "at", "cid", "" and "42" the sorted order is "", "42", "at", "cid",
  // "s/1", so the digest covers "42atcids/1" and then the key. The key is added after the sort and
  // therefore stays last whatever its text is. The vector is a copy, so the caller's order does
  // not change.
  std::sort(parts.begin(), parts.end());
  std::string all;
  for (auto& p : parts) all += p;
  return hexDigest(EVP_md5(), all + key);
}

// A map is walked in the byte order of its names, so the expected texts must list names in that
// order too: "_t" comes before "access_code" because the underscore sorts before lower-case
// letters. An empty map gives an empty text, which is also the default in a table row, so a row
// that leaves the column out demands that nothing was set.
std::string joined(const std::map<std::string, std::string>& values, const char* separator, const char* between) {
  std::string out;
  for (auto& [name, value] : values) {
    // An empty result marks the first pair. That holds even for an empty name and value, since a
    // pair adds at least its separator.
    if (!out.empty()) out += between;
    out += name + separator + value;
  }
  return out;
}

// One adapter of each version whose requests stop at the start hook.
class AdapterRequestsTest : public ::testing::Test {
 public:
  // Version 3 signs with a random number and version 4 with the time, so each adapter needs only
  // its own source replaced. The test framework builds a new fixture for each test, so the
  // recorded requests, the result counter and the adapters' token stores start empty each time.
  AdapterRequestsTest() {
    v3.wrapper().setRandom([] { return kRand; });
    v4.wrapper().setClock([] { return kNow; });
    v3.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
    v4.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
  }

  // Keeps a copy of the finished parameters before it answers. The answer false refuses the start,
  // which is why an adapter call returns false in these tests even when its request was built
  // correctly.
  bool record(const HTTPRequest::Params& p) {
    built.push_back(p);
    return false;
  }

  // The result handler only counts. A request that was refused at the start must not deliver a
  // result, so the tests expect the counter to stay at 0. Each call gets a new object, so a row
  // can add a handler to its own copy without touching the others.
  Handlers handlers() {
    Handlers h;
    h.onResult = [this](const std::shared_ptr<string_entity>&) { ++resultCalls; };
    return h;
  }

  Servicesv3Adapter v3{ServicesSettings{0, "https://api.test/", "cid", "csecret"}, nullptr};
  Servicesv4Adapter v4{kSettings, nullptr};
  // runTable empties this before each row. A test that calls the adapters directly has to clear it
  // itself before it counts requests again. It is public, like the adapters, because runTable is a
  // free function and reads it from outside the class.
  std::vector<HTTPRequest::Params> built;
  int resultCalls = 0;
};

// The record type cannot be deduced from the arguments and must be named at the call; it needs
// both token fields. A record with its own access token is not completed from the token store, so
// tokens stored by an earlier row do not leak into the expected request. When the refresh token is
// left out, the field becomes empty.
template <class T>
T withToken(const std::string& access, const std::string& refresh = {}) {
  T record;
  record.access_token = access;
  record.refresh_token = refresh;
  return record;
}

// Tells runTable what to demand of a call. Built means exactly one recorded request; the other
// three mean none. NotImplemented must throw, while NotAvailable and Refused both return false,
// and a Refused row also names the log line that gives the reason.
enum class Outcome { Built, NotAvailable, NotImplemented, Refused };

// Rows are filled by position and may stop after the last column they need, so the order of the
// fields must not change. A column left out is still compared, with its default: no parameters, no
// headers, an empty body, no authentication and the usual time-out.
struct Expected {
  const char* label;
  // Both adapters are passed to the call, and the row picks one by leaving the other parameter
  // unnamed. One table can therefore mix the two versions and show their differences side by side.
  std::function<bool(Servicesv3Adapter&, Servicesv4Adapter&, Handlers)> call;
  std::string method;
  std::string url;
  std::string parameters = {};  // name=value, by name, joined with "&", not encoded
  std::string headers = {};     // "Name: value" joined with "; "
  std::string body = {};
  std::string authKind = {};
  std::string bearer = {};
  Outcome outcome = Outcome::Built;
  std::string log = {};  // a line the call must log (a refusal's reason)
  // The time-out expected of a request whose record sets none of its own; rows with a time-out in
  // the record change it through tweaked.
  int32_t ioTimeout = 80;
  // Runs last, for request fields that have no column here, such as the parts of an upload. When
  // it is empty, runTable skips it.
  std::function<void(const HTTPRequest::Params&)> more = {};
};

// Builds a row for a call that must not produce a request. Method and URL stay empty because
// runTable moves on before it would compare them.
Expected lacking(const char* label, std::function<bool(Servicesv3Adapter&, Servicesv4Adapter&, Handlers)> call,
                 Outcome outcome) {
  Expected e{label, std::move(call), "", ""};
  // Set by name, since by position the row would first have to spell out the five optional columns
  // that stand before it.
  e.outcome = outcome;
  return e;
}

// Runs each row's call on adapters whose start hook records the request and
// refuses to start it, then compares the recorded request with the row.
void runTable(AdapterRequestsTest& t, const std::vector<Expected>& table) {
  // The rows run in table order on the same two adapters, so whatever a call stores in an adapter
  // stays there for the rows after it.
  for (const Expected& e : table) {
    SCOPED_TRACE(e.label);
    t.built.clear();
    // A new capture for each row, so that a matching line logged by an earlier row cannot satisfy
    // this one.
    ScopedCapture log;
    if (e.outcome == Outcome::NotImplemented) {
      try {
        e.call(t.v3, t.v4, t.handlers());
        // Reached only when the call returned normally. The failure is recorded without leaving
        // the function, so the checks below and the remaining rows still run. Only
        // std::runtime_error is caught; an exception of another type leaves runTable and fails the
        // test.
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "not implemented");
      }
    } else {
      // The hook refuses the start, so the call reports no request.
      EXPECT_FALSE(e.call(t.v3, t.v4, t.handlers()));
    }
    if (!e.log.empty()) {
      EXPECT_TRUE(log->contains(e.log)) << e.log;
    }
    if (e.outcome != Outcome::Built) {
      // A call that reports no request must also have built none. This catches an adapter that
      // refuses only after it has already reached the start hook.
      EXPECT_TRUE(t.built.empty());
      continue;
    }
    // The next line reads the first element, so a wrong count must stop here. The assertion
    // returns from runTable only: the remaining rows are skipped, and the calling test goes on
    // after its runTable call.
    ASSERT_EQ(t.built.size(), 1u);
    const HTTPRequest::Params& p = t.built[0];
    EXPECT_EQ(p.method, e.method);
    EXPECT_EQ(p.url, e.url);
    // The parameters are compared as they stand in the map, before any encoding for the wire.
    // Spaces, slashes and plus signs therefore appear unchanged here, while the URL column shows
    // path parts already encoded.
    EXPECT_EQ(joined(p.parameters, "=", "&"), e.parameters);
    EXPECT_EQ(joined(p.headers, ": ", "; "), e.headers);
    EXPECT_EQ(p.body, e.body);
    EXPECT_EQ(p.authKind, e.authKind);
    EXPECT_EQ(p.bearerToken, e.bearer);
    EXPECT_EQ(p.ioTimeout, e.ioTimeout);
    // Calling an empty std::function would throw, so a row without extra checks is passed over.
    if (e.more) e.more(p);
  }
  // The counter belongs to the fixture and is not reset between rows, so one check after the loop
  // covers the whole table.
  EXPECT_EQ(t.resultCalls, 0);
}

// Builds a row for a call that the adapter turns down because of its input. The log line is what
// separates it from a call the version does not offer: both return false and build nothing.
Expected refused(const char* label, std::function<bool(Servicesv3Adapter&, Servicesv4Adapter&, Handlers)> call,
                 std::string line) {
  Expected e{label, std::move(call), "", ""};
  e.outcome = Outcome::Refused;
  e.log = std::move(line);
  return e;
}

// Changes a copy of the row and returns it, so it can stand inside the table's initializer. The
// tables use it for the time-out and the extra checks, which lie behind the outcome and log
// columns and would otherwise force a row to fill those in.
Expected tweaked(Expected e, const std::function<void(Expected&)>& change) {
  change(e);
  return e;
}

// Covers the token, sign-in and account calls of both versions in one table. Since a call may
// leave its tokens in the adapter's store, a record that must show a missing token or a chosen
// refresh token switches the store off.
TEST_F(AdapterRequestsTest, EveryTokenSignInAndAccountRequest) {
  // Carries a refresh token beside the user name and password to show which one wins. Version 4
  // must ask for the password grant, and "old-refresh" must not appear among the parameters.
  // Version 3 sends the same record as a GET with only the e-mail and the password.
  AuthorizationParameters password;
  password.userName = "u@x.test";
  password.password = "pw";
  password.refresh_token = "old-refresh";
  // Both versions send the same five parameters for a code; only the path differs, "api/v4/token"
  // against "api/v3/token". The redirect address is compared unencoded, as it stands in the
  // parameter map.
  AuthorizationParameters code;
  code.authorizationCode = "c0de";
  code.redirectUri = "app://back";
  // Without the store, so that tokens stored by earlier rows stay out.
  AuthorizationParameters refresh;
  // With no user name, password or code in the record, the refresh token alone selects the refresh
  // grant in both versions.
  refresh.refresh_token = "rt";
  refresh.useTokenStore = false;
  // Filled by position: in the signup row the first four texts arrive as "email", "password",
  // "first_name" and "last_name", and the last one as "site_tag".
  CreateSubscriptionParameters account{"new@x.test", "npw", "Ann", "Lee", "", "tag"};
  UpdateSubscriptionParameters update = withToken<UpdateSubscriptionParameters>("at");
  // The slash shows two forms of the same id in version 3: the path holds "s%2F1", but the
  // signature is taken over the plain "s/1". Version 4 does not use the id at all and finds the
  // subscription by the bearer token. The body goes out unchanged in both.
  update.subscriptionId = "s/1";
  update.body = R"({"first_name":"A"})";
  SubscriptionParameters byId = withToken<SubscriptionParameters>("at");
  // Holds an id, an e-mail address with a password, and a token at once. Version 4 uses only the
  // token, as a bearer. Version 3 lets the id win: it becomes the path and the signed subject, and
  // the e-mail and password are not sent.
  byId.subscriptionId = "77";
  byId.email = "e@x.test";
  byId.password = "pw";
  SubscriptionParameters byMeeting;
  // The space and the slash need encoding in a path, so version 4 asks for "a%20b%2Fc", while
  // version 3 passes the text unchanged as the "id" parameter. The dial-in number set beside it
  // must be ignored, because the meeting comes first in both versions.
  byMeeting.meetingId = "a b/c";
  byMeeting.dialInNumber = "555";
  SubscriptionParameters byDialIn;
  // Version 4 puts the number into the path and leaves only the access code as a parameter;
  // version 3 sends both as parameters.
  byDialIn.dialInNumber = "5551234";
  byDialIn.accessCode = "9999";
  SubscriptionParameters byEmail;
  // In version 3 this lookup goes to the same address, with the same two parameters, as signing in
  // with an e-mail address and a password.
  byEmail.email = "e@x.test";
  byEmail.password = "pw";
  SubscriptionParameters byToken = withToken<SubscriptionParameters>("at");
  SubscriptionParameters noToken;
  // With the store off and no token in the record, version 4 still marks the request as
  // bearer-authenticated, and the token itself is empty. The request is built and not refused.
  noToken.useTokenStore = false;
  // The first list holds meeting URLs and the second subscription ids. Version 4 writes both into
  // a JSON body, ids first. Version 3 sends only the ids, and it writes them into the URL itself:
  // the name "subscription_ids[]" occurs twice there, and a map of parameters could hold it only
  // once.
  SubscriptionsAvatarsParameters avatars{{"m1"}, {"11", "12"}};
  // The quote and the backslash would end or change a JSON string if written bare, so the expected
  // body has a backslash before each. The empty second list must drop the "subscription_ids" key
  // entirely and not leave an empty array.
  SubscriptionsAvatarsParameters urlsOnly{{"m\"1", "m\\2"}, {}};
  // In the path the number becomes "%2B1%20555", and the two field names are joined with a comma
  // into one "exclude_fields" value. Version 4 signs with the time; version 3 signs with an empty
  // subject and an empty token, so three of its five signed texts are empty.
  LookupPhoneNumberParameters lookup{"+1 555", "ac", "US", {"name", "city"}};
  GetAdHocSubscriptionParameters adHoc = withToken<GetAdHocSubscriptionParameters>("at");
  // Version 4 puts this id into the path. The version-3 row uses the same record and must throw,
  // whatever the record holds.
  adHoc.subscriptionId = "s9";

  const std::string v4t = std::to_string(kNow);
  const std::string v3r = std::to_string(kRand);
  // The rows capture the records above by reference, so the table must be run before this function
  // returns. The expected signatures are computed here, while the table is built and before a
  // single call is made; that works only because the clock and the random number are fixed.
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

  runTable(*this, table);
  EXPECT_EQ(resultCalls, 0);
}

// Runs the remaining calls of both versions: conferences, meeting access, the wall, phone numbers,
// contacts and stored files. Many records are copies of an earlier one with a single change, so
// changing a base record also changes the rows that use its copies.
TEST_F(AdapterRequestsTest, EveryConferenceWallPhoneContactAndFileRequest) {
  const std::string T = std::to_string(kNow);
  const std::string R = std::to_string(kRand);
  // Version 4 does not send a wall or meeting password itself but its SHA-256 digest, as
  // "resource_signature". Unlike the "sig" parameter, the digest covers neither a time nor a
  // client id.
  auto sha = [](const std::string& text) { return hexDigest(EVP_sha256(), text); };
  // "access_token" (when given), "client_app_id", "rand" and "sig" in name
  // order; rows with more parameters spell them out.
  auto v3Signed = [&](const std::string& subject, const std::string& token) {
    // For the subject "s1" and the token "at" this gives
    // "access_token=at&client_app_id=cid&rand=42&sig=" and the digest over "42atcids1" and the
    // key. An empty token loses its parameter but still counts as one of the five signed texts.
    return (token.empty() ? std::string() : "access_token=" + token + "&") + "client_app_id=cid&rand=" + R +
           "&sig=" + v3Sig({subject, token, "cid", "", R});
  };
  const std::string v4Signed = "_t=" + T + "&client_id=cid";  // then "sig"

  // Conferences, recordings, links.
  ConferenceParameters conferences = withToken<ConferenceParameters>("at");
  // Only version 3 uses the subscription id, in the path and as the signed subject. In version 4
  // the list sends the token as a parameter, while asking for one conference sends it as a bearer.
  conferences.subscriptionId = "s1";
  ConferenceParameters conference = conferences;
  // A conference id switches both versions from the list to a single conference. The plus sign
  // must arrive in the path as "%2B".
  conference.conferenceId = "c+1";
  RecordingParameters recording = withToken<RecordingParameters>("at");
  recording.subscriptionId = "s1";
  // The space becomes "%20" in the path of both versions. Version 3 signs the subscription id and
  // not this reference.
  recording.referenceId = "r 1";
  RecordingParameters noReference = recording;
  // The two copies each drop one field. Version 4 refuses without the reference and names the
  // parameter in its log line; version 3 refuses without the subscription, which it needs for its
  // path, and logs only that the input is invalid.
  noReference.referenceId.clear();
  RecordingParameters noSubscription = recording;
  noSubscription.subscriptionId.clear();
  BroadcastParameters noFilter = withToken<BroadcastParameters>("at");
  noFilter.subscriptionId = "s1";
  BroadcastParameters filter = noFilter;
  // Each pair holds the initial value and then the current one, and a filter is sent only when the
  // two differ. The pair {0, 5} therefore sends "limit=5", and {0, 0} sends no offset.
  filter.limit = {0, 5};
  filter.offset = {0, 0};  // absent
  // The numbers are sent as names: type 2 becomes "upload", order-by 1 "duration" and order 1
  // "ASC".
  filter.type = {0, 2};
  filter.orderBy = {0, 1};
  filter.order = {0, 1};
  filter.description = "d";
  filter.startTime = {0, 100};
  // The sign plays no part in deciding whether a value is sent: -5 differs from 0, so the row
  // expects "end_time=-5".
  filter.endTime = {0, -5};
  BroadcastParameters fallbacks = noFilter;
  fallbacks.limit = {5, 0};  // present: differs from its initial value
  // The three numbers from here on have no name of their own. The request must still be built,
  // with the fallback names "all", "start_time" and "DESC".
  fallbacks.type = {0, 9};
  fallbacks.orderBy = {0, 7};
  fallbacks.order = {0, 5};
  // A description equal to extra counts as unchanged, so the row expects no "description"
  // parameter, although the text is not empty.
  fallbacks.description = fallbacks.extra = "same";
  // The third value is the vote: 0 gives "up", and -1 in the next record gives "down". The six
  // flags follow in the order of the JSON keys, so the single true is "issue_audio_poor_quality".
  // Version 4 sends the text after the flags as "missing_features", with its quotes escaped.
  PollParameters poll{"conf 1", "call/2", 0, false, false, true, false, false, false, "screen \"share\"", ""};
  // Version 3 sends the last text, as "additional_comment", and not the one before it. The line
  // break must be written as a backslash and an "n", since a JSON string cannot hold a raw line
  // break, and the backslash must be doubled.
  PollParameters pollDown{"c", "k", -1, true, true, true, true, true, true, "", "a\nb\\"};
  ShortUrlParameters shortUrl = withToken<ShortUrlParameters>("at");
  shortUrl.subscriptionId = "s1";
  // The address has its own "?" and "&", which the parameter map keeps as part of one value. In
  // the expected text the last "&b" therefore belongs to "url" and is not a second parameter.
  // Version 3 adds the subscription id and signs it, but the address is not part of the signature.
  shortUrl.fullUrl = "https://x.test/m?a=1&b";
  SharedConfigParameters keepConfig;
  // The token is part of the path here, so its slash must become "%2F". The keep flag adds
  // "check=true"; without it, as in the next record, the request has no parameters.
  keepConfig.token = "tok/x";
  keepConfig.keep = true;
  SharedConfigParameters plainConfig;
  plainConfig.token = "tok";

  // Meeting access and invitations.
  VerifyMeetingPassword noPassword = withToken<VerifyMeetingPassword>("at");
  // Shows how the versions treat a missing password. Version 4 still sends "resource_signature",
  // the digest of an empty text, together with the resource. Version 3 sends no parameters at all,
  // not even the resource or a signature.
  noPassword.meetingUrl = "m+1";
  noPassword.resource = "desk";
  VerifyMeetingPassword password = noPassword;
  // Version 4 now sends the digest of "pw". Version 3 uses the password as the signing key in
  // place of the client secret, over an empty subject and an empty token, even though the record
  // has a token.
  password.password = "pw";
  InvitationParameters ownInvitation = withToken<InvitationParameters>("at");
  ownInvitation.locale = "de";
  // Differs from its initial 0 and is positive, so the request's time-out must become 30 instead
  // of 80.
  ownInvitation.timeout = {0, 30};
  // An empty token and a switched-off store leave nothing to authenticate with. Here version 4
  // must not mark the request as bearer-authenticated, unlike its subscription request without a
  // token; the digest of the meeting password stands in the parameters instead.
  InvitationParameters meetingInvitation = withToken<InvitationParameters>("");
  meetingInvitation.useTokenStore = false;
  meetingInvitation.meetingUrl = "m1";
  meetingInvitation.meetingPassword = "mp";
  meetingInvitation.locale = "de";
  meetingInvitation.timeout = {5, 0};  // present but 0: the default stays
  InvitationParameters subscriptionInvitation = withToken<InvitationParameters>("at");
  subscriptionInvitation.subscriptionId = "s1";
  subscriptionInvitation.locale = "de";
  InvitationParameters urlInvitation = subscriptionInvitation;
  // Still holds the subscription id and the token of the record it was copied from. In version 3
  // the meeting URL wins, and neither the token nor a signature is sent.
  urlInvitation.meetingUrl = "m1";
  InvitationParameters urlPasswordInvitation = urlInvitation;
  // A password adds "client_app_id", "rand" and "restriction_sig" to the locale. The password is
  // the signing key, and the subject and the token are signed as empty texts.
  urlPasswordInvitation.meetingPassword = "mp";
  SendInvitationParameters invite = withToken<SendInvitationParameters>("at");
  // An invitation goes out under this token and not under the record's access token: version 4
  // uses "inv" as the bearer, and version 3 sends and signs it.
  invite.invitationAccessToken = "inv";
  invite.subscriptionId = "s1";
  invite.emails = "a@x.test,b@x.test";
  invite.subject = "Hi";
  // The field takes a 32-bit number. kNow fits, as 1700000000 is below 2147483647, so the cast
  // does not change the value.
  invite.startTime = static_cast<int32_t>(kNow);
  // Sent as an unsigned 32-bit number, so -1 appears as 4294967295.
  invite.timeZoneId = -1;
  // A value other than 0 and 1, yet the request must say "ics=true" and not repeat the number.
  invite.ics = 2;
  SendInvitationParameters sparseInvite = withToken<SendInvitationParameters>("at");
  // Sets only a few fields, to show that version 3 leaves out the subject, the start time and the
  // calendar flag when they are unset. "emails" is the exception and is sent with an empty value.
  // Version 3 also spells the time zone "timezoneid".
  sparseInvite.invitationAccessToken = "inv";
  sparseInvite.subscriptionId = "s1";
  sparseInvite.notes = "n";
  sparseInvite.duration = 30;
  sparseInvite.timeZoneId = 7;

  // The wall.
  WallParameters ownWall = withToken<WallParameters>("at");
  // With neither a subscription nor a meeting URL, version 4 asks for the token owner's wall with
  // the bearer token, and adds the digest of the wall password.
  ownWall.wallPassword = "wp";
  WallParameters subscriptionWall = withToken<WallParameters>("at");
  // Both a subscription and a meeting URL are set, and the subscription must win. The token is
  // present but must not be sent, since version 4 uses the bearer only for the token owner's wall.
  subscriptionWall.subscriptionId = "s1";
  subscriptionWall.meetingUrl = "m1";
  WallParameters meetingWall = withToken<WallParameters>("at");
  meetingWall.meetingUrl = "m1";
  meetingWall.wallPassword = "wp";
  WallParameters v3Wall = subscriptionWall;
  // Token and password together make version 3 send two signatures over the same five texts. They
  // differ only in the key: the client secret for "sig" and the wall password for
  // "restriction_sig". Both rest on the same "rand", because the request can carry only one.
  v3Wall.wallPassword = "wp";
  WallParameters bareWall;
  bareWall.subscriptionId = "s1";
  UpdateWallParameters wallUpdate = withToken<UpdateWallParameters>("at");
  wallUpdate.subscriptionId = "s1";
  // Version 3 uses this text as the key of "restriction_sig", just as it does with a wall
  // password. Version 4 does not send it and relies on the bearer token.
  wallUpdate.wallAccessToken = "wp";
  wallUpdate.body = R"({"text":"hello"})";
  const std::string image = ::testing::TempDir() + "wall-image.bin";
  // The length is given because the text has a zero byte as its second character, and a string
  // built without a length would end there. The 0xFF byte is not valid UTF-8, so a body that was
  // treated as text on its way would show up as a difference.
  const std::string imageBytes("P\0N\xffG", 5);
  {
    std::FILE* f = std::fopen(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(imageBytes.data(), 1, imageBytes.size(), f);
    // Closing writes out the buffered bytes, so the file is complete before the adapter opens it
    // by name.
    std::fclose(f);
  }
  UpdateWallParameters imageUpdate = withToken<UpdateWallParameters>("at");
  imageUpdate.subscriptionId = "s1";
  // The switch and the image path select the upload form: the path ends in "update_image" and the
  // body is the content of the file. The JSON body below must not be sent, and no content type is
  // set.
  imageUpdate.imageSwitch = "1";
  imageUpdate.image = image;
  imageUpdate.body = "ignored";
  UpdateWallParameters missingImage = imageUpdate;
  // The name must not exist in the temporary directory. The expected log line holds error number 2
  // and its text, so the adapter has to report the error of the failed open itself.
  missingImage.image = ::testing::TempDir() + "no-such-wall-image.bin";

  // Phone numbers, equipment, contacts.
  CountriesParameters countries = withToken<CountriesParameters>("at");
  countries.subscriptionId = "s1";
  EquipmentParameters bothIds{};
  // With both ids set, version 4 asks by the phone number and drops the equipment id. Version 3
  // puts the equipment id into the path and sends the phone number's id as a parameter.
  bothIds.equipmentId = "e1";
  bothIds.phoneNumberId = "p1";
  EquipmentParameters equipmentOnly{};
  equipmentOnly.equipmentId = "e1";
  EquipmentParameters phoneOnly{};
  // Version 3 cannot build its path without an equipment id, so it refuses this record; its log
  // line shows the empty id next to the phone number's.
  phoneOnly.phoneNumberId = "p1";
  PhoneNumberBindingParameters clientBinding = withToken<PhoneNumberBindingParameters>("at");
  // Has no subscription id, which selects the client form in version 4: signed, without a bearer,
  // and without the area code although one is set here. Version 3 also leaves "415" out, but
  // writes an empty "npa" in its place.
  clientBinding.maxTtl = 30;
  clientBinding.guid = "g-1";
  clientBinding.npa = "415";
  PhoneNumberBindingParameters subscriptionBinding = clientBinding;
  // The id moves version 4 to the subscription's path and adds the bearer to the signature, and
  // the area code now appears in the body. Version 3 keeps its path, writes the id as a bare JSON
  // number and leaves the area code out.
  subscriptionBinding.subscriptionId = "123";
  PhoneNumberBindingParameters noNpaBinding = subscriptionBinding;
  noNpaBinding.npa.clear();
  PhoneNumberBindingParameters oddIdBinding = subscriptionBinding;
  // Written bare, this text would add a second key "x" to the JSON object. Version 3 must
  // therefore write it as a string with its quotes escaped; only an id that is a number goes out
  // without quotes.
  oddIdBinding.subscriptionId = "1,\"x\":2";
  SearchPhoneNumberParameters search = withToken<SearchPhoneNumberParameters>("at");
  // Version 4 signs a longer text here: the token, the client id, the time, the client secret and
  // then the number, without separators. In version 3 the number takes the fourth place among the
  // signed texts, which the other version-3 rows leave empty.
  search.phoneNumber = "+1 555";
  // One record serves the list, its version and the blocked contacts; only the path differs.
  // Version 4 sends "subscription_id" in each case, even though it is empty here.
  ContactsParameters contacts = withToken<ContactsParameters>("at");
  BlockContactParameters unblock = withToken<BlockContactParameters>("at");
  unblock.subscriptionId = "s1";
  unblock.contactId = "c+1";
  // The flag is true by default, so it has to be cleared for the row to show that the body follows
  // the record.
  unblock.blocked = false;
  BlockNumberParameters blockNumber = withToken<BlockNumberParameters>("at");
  blockNumber.subscriptionId = "s1";
  // The number travels in the JSON body, so its plus sign and space stay unencoded.
  blockNumber.phoneNumber = "+1 555";
  ContactPhoneNumberParameters numericId = withToken<ContactPhoneNumberParameters>("at");
  // The text id is empty, so the path must end in the number 42. The last value, true, becomes
  // "primary" in the body.
  numericId.phoneNumber = {"c1", 42, "", true};
  ContactPhoneNumberParameters textId = numericId;
  // Both ids are set now, and the text id must win over the number: the path ends in "abc".
  textId.phoneNumber = {"c1", 42, "abc", false};

  // Stored files.
  FileResourceUploadParameters upload = withToken<FileResourceUploadParameters>("at");
  upload.resourceType = "attachment";
  upload.path = "/tmp/dir/report.txt";
  // A given name is used instead of the last part of the path. It is written into the URL with the
  // spaces as plus signs, while the parentheses stay as they are.
  upload.fileName = "my file (1).txt";
  FileResourceUploadParameters pathName = upload;
  // Without a name of its own the upload takes the last part of the path, "b&c.bin". Its "&" and
  // the marks in the resource type must be encoded, because a bare "&" would begin another
  // parameter and a bare "#" would end the query.
  pathName.fileName.clear();
  pathName.path = "/tmp/dir/b&c.bin";
  pathName.resourceType = "a&b#c";
  FileResourceUploadParameters highBytes = upload;
  // Two bytes above 127 and a percent sign: the bytes become "%c3%a9" with lower-case digits, and
  // the percent sign becomes "%25", so it cannot be taken for the start of an encoded byte.
  highBytes.fileName = "\xc3\xa9%.txt";
  // Nothing but the token is set. Limit, offset and resource type are sent all the same, as 0, 0
  // and an empty text; the other filters stay out.
  FileResourceListParameters firstPage = withToken<FileResourceListParameters>("at");
  FileResourceListParameters fullList = firstPage;
  // Sets the remaining filters too, to show the names they are sent under. The start time is the
  // one field that must not appear.
  fullList.limit = 5;
  fullList.offset = 2;
  fullList.resourceType = "x";
  fullList.orderBy = "name";
  fullList.order = "asc";
  fullList.description = "d";
  fullList.startTime = -1;  // not sent
  fullList.endTime = 9;
  FileResourceGetParameters getFile = withToken<FileResourceGetParameters>("at");
  // The same id serves the read, delete and update rows: all three use the path "f%2B1" and differ
  // in the method. Without an id each of the three calls is refused, since the path would then
  // name no file.
  getFile.fileId = "f+1";
  FileResourceDeleteParameters deleteFile = withToken<FileResourceDeleteParameters>("at");
  deleteFile.fileId = "f+1";
  FileResourceUpdateParameters updateFile = withToken<FileResourceUpdateParameters>("at");
  updateFile.fileId = "f+1";
  // Has both characters that JSON needs escaped here, the quote and the backslash at the very end.
  // Unescaped, that last backslash would swallow the closing quote.
  updateFile.description = "say \"hi\"\\";

  // Makes the extra checks for an upload row. The returned function has its own copies of the path
  // and the flag, so it does not depend on the arguments when runTable calls it later. Progress is
  // expected only where the row set a progress handler.
  auto uploadParts = [](const std::string& path, bool progress) {
    return [path, progress](const HTTPRequest::Params& p) {
      EXPECT_EQ(p.uploadFile, path);
      EXPECT_TRUE(p.upload);
      EXPECT_TRUE(p.multipart);
      EXPECT_EQ(p.uploadProgress, progress);
    };
  };
  // The common beginning of the log line for a missing parameter in version 4; the rows add the
  // name of the parameter to it.
  const char* kRequired = "[api][qrv] Failed to post the web api request: ";

  // The rows refer to the records above by reference, so the records must stay unchanged until the
  // table has run. The image file is needed just as long, because the adapter reads it during the
  // call.
  const std::vector<Expected> table = {
      // Conferences.
      {"v4 conference list: first ten, token as a parameter",
       [&](auto&, auto& a, Handlers h) { return a.getConference(conferences, h); }, "get",
       "https://api.test/api/v4/conferences/", "access_token=at&has_recordings=1&limit=10&offset=0"},
      {"v4 one conference", [&](auto&, auto& a, Handlers h) { return a.getConference(conference, h); }, "get",
       "https://api.test/api/v4/conferences/c%2B1", "", "", "", "bearer", "at"},
      {"v3 conference list, signed", [&](auto& a, auto&, Handlers h) { return a.getConference(conferences, h); },
       "get", "https://api.test/api/v3/subscriptions/s1/conferences/", v3Signed("s1", "at")},
      {"v3 one conference", [&](auto& a, auto&, Handlers h) { return a.getConference(conference, h); }, "get",
       "https://api.test/api/v3/subscriptions/s1/conferences/c%2B1", v3Signed("s1", "at")},
      // Recordings.
      {"v4 recording", [&](auto&, auto& a, Handlers h) { return a.getRecording(recording, h); }, "get",
       "https://api.test/api/v4/recordings/r%201", "", "", "", "bearer", "at"},
      refused("v4 recording without a reference", [&](auto&, auto& a, Handlers h) { return a.getRecording(noReference, h); },
              std::string(kRequired) + "reference_id parameter required"),
      {"v3 recording", [&](auto& a, auto&, Handlers h) { return a.getRecording(recording, h); }, "get",
       "https://api.test/api/v3/subscriptions/s1/recordings/r%201", v3Signed("s1", "at")},
      refused("v3 recording without a subscription",
              [&](auto& a, auto&, Handlers h) { return a.getRecording(noSubscription, h); }, "[api][qrv] invalid input"),
      // Broadcast resources.
      {"v4 broadcasts without a filter", [&](auto&, auto& a, Handlers h) { return a.getBroadcastResources(noFilter, h); },
       "get", "https://api.test/api/v4/broadcast_resources/", "", "", "", "bearer", "at"},
      {"v4 broadcasts, every filter", [&](auto&, auto& a, Handlers h) { return a.getBroadcastResources(filter, h); },
       "get", "https://api.test/api/v4/broadcast_resources/",
       "description=d&end_time=-5&limit=5&order=ASC&order_by=duration&start_time=100&type=upload", "", "", "bearer",
       "at"},
      {"v4 broadcasts, fallback names and an unchanged description",
       [&](auto&, auto& a, Handlers h) { return a.getBroadcastResources(fallbacks, h); }, "get",
       "https://api.test/api/v4/broadcast_resources/", "limit=0&order=DESC&order_by=start_time&type=all", "", "",
       "bearer", "at"},
      {"v3 broadcasts without a filter: signature only",
       [&](auto& a, auto&, Handlers h) { return a.getBroadcastResources(noFilter, h); }, "get",
       "https://api.test/api/v3/subscriptions/s1/broadcast_resources", v3Signed("s1", "at")},
      // Polls and votes.
      {"v4 poll", [&](auto&, auto& a, Handlers h) { return a.createPoll(poll, h); }, "post",
       "https://api.test/api/v4/conferences/conf%201/calls/call%2F2/user_polls", "", "Content-Type: application/json",
       R"({"thumb":"up","issue_audio_not_hear_me":false,"issue_audio_not_hear_others":false,)"
       R"("issue_audio_poor_quality":true,"issue_video_not_see_me":false,"issue_video_not_see_others":false,)"
       R"("issue_video_poor_quality":false,"missing_features":"screen \"share\""})"},
      {"v3 poll, thumb down with an escaped comment", [&](auto& a, auto&, Handlers h) { return a.createPoll(pollDown, h); },
       "post", "https://api.test/api/v3/conferences/c/calls/k/user_polls", "", "Content-Type: application/json",
       R"({"thumb":"down","issue_audio_not_hear_me":true,"issue_audio_not_hear_others":true,)"
       R"("issue_audio_poor_quality":true,"issue_video_not_see_me":true,"issue_video_not_see_others":true,)"
       R"("issue_video_poor_quality":true,"additional_comment":"a\nb\\"})"},
      {"v4 vote of 0: the bare path", [](auto&, auto& a, Handlers h) { return a.sendVote(withToken<VotingParameters>("at"), h); },
       "get", "https://api.test/api/v4/votes"},
      {"v4 vote, unsigned", [](auto&, auto& a, Handlers h) {
         VotingParameters vote = withToken<VotingParameters>("at");
         // Sent as an unsigned 32-bit number, so -1 becomes 4294967295. The row before this one
         // leaves the score at 0, for which no parameter is sent.
         vote.score = -1;
         return a.sendVote(vote, h);
       },
       "get", "https://api.test/api/v4/votes", "score=4294967295"},
      // Links and shared configurations.
      {"v4 short URL", [&](auto&, auto& a, Handlers h) { return a.getShortURL(shortUrl, h); }, "post",
       "https://api.test/api/v4/short_urls", "url=https://x.test/m?a=1&b", "", "", "bearer", "at"},
      {"v3 short URL, signed", [&](auto& a, auto&, Handlers h) { return a.getShortURL(shortUrl, h); }, "post",
       "https://api.test/api/v3/short_url",
       v3Signed("s1", "at") + "&subscription_id=s1&url=https://x.test/m?a=1&b"},
      {"v4 shared configuration kept", [&](auto&, auto& a, Handlers h) { return a.getSharedConfig(keepConfig, h); },
       "get", "https://api.test/api/v4/shared_configs/tok%2Fx", "check=true"},
      refused("v4 shared configuration without a token",
              [](auto&, auto& a, Handlers h) { return a.getSharedConfig(SharedConfigParameters{}, h); },
              std::string(kRequired) + "token parameter required"),
      {"v3 shared configuration", [&](auto& a, auto&, Handlers h) { return a.getSharedConfig(plainConfig, h); }, "get",
       "https://api.test/api/v3/shared_configs/tok"},
      {"v3 shared configuration kept", [&](auto& a, auto&, Handlers h) { return a.getSharedConfig(keepConfig, h); },
       "get", "https://api.test/api/v3/shared_configs/tok%2Fx", "check=true"},
      // Meeting passwords.
      {"v4 password check, empty password still digested",
       [&](auto&, auto& a, Handlers h) { return a.checkMeetingPassword(noPassword, h); }, "post",
       "https://api.test/api/v4/meeting_url/m%2B1/check_password", "resource=desk&resource_signature=" + sha("")},
      {"v4 password check", [&](auto&, auto& a, Handlers h) { return a.checkMeetingPassword(password, h); }, "post",
       "https://api.test/api/v4/meeting_url/m%2B1/check_password", "resource=desk&resource_signature=" + sha("pw")},
      {"v3 password check without a password: no parameters",
       [&](auto& a, auto&, Handlers h) { return a.checkMeetingPassword(noPassword, h); }, "post",
       "https://api.test/api/v3/subscriptions/by_meeting_url/m%2B1/check_password"},
      {"v3 password check: restriction signature only",
       [&](auto& a, auto&, Handlers h) { return a.checkMeetingPassword(password, h); }, "post",
       "https://api.test/api/v3/subscriptions/by_meeting_url/m%2B1/check_password",
       "client_app_id=cid&rand=" + R + "&restriction_sig=" + v3Sig({"", "", "cid", "", R}, "pw")},
      // Invitation texts.
      tweaked({"v4 own invitation text with a time-out",
               [&](auto&, auto& a, Handlers h) { return a.getInvitationText(ownInvitation, h); }, "get",
               "https://api.test/api/v4/invites/email_template", "locale=de", "", "", "bearer", "at"},
              [](Expected& e) { e.ioTimeout = 30; }),
      {"v4 invitation text of a meeting, no token: no bearer",
       [&](auto&, auto& a, Handlers h) { return a.getInvitationText(meetingInvitation, h); }, "get",
       "https://api.test/api/v4/meeting_url/m1/invites/email_template", "locale=de&resource_signature=" + sha("mp")},
      {"v3 invitation text by subscription",
       [&](auto& a, auto&, Handlers h) { return a.getInvitationText(subscriptionInvitation, h); }, "get",
       "https://api.test/api/v3/subscriptions/s1/invites/email_template",
       "access_token=at&client_app_id=cid&locale=de&rand=" + R + "&sig=" + v3Sig({"s1", "at", "cid", "", R})},
      {"v3 invitation text by meeting URL: only the locale",
       [&](auto& a, auto&, Handlers h) { return a.getInvitationText(urlInvitation, h); }, "get",
       "https://api.test/api/v3/subscriptions/by_meeting_url/m1/invites/email_template", "locale=de"},
      {"v3 invitation text by meeting URL with a password",
       [&](auto& a, auto&, Handlers h) { return a.getInvitationText(urlPasswordInvitation, h); }, "get",
       "https://api.test/api/v3/subscriptions/by_meeting_url/m1/invites/email_template",
       "client_app_id=cid&locale=de&rand=" + R + "&restriction_sig=" + v3Sig({"", "", "cid", "", R}, "mp")},
      // Invitations.
      {"v4 invitation with the invitation's own token", [&](auto&, auto& a, Handlers h) { return a.sendInvitation(invite, h); },
       "post", "https://api.test/api/v4/invites",
       "emails=a@x.test,b@x.test&ics=true&start_time=" + T + "&subject=Hi&time_zone_id=4294967295",
       "Content-Type: application/json", "", "bearer", "inv"},
      {"v3 invitation, signed with the invitation's token",
       [&](auto& a, auto&, Handlers h) { return a.sendInvitation(sparseInvite, h); }, "post",
       "https://api.test/api/v3/subscriptions/s1/invites",
       "access_token=inv&client_app_id=cid&duration=30&emails=&notes=n&rand=" + R + "&sig=" +
           v3Sig({"s1", "inv", "cid", "", R}) + "&timezoneid=7",
       "Content-Type: application/json"},
      // The wall.
      {"v4 own wall", [&](auto&, auto& a, Handlers h) { return a.getWall(ownWall, h); }, "get",
       "https://api.test/api/v4/wall", "resource_signature=" + sha("wp"), "", "", "bearer", "at"},
      {"v4 subscription wall wins, no bearer", [&](auto&, auto& a, Handlers h) { return a.getWall(subscriptionWall, h); },
       "get", "https://api.test/api/v4/subscriptions/s1/wall/"},
      {"v4 meeting wall", [&](auto&, auto& a, Handlers h) { return a.getWall(meetingWall, h); }, "get",
       "https://api.test/api/v4/meeting_url/m1/wall/", "resource_signature=" + sha("wp")},
      {"v3 wall with token and password: two signatures, one rand",
       [&](auto& a, auto&, Handlers h) { return a.getWall(v3Wall, h); }, "get", "https://api.test/api/v3/walls/s1",
       "access_token=at&client_app_id=cid&rand=" + R + "&restriction_sig=" + v3Sig({"s1", "at", "cid", "", R}, "wp") +
           "&sig=" + v3Sig({"s1", "at", "cid", "", R})},
      {"v3 wall without token or password", [&](auto& a, auto&, Handlers h) { return a.getWall(bareWall, h); }, "get",
       "https://api.test/api/v3/walls/s1"},
      {"v4 wall update", [&](auto&, auto& a, Handlers h) { return a.updateWall(wallUpdate, h); }, "patch",
       "https://api.test/api/v4/wall", "", "Content-Type: application/json", R"({"text":"hello"})", "bearer", "at"},
      {"v3 wall update", [&](auto& a, auto&, Handlers h) { return a.updateWall(wallUpdate, h); }, "patch",
       "https://api.test/api/v3/walls/s1",
       "access_token=at&client_app_id=cid&rand=" + R + "&restriction_sig=" + v3Sig({"s1", "at", "cid", "", R}, "wp") +
           "&sig=" + v3Sig({"s1", "at", "cid", "", R}),
       "Content-Type: application/json", R"({"text":"hello"})"},
      {"v3 wall image: the file's bytes", [&](auto& a, auto&, Handlers h) { return a.updateWall(imageUpdate, h); },
       "patch", "https://api.test/api/v3/walls/s1/update_image", v3Signed("s1", "at"), "", imageBytes},
      refused("v3 wall image that cannot be read", [&](auto& a, auto&, Handlers h) { return a.updateWall(missingImage, h); },
              "[api][qrv] updateWall image [" + missingImage.image + "] can't be opened: 2 No such file or directory"),
      // Reference data.
      {"v4 country code", [](auto&, auto& a, Handlers h) { return a.getCountryCode(h); }, "get",
       "https://api.test/api/v4/country_code"},
      {"v3 country code", [](auto& a, auto&, Handlers h) { return a.getCountryCode(h); }, "get",
       "https://api.test/api/v3/country_code"},
      {"v4 customer services, record unread",
       [](auto&, auto& a, Handlers h) { return a.getCustomerService(withToken<CustomerServiceParameters>("at"), h); },
       "get", "https://api.test/api/v4/customer_services"},
      {"v3 customer services", [](auto& a, auto&, Handlers h) { return a.getCustomerService(CustomerServiceParameters{}, h); },
       "get", "https://api.test/api/v3/customer_services"},
      {"v4 all time zones", [](auto&, auto& a, Handlers h) { return a.getTimeZones(0, h); }, "get",
       "https://api.test/api/v4/time_zones"},
      {"v4 one time zone", [](auto&, auto& a, Handlers h) { return a.getTimeZones(7, h); }, "get",
       "https://api.test/api/v4/time_zones/7"},
      {"v3 all zones", [](auto& a, auto&, Handlers h) { return a.getTimeZones(0, h); }, "get",
       "https://api.test/api/v3/zones"},
      {"v3 one zone, unsigned", [](auto& a, auto&, Handlers h) { return a.getTimeZones(4000000000u, h); }, "get",
       "https://api.test/api/v3/zones/4000000000"},
      {"v4 softphone countries", [&](auto&, auto& a, Handlers h) { return a.getSoftphoneCountries(countries, h); },
       "get", "https://api.test/api/v4/softphone_countries", "", "", "", "bearer", "at"},
      {"v3 softphone countries", [&](auto& a, auto&, Handlers h) { return a.getSoftphoneCountries(countries, h); },
       "get", "https://api.test/api/v3/subscriptions/s1/softphone_countries", v3Signed("s1", "at")},
      // Equipment.
      {"v4 equipment of a phone number first", [&](auto&, auto& a, Handlers h) { return a.getEquipment(bothIds, h); },
       "get", "https://api.test/api/v4/phone_numbers/p1/equipment"},
      {"v4 equipment by id", [&](auto&, auto& a, Handlers h) { return a.getEquipment(equipmentOnly, h); }, "get",
       "https://api.test/api/v4/equipment/e1"},
      {"v4 equipment of nothing", [](auto&, auto& a, Handlers h) { return a.getEquipment(EquipmentParameters{}, h); },
       "get", "https://api.test/api/v4/equipment/"},
      {"v3 equipment", [&](auto& a, auto&, Handlers h) { return a.getEquipment(bothIds, h); }, "get",
       "https://api.test/api/v3/equipment/e1", "phonenumber_id=p1"},
      refused("v3 equipment without its id", [&](auto& a, auto&, Handlers h) { return a.getEquipment(phoneOnly, h); },
              "[api][qrv] getEquipment with equipment_id=, phonenumber=p1"),
      // Phone-number binding.
      {"v4 binding, client form: signed, no token",
       [&](auto&, auto& a, Handlers h) { return a.bindPhoneNumber(clientBinding, h); }, "post",
       "https://api.test/api/v4/phone_numbers/binding", v4Signed + "&sig=" + v4Sig(kNow),
       "Content-Type: application/json", R"({"maximum_ttl": 30,"guid": "g-1"})"},
      {"v4 binding, subscription form with an area code",
       [&](auto&, auto& a, Handlers h) { return a.bindPhoneNumber(subscriptionBinding, h); }, "post",
       "https://api.test/api/v4/subscriptions/123/phone_numbers/binding", v4Signed + "&sig=" + v4Sig(kNow),
       "Content-Type: application/json", R"({"maximum_ttl": 30,"guid": "g-1", "npa": "415"})", "bearer", "at"},
      {"v4 binding, subscription form without an area code",
       [&](auto&, auto& a, Handlers h) { return a.bindPhoneNumber(noNpaBinding, h); }, "post",
       "https://api.test/api/v4/subscriptions/123/phone_numbers/binding", v4Signed + "&sig=" + v4Sig(kNow),
       "Content-Type: application/json", R"({"maximum_ttl": 30,"guid": "g-1"})", "bearer", "at"},
      {"v3 binding with a subscription: the id bare",
       [&](auto& a, auto&, Handlers h) { return a.bindPhoneNumber(subscriptionBinding, h); }, "post",
       "https://api.test/api/v3/phonenumbers/binding", v3Signed("123", "at"), "Content-Type: application/json",
       R"({"subscription_id" :123, "guid": "g-1", "maximum_ttl": 30})"},
      {"v3 binding without a subscription: always an empty area code",
       [&](auto& a, auto&, Handlers h) { return a.bindPhoneNumber(clientBinding, h); }, "post",
       "https://api.test/api/v3/phonenumbers/binding", v3Signed("", "at"), "Content-Type: application/json",
       R"({"guid": "g-1", "npa": "", "maximum_ttl": 30})"},
      {"v3 binding with an id that is not a number: a string",
       [&](auto& a, auto&, Handlers h) { return a.bindPhoneNumber(oddIdBinding, h); }, "post",
       "https://api.test/api/v3/phonenumbers/binding", v3Signed("1,\"x\":2", "at"), "Content-Type: application/json",
       R"({"subscription_id" :"1,\"x\":2", "guid": "g-1", "maximum_ttl": 30})"},
      // Phone-number search.
      {"v4 search: both always, search signature",
       [&](auto&, auto& a, Handlers h) { return a.searchPhoneNumber(search, h); }, "get",
       "https://api.test/api/v4/phone_numbers/search",
       v4Signed + "&phone_number=+1 555&sig=" + sha("atcid" + T + "csecret+1 555") + "&subscription_id=", "", "",
       "bearer", "at"},
      {"v3 search without a subscription", [&](auto& a, auto&, Handlers h) { return a.searchPhoneNumber(search, h); },
       "get", "https://api.test/api/v3/phonenumbers/search",
       "access_token=at&client_app_id=cid&phonenumber=+1 555&rand=" + R + "&sig=" +
           v3Sig({"", "at", "cid", "+1 555", R})},
      // Contacts.
      {"v4 contacts", [&](auto&, auto& a, Handlers h) { return a.getContacts(contacts, h); }, "get",
       "https://api.test/api/v4/contacts", "subscription_id=", "", "", "bearer", "at"},
      {"v4 contacts version", [&](auto&, auto& a, Handlers h) { return a.getContactsVersion(contacts, h); }, "get",
       "https://api.test/api/v4/contacts/version", "subscription_id=", "", "", "bearer", "at"},
      {"v4 blocked contacts", [&](auto&, auto& a, Handlers h) { return a.getBlockedContacts(contacts, h); }, "get",
       "https://api.test/api/v4/contacts/blocked", "subscription_id=", "", "", "bearer", "at"},
      {"v4 unblock a contact", [&](auto&, auto& a, Handlers h) { return a.blockContact(unblock, h); }, "patch",
       "https://api.test/api/v4/contacts/c%2B1", "subscription_id=s1", "Content-Type: application/json",
       R"({ "blocked" : false})", "bearer", "at"},
      {"v4 block a number", [&](auto&, auto& a, Handlers h) { return a.blockNumber(blockNumber, h); }, "post",
       "https://api.test/api/v4/contacts/blocked", "subscription_id=s1", "Content-Type: application/json",
       R"({ "phone_number" : "+1 555" })", "bearer", "at"},
      {"v4 contact number by numeric id", [&](auto&, auto& a, Handlers h) { return a.updateContactPhoneNumber(numericId, h); },
       "patch", "https://api.test/api/v4/contacts/c1/contact_phone_numbers/42", "subscription_id=",
       "Content-Type: application/json", R"({ "primary" : true})", "bearer", "at"},
      {"v4 contact number by text id", [&](auto&, auto& a, Handlers h) { return a.updateContactPhoneNumber(textId, h); },
       "patch", "https://api.test/api/v4/contacts/c1/contact_phone_numbers/abc", "subscription_id=",
       "Content-Type: application/json", R"({ "primary" : false})", "bearer", "at"},
      // Stored files.
      tweaked({"v4 upload with a given name", [&](auto&, auto& a, Handlers h) { return a.uploadFile(upload, h); },
               "post", "https://api.test/api/v4/storage/upload?resource_type=attachment&filename=my+file+(1).txt", "",
               "", "", "bearer", "at"},
              [&](Expected& e) { e.more = uploadParts(upload.path, false); }),
      tweaked({"v4 upload named by its path, with progress",
               [&](auto&, auto& a, Handlers h) {
                 // Setting the handler is what must switch on progress reports for the upload. It
                 // does nothing itself, as the refused request never gets to call it. The handlers
                 // are this row's own copy, so other rows are unaffected.
                 h.onProgress = [](uint64_t, uint64_t, const HTTPRequest::Ptr&) {};
                 return a.uploadFile(pathName, h);
               },
               "post", "https://api.test/api/v4/storage/upload?resource_type=a%26b%23c&filename=b%26c.bin", "", "", "",
               "bearer", "at"},
              [&](Expected& e) { e.more = uploadParts(pathName.path, true); }),
      {"v4 upload of a name with high bytes and a percent sign",
       [&](auto&, auto& a, Handlers h) { return a.uploadFile(highBytes, h); }, "post",
       "https://api.test/api/v4/storage/upload?resource_type=attachment&filename=%c3%a9%25.txt", "", "", "", "bearer",
       "at"},
      {"v4 files, first page", [&](auto&, auto& a, Handlers h) { return a.filesList(firstPage, h); }, "get",
       "https://api.test/api/v4/storage/files", "limit=0&offset=0&resource_type=", "", "", "bearer", "at"},
      {"v4 files, every filter", [&](auto&, auto& a, Handlers h) { return a.filesList(fullList, h); }, "get",
       "https://api.test/api/v4/storage/files",
       "description=d&end_time=9&limit=5&offset=2&order=asc&order_by=name&resource_type=x", "", "", "bearer", "at"},
      {"v4 file", [&](auto&, auto& a, Handlers h) { return a.getFile(getFile, h); }, "get",
       "https://api.test/api/v4/storage/files/f%2B1", "", "", "", "bearer", "at"},
      {"v4 file deleted", [&](auto&, auto& a, Handlers h) { return a.deleteFile(deleteFile, h); }, "delete",
       "https://api.test/api/v4/storage/files/f%2B1", "", "", "", "bearer", "at"},
      {"v4 file described", [&](auto&, auto& a, Handlers h) { return a.updateFile(updateFile, h); }, "patch",
       "https://api.test/api/v4/storage/files/f%2B1", "", "Content-Type: application/json",
       R"({ "description" : "say \"hi\"\\"})", "bearer", "at"},
      refused("v4 file without an id",
              [](auto&, auto& a, Handlers h) { return a.getFile(withToken<FileResourceGetParameters>("at"), h); },
              std::string(kRequired) + "file_id parameter required"),
      refused("v4 delete without an id",
              [](auto&, auto& a, Handlers h) { return a.deleteFile(withToken<FileResourceDeleteParameters>("at"), h); },
              std::string(kRequired) + "file_id parameter required"),
      refused("v4 description without an id",
              [](auto&, auto& a, Handlers h) { return a.updateFile(withToken<FileResourceUpdateParameters>("at"), h); },
              std::string(kRequired) + "file_id parameter required"),
      lacking("v3 vote", [](auto& a, auto&, Handlers h) { return a.sendVote(withToken<VotingParameters>("at"), h); },
              Outcome::NotAvailable),
  };
  runTable(*this, table);
  // Comes after the table because the image row reads the file. A failed assertion inside runTable
  // returns only to this function, so the file is removed in that case as well.
  std::remove(image.c_str());
}

TEST_F(AdapterRequestsTest, NewRequestLogLinesKeepSecretsOut) {
  // Must exist before the first call, since the checks below look only at lines logged while it is
  // capturing.
  ScopedCapture log;
  // The hidden values in this test end in "-secret" and occur nowhere else in the records, so
  // finding one in a message means that a hidden field was logged. The calls' results are not
  // looked at; each only has to log.
  RecordingParameters recording = withToken<RecordingParameters>("at-secret");
  recording.subscriptionId = "s1";
  recording.referenceId = "r1";
  v3.getRecording(recording, handlers());
  VerifyMeetingPassword check = withToken<VerifyMeetingPassword>("at-secret");
  check.meetingUrl = "m1";
  check.resource = "desk";
  check.password = "pw-secret";
  // The same record goes to both versions. The list below expects two different lines for it, one
  // with the resource and one without.
  v3.checkMeetingPassword(check, handlers());
  v4.checkMeetingPassword(check, handlers());
  SharedConfigParameters config;
  // Unlike an access token, this one names the shared configuration and goes into the URL path,
  // yet the log must hide it too.
  config.token = "tok-secret";
  config.keep = true;
  v3.getSharedConfig(config, handlers());
  WallParameters wall = withToken<WallParameters>("at-secret");
  wall.subscriptionId = "s1";
  wall.wallPassword = "pw-secret";
  v3.getWall(wall, handlers());
  InvitationParameters invitation = withToken<InvitationParameters>("at-secret");
  invitation.meetingUrl = "m1";
  invitation.meetingPassword = "pw-secret";
  invitation.locale = "de";
  v3.getInvitationText(invitation, handlers());
  PhoneNumberBindingParameters binding = withToken<PhoneNumberBindingParameters>("at-secret");
  binding.maxTtl = 30;
  binding.guid = "g1";
  // The expected line gives the time to live and the id but does not mention the token, not even
  // as asterisks.
  v3.bindPhoneNumber(binding, handlers());
  v3.getTimeZones(7, handlers());
  FileResourceGetParameters file = withToken<FileResourceGetParameters>("at-secret");
  file.fileId = "f1";
  v4.getFile(file, handlers());

  // The search for hidden values further down would also pass if nothing had been logged. These
  // lines prove that the calls did log, and that ordinary values such as ids stay readable.
  for (const char* line : {
           "[api][qrv] getRecording with token=***, subscription_id=s1, reference_id=r1",
           "[api][qrv] checkMeetingPassword with meeting_url=m1, password=***",
           "[api][qrv] checkResourcePassword with meeting_url=m1, resource=desk, password=***",
           "[api][qrv] getSharedConfig with token=***, keep_config=1",
           "[api][qrv] getWall with token=***, subscription_id=s1, wall_password=***",
           "[api][qrv] getInvitationTextByMeetingUrl with meeting_url=m1, password=***, locale=de",
           "[api][qrv] bindPhoneNumber with ttl=30, guid=g1",
           "[api][qrv] getTimeZones with zone_id=7",
           "[api][qrv] getFile with access_token=***",
       })
    EXPECT_TRUE(log->contains(line)) << line;
  // Goes through the whole capture, not only the lines listed above, so a hidden value in some
  // other message of these calls is found as well.
  for (const std::string& m : log->messages())
    for (const char* secret : {"pw-secret", "at-secret", "tok-secret"})
      EXPECT_EQ(m.find(secret), std::string::npos) << m;
}

// Separates the two ways in which version 3 lacks a call. The first group must run before the
// second: it demands that the store was never updated, and the second group's first call sets that
// mark for good.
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
    // The records carry the tokens "a" and "r". An untouched store shows that the call gave up
    // before it passed them on.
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
    // Each call gets a token of its own. With a shared one, the value left in the store by the
    // previous call would hide a call that stored nothing.
    const std::string token = std::string("at-") + name;
    try {
      call(token);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "not implemented");
    }
    // Checked after the exception was caught, so the token must have been stored although the call
    // itself failed.
    EXPECT_EQ(v3.getCache().get("access_token"), token);
    EXPECT_TRUE(built.empty());
  }
  EXPECT_EQ(resultCalls, 0);
}

TEST_F(AdapterRequestsTest, TokenStoreCompletesAndReceivesTheRecordTokens) {
  // A record without a token takes the stored pair; one with its own token
  // is sent with it, and that token is then stored.
  v4.getCache().update({{"access_token", "stored-at"}, {"refresh_token", "stored-rt"}});
  // Two calls with one difference: the first record is empty and must be completed from the store,
  // the second brings its own pair. Their order matters, because the second call replaces the
  // stored pair.
  v4.getUser(UserParameters{}, handlers());
  v4.getUser(withToken<UserParameters>("own-at", "own-rt"), handlers());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].parameters.at("access_token"), "stored-at");
  EXPECT_EQ(built[1].parameters.at("access_token"), "own-at");
  // Both keys must have changed. An access token stored beside the old "stored-rt" would leave a
  // pair that does not belong together.
  EXPECT_EQ(v4.getCache().get("access_token"), "own-at");
  EXPECT_EQ(v4.getCache().get("refresh_token"), "own-rt");

  // Version-4 authorize with an empty record renews with the stored refresh
  // token; with an empty store it sends nothing.
  built.clear();
  // Returns false because the hook refuses the start, so the recorded request is the real
  // evidence. The refresh token it carries is the "own-rt" that the second call above put into the
  // store.
  EXPECT_FALSE(v4.authorize(AuthorizationParameters{}, handlers()));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("grant_type"), "refresh_token");
  EXPECT_EQ(built[0].parameters.at("refresh_token"), "own-rt");

  built.clear();
  // A separate adapter is needed because the fixture's version-4 adapter already holds tokens. It
  // brings no start hook, so the hook is installed again; the clock can stay as it is, since the
  // two requests tried here carry no time.
  Servicesv4Adapter fresh{kSettings, nullptr};
  fresh.wrapper().setStartHook([this](const HTTPRequest::Params& p) { return record(p); });
  EXPECT_FALSE(fresh.authorize(AuthorizationParameters{}, handlers()));
  EXPECT_TRUE(built.empty());
  // Upgrade with an empty store still asks, with an empty version-3 token.
  fresh.upgradeAccessToken(AccessTokenUpgradeParameters{}, handlers());
  ASSERT_EQ(built.size(), 1u);
  // Looking the name up with at would throw if it were missing, so this shows that the parameter
  // is sent, with an empty value.
  EXPECT_EQ(built[0].parameters.at("ws_access_token"), "");

  // Version-3 authorize never consults the store.
  built.clear();
  // Fills the version-3 store with a refresh token that could be used. The code grant in the
  // resulting request shows that the store was not read; had it been, the grant would be
  // "refresh_token".
  v3.getCache().update({{"access_token", "v3-at"}, {"refresh_token", "v3-rt"}});
  v3.authorize(AuthorizationParameters{}, handlers());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parameters.at("grant_type"), "authorization_code");
  // Version-3 getSubscription with nothing to ask by starts nothing.
  built.clear();
  // The fixture's version-3 adapter has "v3-at" in its store by now, and a token is enough to ask
  // for the current subscription. Only an adapter with an empty store has nothing to ask by.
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
  // The comparison with the default decides, not whether the tag is empty. An empty tag with the
  // default "d" is therefore sent as an empty value, while "d" with the default "d" is left out.
  for (const Case& c : {Case{"", "", false}, Case{"x", "", true}, Case{"", "d", true}, Case{"d", "d", false}}) {
    built.clear();
    CreateSubscriptionParameters account;
    account.siteTag = c.siteTag;
    account.defaultSiteTag = c.defaultTag;
    v4.signup(account, handlers());
    ASSERT_EQ(built.size(), 1u);
    // Uses find because a missing parameter is a valid result here; at would throw for the cases
    // where the tag is not sent.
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
  // The time sent is 1700000000 - 120 = 1699999880. The signature has to use the same corrected
  // time, which the next line checks.
  EXPECT_EQ(built[0].parameters.at("_t"), std::to_string(kNow - 120));
  EXPECT_EQ(built[0].parameters.at("sig"), v4Sig(kNow - 120));
  // The empty number leaves two slashes in a row: the path is built as usual, and the call is not
  // refused.
  EXPECT_EQ(built[0].url, "https://api.test/api/v4/phone_numbers//lookup");

  // Version 3: an empty token is not sent but still sorts first; a second
  // signature reuses the first one's "rand".
  HTTPRequest::Params p;
  int draws = 0;
  // The first draw gives 7 and a later one 8, so a second draw would show both in "rand" and in
  // the counter.
  v3.wrapper().setRandom([&] { return ++draws == 1 ? 7 : 8; });
  v3.wrapper().signRequest("subj", "", p);
  // This form also takes the signing key and the name under which the signature is stored, so one
  // request can carry both signatures.
  v3.wrapper().signRequest("subj", "", "wall-pass", "restriction_sig", p);
  EXPECT_EQ(p.parameters.count("access_token"), 0u);
  EXPECT_EQ(p.parameters.at("rand"), "7");
  // The two empty texts sort first, so the digest covers "7cidsubj" and then the key. The next
  // line expects the same text with another key.
  EXPECT_EQ(p.parameters.at("sig"), v3Sig({"subj", "", "cid", "", "7"}));
  EXPECT_EQ(p.parameters.at("restriction_sig"), v3Sig({"subj", "", "cid", "", "7"}, "wall-pass"));
  EXPECT_EQ(draws, 1);
}

TEST_F(AdapterRequestsTest, LogLinesKeepSecretsOut) {
  ScopedCapture log;
  AuthorizationParameters password;
  password.userName = "u@x.test";
  password.password = "pw-secret";
  // Version 3 signs in with a password through the subscription lookup, so the log line expected
  // for this call speaks of getSubscriptionByEmailPassword.
  v3.authorize(password, handlers());
  AuthorizationParameters code;
  code.authorizationCode = "code-secret";
  code.redirectUri = "app://back";
  v3.authorize(code, handlers());
  AuthorizationParameters refresh;
  refresh.refresh_token = "rt-secret";
  // The same record goes to both versions, as each logs the refresh itself and has to hide the
  // token.
  v3.authorize(refresh, handlers());
  v4.authorize(refresh, handlers());
  v4.upgradeAccessToken(withToken<AccessTokenUpgradeParameters>("at-secret"), handlers());
  SubscriptionParameters dialIn = withToken<SubscriptionParameters>("at-secret");
  dialIn.dialInNumber = "555";
  // The access code must be hidden, while the dial-in number next to it stays readable in the
  // expected line.
  dialIn.accessCode = "ac-secret";
  v4.getSubscription(dialIn, handlers());
  UpdateSubscriptionParameters update = withToken<UpdateSubscriptionParameters>("at-secret");
  update.subscriptionId = "s1";
  // No line is expected for this call below. Only the final search covers it: the password inside
  // the body must not appear in a message.
  update.body = R"({"password":"pw-secret"})";
  v3.updateSubscription(update, handlers());
  UpdateSubscriptionParameters roomPassword = withToken<UpdateSubscriptionParameters>("at-secret");
  // Inside a logged body only the value of the password key is replaced by asterisks. The key
  // itself and the first name must remain, so that the line still tells what was being changed.
  roomPassword.body = R"({"resource_password":"rp-secret","first_name":"Dana"})";
  v4.updateSubscription(roomPassword, handlers());
  GetAdHocSubscriptionParameters adHoc = withToken<GetAdHocSubscriptionParameters>("at-secret");
  adHoc.subscriptionId = "s9";
  v4.getAdHocSubscription(adHoc, handlers());

  // Requires the lines to be present before the search for hidden values, which an empty capture
  // would also pass.
  for (const char* line : {
           "[api][qrv] getSubscriptionByEmailPassword with email=u@x.test, password=***",
           "[api][qrv] getAccessToken with auth_code=***, redirect_uri=app://back",
           "[api][qrv] refreshAccessToken with refresh_token=***",
           "[api][qrv] upgradeAccessToken with token_v3=***",
           "[api][qrv] getSubscriptionByDialinNumber with dialin_number=555, access_code=***",
           "[api][qrv] getAdHocSubscription with access_token=*** and subscription_id=s9",
           "[api][qrv] updateSubscription with access_token=***, "
           R"(body={"resource_password":"***","first_name":"Dana"})",
       })
    EXPECT_TRUE(log->contains(line)) << line;
  // Compares each captured message with each of the six hidden texts, so a message that is not in
  // the list above is checked too.
  for (const std::string& m : log->messages())
    for (const char* secret : {"pw-secret", "code-secret", "rt-secret", "at-secret", "ac-secret", "rp-secret"})
      EXPECT_EQ(m.find(secret), std::string::npos) << m;
}

}  // namespace
}  // namespace tb::web::QRV
