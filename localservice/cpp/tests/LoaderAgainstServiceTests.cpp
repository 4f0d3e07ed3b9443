// The project's own HTTP stack against the local service: a token pair by the
// password grant, then the subscription with the access token as bearer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "common/JSONTree.h"
#include "common/QueryString.h"
#include "localservice/LocalServiceTest.h"
#include "ncrypt/BearerHTTP.h"

namespace loader_against_service_tests {

using Testing::LocalService;
using Testing::LocalServiceTest;
using qrv_test::TestLoader;

// Runs its loaders against the service that the base fixture starts before a test body and stops
// in TearDown(), so the service has ended by the time these members are destroyed.
class LoaderAgainstServiceTest : public LocalServiceTest {
 protected:
  // The returned pointer is borrowed: holders adopts the new loader and keeps it until the fixture
  // goes, so a test can read its body, state and failure text after the load and must not free it.
  TestLoader* newLoader(ASIO::HTTPLoader::Plugin* plugin = nullptr) {
    auto* l = new TestLoader(loop, plugin);
    holders.push_back(RefObj::Ptr::adopt(l));
    return l;
  }

  ASIO::EventLoop loop;
  // Declared after loop on purpose: members are destroyed in reverse order, so this vector lets go
  // of the loaders while the loop they were built on still exists.
  std::vector<RefObj::Ptr> holders;
};

TEST_F(LoaderAgainstServiceTest, PasswordGrantThenSubscriptionWithTheBearerToken) {
  Protocols::HTTP::QueryString form("", '\0');
  form.addParam("client_id", service.clientId().c_str());
  form.addParam("client_secret", service.clientSecret().c_str());
  form.addParam("grant_type", "password");
  form.addParam("username", LocalService::kDemoEmail);
  form.addParam("password", LocalService::kDemoPassword);

  TestLoader* token = newLoader();
  token->setPostData(form.text());
  qrv_test::load(loop, token, service.webApiUrl() + "api/v4/token");
  ASSERT_EQ(token->getState(), 102u) << token->failText;
  JSON::Object tokens;
  // Asserted, not just expected, because the second half of the test needs the access token taken
  // from this reply.
  ASSERT_TRUE(tokens.parse(Utils::StrRef(token->body())));
  const std::string access = tokens.getString("access_token");
  ASSERT_FALSE(access.empty()) << token->body();
  EXPECT_FALSE(tokens.getString("refresh_token").empty());
  EXPECT_EQ(tokens.getString("token_type"), "bearer");

  TestLoader* sub = newLoader(new Auth::BearerHTTP(access));
  qrv_test::load(loop, sub, service.webApiUrl() + "api/v4/subscription");
  ASSERT_EQ(sub->getState(), 102u) << sub->failText;
  JSON::Object reply;
  ASSERT_TRUE(reply.parse(Utils::StrRef(sub->body())));
  EXPECT_EQ(reply.getObject("subscription").getString("email"), LocalService::kDemoEmail)
      << sub->body();

  // Without the token the service refuses, and the loader reports it.
  TestLoader* anonymous = newLoader();
  // This loader was made with no plugin, so nothing adds the bearer token, although the loader
  // that did so is still held by the fixture.
  qrv_test::load(loop, anonymous, service.webApiUrl() + "api/v4/subscription");
  EXPECT_EQ(anonymous->getState(), 101u);
  EXPECT_EQ(anonymous->failCode, 401);
}

}  // namespace loader_against_service_tests
