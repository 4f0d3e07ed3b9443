// The request wrappers over a scripted adapter: its slots record each call
// with its handler set, and the test answers them by hand.
#include "webservices/RequestWrappers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "webservices/Servicesv4Adapter.h"

namespace tb::web::QRV {
namespace {

using qrv_test::ScopedCapture;
using Reply = std::shared_ptr<string_entity>;

struct Call {
  std::string name;
  std::string accessToken;
  std::string refreshToken;
  bool useTokenStore = false;
  Handlers handlers;
};

// A version-4 adapter whose slots of the tested calls record and answer
// nothing; `start` decides what each slot returns.
class ScriptedAdapter : public Servicesv4Adapter {
 public:
  ScriptedAdapter() : Servicesv4Adapter(ServicesSettings{1, "http://x/", "id", "secret"}, nullptr) {}

  bool authorize(const AuthorizationParameters& p, Handlers h) override { return add("authorize", p, h); }
  bool upgradeAccessToken(const AccessTokenUpgradeParameters& p, Handlers h) override {
    return add("upgradeAccessToken", p, h);
  }
  bool getUser(const UserParameters& p, Handlers h) override { return add("getUser", p, h); }
  bool getContacts(const ContactsParameters& p, Handlers h) override { return add("getContacts", p, h); }
  bool getContactsVersion(const ContactsParameters& p, Handlers h) override {
    return add("getContactsVersion", p, h);
  }
  bool lookupPhoneNumber(const LookupPhoneNumberParameters&, Handlers h) override {
    calls.push_back({"lookupPhoneNumber", {}, {}, false, h});
    return next();
  }

  // Answers the n-th recorded call.
  void answer(size_t n, const Reply& reply) { calls.at(n).handlers.onResult(reply); }

  std::vector<Call> calls;
  // Results of the coming slot calls, in order; true once used up.
  std::vector<bool> results;
  std::function<void(const std::string&)> throwOn;

 private:
  bool add(const char* name, const AccessTokenCache& p, Handlers h) {
    if (throwOn) throwOn(name);
    calls.push_back({name, p.access_token, p.refresh_token, p.useTokenStore, std::move(h)});
    return next();
  }
  bool next() {
    if (results.empty()) return true;
    bool r = results.front();
    results.erase(results.begin());
    return r;
  }
};

Reply reply(int32_t status, const std::string& text) {
  auto e = std::make_shared<data_entity>();
  e->status = status;
  e->text = text;
  return e;
}

template <template <class, class, class> class W, class P>
std::shared_ptr<ResponsePostHandler> wrap(ScriptedAdapter& api, bool (ServiceMethods::*slot)(const P&, Handlers),
                                          const P& record, Handlers handlers) {
  using Bound = std::function<bool(const P&, Handlers)>;
  Bound call = [&api, slot](const P& r, Handlers h) { return (api.*slot)(r, std::move(h)); };
  return std::make_shared<W<P, Bound, ServicesAPI_Private>>(&api, call, record, std::move(handlers));
}

class RequestWrappersTest : public ::testing::Test {
 protected:
  Handlers caller() {
    Handlers h;
    h.onResult = [this](const Reply& r) { results.push_back(r); };
    h.onTokens = [this](const std::string& a, const std::string& r) {
      tokens.push_back(a + "/" + r);
      // The tokens arrive before the call goes out again.
      callsAtTokens = api.calls.size();
    };
    return h;
  }
  void storeTokens(const std::string& access, const std::string& refresh) {
    api.getCache().update({{"access_token", access}, {"refresh_token", refresh}});
  }

