// The services proxy's states, refusals and module registration; requests
// stop at the adapter's start hook.
#include "webservices/ServicesProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Isolated.h"
#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "apigate/Api.h"
#include "apigate/SdkApp.h"
#include "webservices/HTTPRequest.h"
#include "webservices/Servicesv4Adapter.h"

namespace tb::web::QRV {
namespace {

using qrv_test::ScopedCapture;

// Request paths are appended directly to this base, so it must end with a slash. The leading 1
// selects the version-4 adapter.
const ServicesSettings kV4{1, "http://127.0.0.1:9/", "id", "secret"};

// Counts the messages equal to the whole line; a message that merely contains it adds nothing.
size_t count(ScopedCapture& log, const std::string& line) {
  size_t n = 0;
  for (auto& m : log->messages()) n += m == line;
  return n;
}

class ServicesProxyTest : public ::testing::Test {
 protected:
  Handlers handlers() {
    Handlers h;
    // The counter is a plain int without a lock, so tests call worker.sync() before they read it.
    h.onResult = [this](const std::shared_ptr<string_entity>&) { ++resultCalls; };
    return h;
  }

  qrv_test::Worker worker;
  ServicesProxy proxy{worker.loop()};
  int resultCalls = 0;
};

TEST_F(ServicesProxyTest, CallsBeforeInitAreRefused) {
  ScopedCapture log;
  EXPECT_FALSE(proxy.getUser(UserParameters{}, handlers()));
  EXPECT_EQ(count(log, "Services is not initialized, use 'init' method"), 1u);
  // The logger counts repeats of one line instead of writing them again.
  EXPECT_FALSE(proxy.getCountryCode(handlers()));
  EXPECT_FALSE(proxy.createPoll(PollParameters{}, handlers()));
  // The store can be asked before init and then yields an empty string.
  EXPECT_EQ(proxy.getCache().get("access_token"), "");
  worker.sync([] {});
  EXPECT_EQ(resultCalls, 0);
}

TEST_F(ServicesProxyTest, InitAndTerminate) {
  ScopedCapture log;
  // An unknown API kind makes init fail and leaves the proxy uninitialised, so the valid init
  // below still works.
  EXPECT_FALSE(proxy.init({2, "http://x/", "id", "secret"}));
  EXPECT_FALSE(proxy.initialized());
  EXPECT_TRUE(proxy.init(kV4));
  ServicesStrategyImpl* first = proxy.strategy();
  EXPECT_EQ(first->getVersion().major, 4);

  // A second init is refused even when it asks for another version. The strategy stays the same
  // object, so a pointer obtained earlier keeps its meaning.
  EXPECT_FALSE(proxy.init({0, "http://x/", "id", "secret"}));
  EXPECT_EQ(count(log, "Services is initialized already"), 1u);
  EXPECT_EQ(proxy.strategy(), first);

  // The application fills the strategy's store through getCache.
  proxy.getCache().update({{"access_token", "at"}});
  EXPECT_EQ(first->getCache().get("access_token"), "at");

  // Terminating twice is quiet: the second call finds nothing to end and
  // does not complain about it.
  proxy.terminate();
  proxy.terminate();
  EXPECT_FALSE(proxy.initialized());
  EXPECT_EQ(count(log, "Services is not initialized, use 'init' method"), 0u);
  // After terminate the proxy can be initialised again, and with a different version.
  EXPECT_TRUE(proxy.init({0, "http://x/", "id", "secret"}));
  EXPECT_EQ(proxy.strategy()->getVersion().major, 3);
}

TEST_F(ServicesProxyTest, SetProxyWorksInEveryState) {
  struct Restore {
    // The default proxy is static and would carry over into later tests. The member saves it on
    // construction, and the destructor puts it back even when the test ends early.
    std::string proxy = HTTPRequest::getDefaultProxyText();
    ~Restore() { HTTPRequest::setDefaultProxy(proxy); }
  } restore;
  // Each step brings the proxy into a state; the proxy set there, a new one
  // each time, is the one requests use from then on.
  struct Step {
    const char* state;
    std::function<void()> enter;
    const char* proxy;
  };
  // The rows depend on their order, because all of them work on the same proxy object:
  // "terminated" needs the init of the row before, and the next init succeeds only after that
  // terminate. Clearing is done with an empty string, which is also what is read back.
  const Step steps[] = {
      {"never initialised", [] {}, "127.0.0.1:3128"},
      {"initialised (API 4)", [&] { ASSERT_TRUE(proxy.init(kV4)); }, "127.0.0.2:3129"},
      {"terminated", [&] { proxy.terminate(); }, "127.0.0.3:3130"},
      {"initialised again (API 3)", [&] { ASSERT_TRUE(proxy.init({0, "http://x/", "id", "secret"})); },
       "127.0.0.4:3131"},
      {"proxy cleared", [] {}, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.state);
    step.enter();
    proxy.setProxy(step.proxy);
    EXPECT_EQ(HTTPRequest::getDefaultProxyText(), step.proxy);
  }
}

TEST_F(ServicesProxyTest, WhatACallThrowsStaysInTheProxy) {
  ASSERT_TRUE(proxy.init({0, "http://x/", "id", "secret"}));
  ScopedCapture log;
  ContactsParameters contacts;
  // Put into the record, not the store, so the check further down can tell that the call copied it
  // there although it failed.
  contacts.access_token = "at";
  // The exception from the unimplemented call must not reach the caller; it becomes a false return
  // and a log line with its text.
  EXPECT_FALSE(proxy.getContacts(contacts, handlers()));
  EXPECT_FALSE(proxy.getAvailableRates(RatesParameters{}, handlers()));
  EXPECT_TRUE(log->contains("[SDK][API] getContacts failed: not implemented"));
  EXPECT_TRUE(log->contains("[SDK][API] getAvailableRates failed: not implemented"));
  // The slot still wrote the record's token back.
  EXPECT_EQ(proxy.getCache().get("access_token"), "at");
  // Calls the version lacks are plain refusals.
  EXPECT_FALSE(proxy.uploadFile(FileResourceUploadParameters{}, handlers()));
  worker.sync([] {});
  EXPECT_EQ(resultCalls, 0);
}

TEST_F(ServicesProxyTest, WrappedAndDirectCallsReachTheAdapter) {
  ASSERT_TRUE(proxy.init(kV4));
  std::vector<std::string> urls;
  auto& adapter = dynamic_cast<Servicesv4Adapter&>(*proxy.strategy());
  // The hook notes the URL and then stops the request, so nothing is sent and each call returns
  // false. The recorded URLs are what tells these calls from ones refused earlier. They are read
  // without a sync, so the hook must have run before the call returns.
  adapter.wrapper().setStartHook([&](const HTTPRequest::Params& p) {
    urls.push_back(p.url);
    return false;
  });
  EXPECT_FALSE(proxy.getUser(UserParameters{}, handlers()));
  EXPECT_FALSE(proxy.sendCredentials("e@x.test", handlers()));
  EXPECT_FALSE(proxy.lookupPhoneNumber(LookupPhoneNumberParameters{"1", "", "", {}}, handlers()));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:9/api/v4/user",
                                            "http://127.0.0.1:9/api/v4/subscription/send_credentials",
                                            "http://127.0.0.1:9/api/v4/phone_numbers/1/lookup"}));
  worker.sync([] {});
  EXPECT_EQ(resultCalls, 0);
}

TEST(ServicesProxyModuleTest, RegistersWithTheSdkAndEndsWithIt) {
  // InitAPI, Release and the two instance() objects work on state shared across the process, so
  // the body runs isolated from the other tests.
  qrv_test::runIsolated([] {
    ASSERT_TRUE(InitAPI());
    auto proxy = ServicesProxy::instance();
    EXPECT_EQ(proxy, ServicesProxy::instance());
    EXPECT_STREQ(proxy->name(), "qrv_services");
    bool listed = false;
    // Held in a named variable so that the list walked below cannot refer into a temporary that is
    // already destroyed.
    const ModuleVersion record = SdkApp::instance()->getVersion();
    for (auto& [name, version] : record.libraries())
      listed |= name == "Lib WebServices" && version.major == 0 && version.minor == 0 && version.build == 1;
    EXPECT_TRUE(listed);
    ASSERT_TRUE(proxy->init(kV4));
    // The test never calls terminate(): Release alone has to end the proxy.
    ASSERT_TRUE(Release());
    EXPECT_FALSE(proxy->initialized());
  });
}

}  // namespace
}  // namespace tb::web::QRV