  ScriptedAdapter api;
  std::vector<Reply> results;
  std::vector<std::string> tokens;
  size_t callsAtTokens = 0;
};

const char* const kTokens = R"({"access_token":"new-at","refresh_token":"new-rt"})";

TEST_F(RequestWrappersTest, RepliesThatNeedNoRenewalPassUnchanged) {
  for (auto [status, text] : {std::pair{200, R"({"retcode":0})"}, std::pair{200, "not json"},
                              std::pair{403, ""}, std::pair{500, ""}}) {
    api.calls.clear();
    results.clear();
    ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
    Reply first = reply(status, text);
    api.answer(0, first);
    EXPECT_EQ(api.calls.size(), 1u) << status;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], first);
  }
}

TEST_F(RequestWrappersTest, RefusedTokenIsRenewedOnceAndTheCallRepeated) {
  for (Reply refusal : {reply(401, ""), reply(200, R"({"retcode":3,"error":"invalid_token"})")}) {
    SCOPED_TRACE(refusal->status);
    api.calls.clear();
    results.clear();
    tokens.clear();
    storeTokens("old-at", "old-rt");
    ScopedCapture log;
    UserParameters record;
    record.access_token = "";
    ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, record, caller())->start());
    api.answer(0, refusal);

    // One authorize with the stored refresh token.
    ASSERT_EQ(api.calls.size(), 2u);
    EXPECT_EQ(api.calls[1].name, "authorize");
    EXPECT_EQ(api.calls[1].refreshToken, "old-rt");
    EXPECT_TRUE(api.calls[1].useTokenStore);
    api.answer(1, reply(200, kTokens));

    EXPECT_EQ(api.getCache().get("access_token"), "new-at");
    EXPECT_EQ(api.getCache().get("refresh_token"), "new-rt");
    EXPECT_EQ(tokens, std::vector<std::string>{"new-at/new-rt"});
    EXPECT_EQ(callsAtTokens, 2u);
    ASSERT_EQ(api.calls.size(), 3u);
    EXPECT_EQ(api.calls[2].name, "getUser");
    EXPECT_EQ(api.calls[2].accessToken, "new-at");
    EXPECT_TRUE(results.empty());

    // The repeat's reply reaches the caller unexamined, another 401 too.
    Reply again = reply(401, "");
    api.answer(2, again);
    EXPECT_EQ(api.calls.size(), 3u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], again);
    for (const char* line : {"[SDK][api][qrv] Start request",
                             "[SDK][api][qrv] Unauthorized: try to update the access_token",
                             "[SDK][api][qrv] Success: received new access_token",
                             "[SDK][api][qrv] Restart an original request"})
      EXPECT_TRUE(log->contains(line)) << line;
    bool proxyPath = false;
    for (auto& e : log->entries()) proxyPath |= e.file == "public_api/webservices/src/WebServiceProxy";
    EXPECT_TRUE(proxyPath);
  }
}

TEST_F(RequestWrappersTest, FailedRenewalGivesTheCallerItsOwnRefusal) {
  struct Case {
    const char* label;
    Reply tokenReply;
    const char* line;
  };
  const Case cases[] = {
      {"token route failing", reply(503, ""), "[SDK][api][qrv] Error: can't renew the access_token"},
      {"no token reply", tb::web::failureEntity(600), "[SDK][api][qrv] Error: can't renew the access_token"},
      {"no refresh token", reply(200, R"({"access_token":"a"})"), "[SDK][api][qrv] Error: invalid response format"},
      {"empty refresh token", reply(200, R"({"access_token":"a","refresh_token":""})"),
       "[SDK][api][qrv] Error: invalid response format"},
      {"access token as a number", reply(200, R"({"access_token":5,"refresh_token":"r"})"),
       "[SDK][api][qrv] Error: invalid response format"},
      {"not JSON", reply(200, "<html>"), "[SDK][api][qrv] Error: invalid response format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    api.calls.clear();
    results.clear();
    storeTokens("old-at", "old-rt");
    ScopedCapture log;
    ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
    Reply refusal = reply(401, "");
    api.answer(0, refusal);
    api.answer(1, c.tokenReply);
    EXPECT_TRUE(log->contains(c.line));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], refusal);
    EXPECT_EQ(api.calls.size(), 2u);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(api.getCache().get("access_token"), "old-at");
    EXPECT_EQ(api.getCache().get("refresh_token"), "old-rt");
  }
}

// A grant the token route refuses cannot heal: the caller gets a 400, the
// answer that ends a sign-in, whether the route said 400 or 401.
TEST_F(RequestWrappersTest, RefusedRenewalGivesTheCallerA400) {
  for (int32_t status : {400, 401}) {
    SCOPED_TRACE(status);
    api.calls.clear();
    results.clear();
    storeTokens("old-at", "old-rt");
    ScopedCapture log;
    ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
    api.answer(0, reply(401, ""));
    api.answer(1, reply(status, R"({"error":"invalid_grant"})"));
    EXPECT_TRUE(log->contains("[SDK][api][qrv] Error: the access_token renewal was refused (" +
                              std::to_string(status) + ")"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->status, 400);
    EXPECT_EQ(api.calls.size(), 2u);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(api.getCache().get("refresh_token"), "old-rt");
  }
}

TEST_F(RequestWrappersTest, WithoutRefreshTokenTheAccessTokenIsUpgraded) {
  ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
  api.answer(0, reply(401, ""));
  ASSERT_EQ(api.calls.size(), 2u);
  EXPECT_EQ(api.calls[1].name, "upgradeAccessToken");
  EXPECT_EQ(api.calls[1].accessToken, "");
  EXPECT_TRUE(api.calls[1].useTokenStore);
}

TEST_F(RequestWrappersTest, StepsThatStartNothingStillReportToTheCaller) {
  // The renewal starts no request: the caller gets its refusal.
  Reply refusal = reply(401, "");
  ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
  api.results = {false};
  api.answer(0, refusal);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], refusal);

  // The repeat starts none, or throws: the caller learns that no reply came.
  for (bool throws : {false, true}) {
    api.calls.clear();
    results.clear();
    storeTokens("old-at", "old-rt");
    ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller())->start());
    api.answer(0, refusal);
    if (throws)
      api.throwOn = [](const std::string& name) {
        if (name == "getUser") throw std::runtime_error("boom");
      };
    else
      api.results = {false};
    api.answer(1, reply(200, kTokens));
    api.throwOn = nullptr;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->status, 600);
    EXPECT_EQ(results[0]->result, string_entity::NoReply);
  }
}

// A call of an earlier sign-in renews its own pair: the pair stored since
// for the next sign-in is neither sent (which would revoke it) nor replaced.
TEST_F(RequestWrappersTest, RenewalOfACallsOwnTokensLeavesAPairStoredSince) {
  storeTokens("own-at", "own-rt");
  UserParameters record;
  record.access_token = "own-at";
  record.refresh_token = "own-rt";
  ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, record, caller())->start());
  storeTokens("next-at", "next-rt");
  api.answer(0, reply(401, ""));
  ASSERT_EQ(api.calls.size(), 2u);
  EXPECT_EQ(api.calls[1].refreshToken, "own-rt");
  api.answer(1, reply(200, kTokens));
  EXPECT_EQ(api.getCache().get("access_token"), "next-at");
  EXPECT_EQ(api.getCache().get("refresh_token"), "next-rt");
  // The caller still gets its renewed pair and its repeated call.
  EXPECT_EQ(tokens, std::vector<std::string>{"new-at/new-rt"});
  ASSERT_EQ(api.calls.size(), 3u);
  EXPECT_EQ(api.calls[2].accessToken, "new-at");
}

TEST_F(RequestWrappersTest, RenewalRepeatsTheCallThatWasMadeAndSkipsAnEmptyTokenHandler) {
  storeTokens("old-at", "old-rt");
  Handlers h = caller();
  h.onTokens = nullptr;
  ASSERT_TRUE(wrap<UpdateAccessToken>(api, &ServiceMethods::getContactsVersion, ContactsParameters{}, h)->start());
  api.answer(0, reply(401, ""));
  api.answer(1, reply(200, kTokens));
  ASSERT_EQ(api.calls.size(), 3u);
  EXPECT_EQ(api.calls[2].name, "getContactsVersion");
}

TEST_F(RequestWrappersTest, ClockCorrection) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto tooOld = [](int64_t t) {
    return reply(200, R"({"retcode":12,"error":"request_is_too_old","_t":)" + std::to_string(t) + "}");
  };
  for (int64_t offset : {1000, -1000}) {
    SCOPED_TRACE(offset);
    api.calls.clear();
    results.clear();
    ScopedCapture log;
    ASSERT_TRUE(wrap<UpdateTimeCorrection>(api, &ServiceMethods::lookupPhoneNumber, LookupPhoneNumberParameters{},
                                           caller())
                    ->start());
    api.answer(0, tooOld(now + offset));
    // The local clock may pass a second boundary between the two readings.
    const int64_t correction = api.getTimeCorrection().load();
    EXPECT_NEAR(static_cast<double>(correction), static_cast<double>(offset), 1.0);
    EXPECT_TRUE(log->contains("[SDK][api][qrv] Updated time correction to " + std::to_string(correction) + " sec"));
    EXPECT_FALSE(log->contains("[SDK][api][qrv] Start request"));
    ASSERT_EQ(api.calls.size(), 2u);
    EXPECT_EQ(api.calls[1].name, "lookupPhoneNumber");
    // A second refusal reaches the caller.
    Reply again = tooOld(now);
    api.answer(1, again);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], again);
  }

  // Replies that do not ask for a correction pass unchanged, and the
  // correction stays.
  api.getTimeCorrection().store(7);
  for (Reply r : {reply(200, R"({"retcode":12,"error":"request_too_old","_t":5})"),
                  reply(200, R"({"retcode":12,"error":"request_is_too_old"})"),
                  reply(200, R"({"retcode":12,"error":"request_is_too_old","_t":"5"})"), reply(401, "")}) {
    api.calls.clear();
    results.clear();
    wrap<UpdateTimeCorrection>(api, &ServiceMethods::lookupPhoneNumber, LookupPhoneNumberParameters{}, caller())
        ->start();
    api.answer(0, r);
    EXPECT_EQ(api.calls.size(), 1u) << r->text;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], r);
  }
  EXPECT_EQ(api.getTimeCorrection().load(), 7);
}

TEST_F(RequestWrappersTest, SignInRepliesFillTheTokenStore) {
  storeTokens("old-at", "old-rt");
  struct Case {
    const char* label;
    Reply r;
    const char* access;
    const char* refresh;
  };
  const Case cases[] = {
      {"an error object keeps the tokens", reply(400, R"({"error":"invalid_grant"})"), "old-at", "old-rt"},
      {"an empty reply keeps them", reply(200, ""), "old-at", "old-rt"},
      {"a token pair replaces them", reply(200, kTokens), "new-at", "new-rt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    api.calls.clear();
    results.clear();
    ASSERT_TRUE(wrap<UpdateCache>(api, &ServiceMethods::authorize, AuthorizationParameters{}, caller())->start());
    api.answer(0, c.r);
    EXPECT_EQ(api.getCache().get("access_token"), c.access);
    EXPECT_EQ(api.getCache().get("refresh_token"), c.refresh);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], c.r);
  }
}

TEST_F(RequestWrappersTest, WrapperLivesOnlyInItsPendingHandlerSets) {
  std::weak_ptr<ResponsePostHandler> weak;
  {
    auto w = wrap<UpdateAccessToken>(api, &ServiceMethods::getUser, UserParameters{}, caller());
    weak = w;
    ASSERT_TRUE(w->start());
  }
  EXPECT_FALSE(weak.expired());
  api.answer(0, reply(200, "{}"));
  api.calls.clear();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tb::web::QRV
