// The three back-ends' requests as the collector receives them, byte for
// byte, and the base's handling of results and log lines.
#include <gtest/gtest.h>

#include <sstream>

#include "AnalyticsTestSupport.h"

namespace tb::Analytics {
namespace {

using Testing::waitForCollected;

// The attributes are given with category first but print with action first. The separator after
// the last pair stays, and an event without attributes prints nothing.
TEST(AnalyticsEventTest, PrintsEachAttributeInNameOrder) {
  std::ostringstream out;
  ev({{"category", "enter_meeting"}, {"action", "mic_toggle"}}).print(out);
  EXPECT_EQ(out.str(), "action:'mic_toggle', category:'enter_meeting', ");
  std::ostringstream none;
  Event().print(none);
  EXPECT_EQ(none.str(), "");
}

class GelfBodiesTest : public CollectorTest {};

// Each case replaces the context and sends one event. The expected bodies list the context's
// attributes first and the event's after them, each part in order of the original names.
TEST_F(GelfBodiesTest, EachEventIsOneFlatObjectAtGelf) {
  struct Case {
    const char* name;
    Attributes context;
    Attributes event;
    std::string body;
  };
  // In the first case the empty "value" is left out. In the third, "description" and "name" go out
  // renamed, while "rating" is not allowed here. In the session start case "remote_party" is
  // missing even though the whole context is let through, because the allowed list does not hold
  // it.
  const Case cases[] = {
      {"the microphone toggle",
       {{"session_id", "U"}, {"short_message", "M"}},
       {{"category", "enter_meeting"}, {"action", "mic_toggle"}, {"label", "mute"}, {"value", ""},
        {"client", "desktop"}, {"service", "qrv"}, {"subscription_id", "S"}},
       R"({"session_id": "U","short_message": "M","action": "mic_toggle","category": "enter_meeting","client": "desktop","label": "mute","service": "qrv","subscription_id": "S"})"},
      {"only empty values", {}, {{"category", ""}, {"action", ""}, {"label", ""}}, "{}"},
      {"renamed and dropped names", {}, {{"description", "d"}, {"rating", "5"}, {"name", "n"}},
       R"({"short_message": "d","action": "n"})"},
      {"the session start carries every allowed context attribute",
       {{"os_version", "6.1.7601"}, {"session_id", "U"}, {"gfx", "G"}, {"remote_party", "R"}},
       {{"action", "session_gen"}, {"category", "app_initiation"}},
       R"({"gfx": "G","os_version": "6.1.7601","session_id": "U","action": "session_gen","category": "app_initiation"})"},
      {"other events only the five",
       {{"client", "desktop"}, {"os_version", "6.1.7601"}, {"session_id", "U"}},
       {{"action", "app_open"}},
       R"({"client": "desktop","session_id": "U","action": "app_open"})"},
      {"quotes, backslashes and control characters escaped", {}, {{"label", "a\"b\\c\n\x01"}},
       R"({"label": "a\"b\\c\n\u0001"})"},
  };
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}));
  for (const auto& c : cases) {
    // Emptied for each case, so that the first request collected belongs to the case being
    // checked.
    Testing::clearCollected(*service);
    dispatcher->setContext(c.context);
    dispatcher->send(Dispatcher::Qrv, Event(c.event), counting());
    auto got = waitForCollected(*service, 1);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].method, "POST") << c.name;
    EXPECT_EQ(got[0].path, "/gelf") << c.name;
    EXPECT_EQ(got[0].header("content-type"), "application/json") << c.name;
    EXPECT_EQ(got[0].header("authorization"), "") << c.name;
    EXPECT_EQ(got[0].body, c.body) << c.name;
  }
  EXPECT_TRUE(log->contains(std::string("[analytics][qrv] serialized event: ") + cases[0].body));
}

// An event without attributes is still sent, and the log line then shows empty braces.
TEST_F(GelfBodiesTest, PostedEventIsLoggedAndItsHandlerGetsTheStatus) {
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}));
  std::atomic<int> status{-1};
  Handlers handlers;
  handlers.onResult = [&](const std::shared_ptr<tb::web::string_entity>& reply) { status = reply->status; };
  dispatcher->send(Dispatcher::Qrv, Event(), handlers);
  ASSERT_EQ(waitForCollected(*service, 1).size(), 1u);
  // The request is collected before its reply has reached the handler, so the status is polled for
  // up to 10 seconds.
  for (int i = 0; i < 1000 && status == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(log->contains("[analytics] post event: {}"));
}

class DravelBodiesTest : public CollectorTest {};

TEST_F(DravelBodiesTest, BearerOnlyWithAnAccessTokenAndBodiesOtherwiseEqual) {
  ASSERT_TRUE(open({{Dispatcher::Dravel, {"/dravel", "", ""}}}));
  const Event event({{"category", "c"}, {"action", "a"}, {"label", "l"}, {"value", "v"}, {"service", "qrv"},
                     {"subscription_id", "S"}, {"rating", "5"}});
  // Five members remain. The event's label, value, service and subscription_id are not allowed for
  // this back-end, and os_version is not among the context names it sends.
  const std::string events = R"("events":[{"message": "M","session_id": "U","action": "a","category": "c","rating": "5"}]})";
  Attributes context{{"session_id", "U"}, {"message", "M"}, {"os_version", "1.2.3"}};
  // The token is the only thing that changes between the two rounds; the empty one has to behave
  // as if there were none.
  for (const char* token : {"", "tok-1"}) {
    Testing::clearCollected(*service);
    context["access_token"] = token;
    dispatcher->setContext(context);
    // Together with the reading after the arrival this encloses the moment at which the request's
    // time stamp was taken.
    const auto before = static_cast<long long>(std::time(nullptr));
    dispatcher->send(Dispatcher::Dravel, event, {});
    auto got = waitForCollected(*service, 1);
    const auto after = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/dravel");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_EQ(got[0].header("authorization"), *token ? std::string("Bearer ") + token : std::string()) << token;
    const std::string& body = got[0].body;
    ASSERT_EQ(body.rfind("{\"_t\":", 0), 0u) << body;
    const size_t comma = body.find(',');
    // The opening {"_t": is six characters long, so the number runs from index 6 up to the first
    // comma.
    const long long t = std::stoll(body.substr(6, comma - 6));
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(body.substr(comma + 1), events);
  }
}

// The three posts share one target and fall into one pass, so they form a single group that goes
// out through postBatch().
TEST_F(DravelBodiesTest, ThreeQueuedEventsGoInOneRequest) {
  ASSERT_TRUE(open({{Dispatcher::Dravel, {"/dravel", "", ""}}}, std::chrono::milliseconds(200)));
  Handlers none;
  dispatcher->post(Dispatcher::Dravel, ev({{"action", "a1"}}), none);
  dispatcher->post(Dispatcher::Dravel, ev({{"action", "a2"}}), counting());
  dispatcher->post(Dispatcher::Dravel, ev({{"action", "a3"}, {"value", "dropped"}}), counting());
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  const std::string& body = got[0].body;
  // The search begins at the comma after the time stamp, whose value changes from run to run. The
  // "value" of the third event is not allowed and does not appear.
  EXPECT_NE(body.find(R"(,"events":[{"action": "a1"},{"action": "a2"},{"action": "a3"}]})"), std::string::npos)
      << body;
  EXPECT_TRUE(log->contains("[analytics] post batch event: 3"));
  EXPECT_TRUE(log->contains(R"([analytics][dravel] serialized batch event: [{"action": "a1"},{"action": "a2"},{"action": "a3"}])"));
  // One reply: the entry without a completion is skipped, the other two are called once each.
  for (int i = 0; i < 1000 && completions < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(completions, 2);
  // Read again after the completions, to show that no second request came with them.
  EXPECT_EQ(Testing::collected(*service).size(), 1u);
}

class GaBodiesTest : public CollectorTest {};

TEST_F(GaBodiesTest, OneHitIsAFormAtCollectInNameOrder) {
  ASSERT_TRUE(open({{Dispatcher::Ga, {"/ga", "T", ""}}}));
  dispatcher->setContext({{"session_id", "U"}});
  // Short keys such as "ec" are allowed as they stand. "type" is renamed to "t" and then
  // overwritten by the default "event", and "label" is dropped.
  dispatcher->send(Dispatcher::Ga, ev({{"ec", "C"}, {"ea", "A"}, {"el", "V"}, {"type", "pageview"},
                                          {"label", "L"}, {"account", "X"}}),
                   {});
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/ga/collect");
  EXPECT_EQ(got[0].header("content-type"), "application/x-www-form-urlencoded");
  // The fields are sorted by key: cid comes from the context, ea, ec and el from the event, and t,
  // tid and v from the defaults.
  EXPECT_EQ(got[0].body, "cid=U&ea=A&ec=C&el=V&t=event&tid=T&v=1");
  EXPECT_TRUE(log->contains("[analytics][ga] serialized event"));
}

TEST_F(GaBodiesTest, ABatchIsOneLinePerHitAndNamesWhatItLeavesOut) {
  ASSERT_TRUE(open({{Dispatcher::Ga, {"/ga", "T", ""}}}, std::chrono::milliseconds(200)));
  dispatcher->setContext({{"session_id", "U 1"}});
  dispatcher->post(Dispatcher::Ga, ev({{"category", "C"}, {"name", "A&B"}, {"label", "L"}}), {});
  // The empty value is there to show that this back-end keeps it, as el= in the second line.
  dispatcher->post(Dispatcher::Ga, ev({{"category", "D"}, {"value", ""}}), {});
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/ga/batch");
  EXPECT_EQ(got[0].header("content-type"), "application/x-www-form-urlencoded");
  // The encoder itself is asked how it writes a space, so the expected text does not depend on the
  // form it uses.
  std::string encodedSpace;
  Protocols::HTTP::QueryString::appendEncoded(encodedSpace, " ");
  // Within a line the event comes first, then the defaults, then the context, each in order of the
  // original names: "category" sorts before "name", so ec stands before ea. The '&' inside the
  // value becomes %26 and cannot be taken for a separator.
  EXPECT_EQ(got[0].body, "ec=C&ea=A%26B&t=event&tid=T&v=1&cid=U" + encodedSpace + "1&\n"
                         "ec=D&el=&t=event&tid=T&v=1&cid=U" + encodedSpace + "1&\n");
  // Logged once because only the first event has a "label"; the message gives the original name.
  EXPECT_EQ(logged("[analytics][ga] ignored event attribute 'label'"), 1u);
}

TEST_F(GaBodiesTest, InitWithoutAnAccountFails) {
  // The URL is filled in, so the missing account is what makes init fail.
  EXPECT_FALSE(open({{Dispatcher::Ga, {"/ga", "", ""}}}));
  EXPECT_EQ(logged("[analytics][ga] incorrect configuration parameters were provided"), 1u);
}

// The account is filled in, which leaves the empty URL as the reason for the refusal.
TEST(AnalyticsProvidersTest, EmptyUrlFailsOnEveryBackEnd) {
  for (int kind : {Dispatcher::Qrv, Dispatcher::Dravel, Dispatcher::Ga}) {
    Dispatcher dispatcher;
    // A provider can be created without init() on the dispatcher; it then gets the null loop the
    // state starts with, which is enough here because no request is made.
    auto provider = dispatcher.createProvider(kind);
    ASSERT_TRUE(provider) << kind;
    EXPECT_FALSE(provider->init({"", "account", ""})) << kind;
  }
  Dispatcher dispatcher;
  EXPECT_FALSE(dispatcher.createProvider(3));
  EXPECT_FALSE(dispatcher.createProvider(-1));
}

// Only the name tables are compared, so neither the dispatcher nor the providers are initialized.
TEST(AnalyticsProvidersTest, KeyNamesPerBackEnd) {
  Dispatcher dispatcher;
  auto qrv = dispatcher.createProvider(Dispatcher::Qrv);
  auto dravel = dispatcher.createProvider(Dispatcher::Dravel);
  auto ga = dispatcher.createProvider(Dispatcher::Ga);
  struct Case {
    int kind;
    const char* qrv;
    const char* dravel;
    const char* ga;
  };
  // An empty string means that the back-end has no name for the attribute: AccessToken is known to
  // one of them only, and ShortMessage has a different name in each of the two that know it. The
  // number 24 in the last row falls to the default branch in all three.
  const Case cases[] = {{Category, "category", "category", "ec"}, {Label, "label", "", ""},
                        {Value, "value", "", "el"},              {Service, "service", "", "an"},
                        {SessionId, "session_id", "session_id", "cid"}, {Processor, "cpu", "", ""},
                        {ShortMessage, "short_message", "message", ""}, {AccessToken, "", "access_token", ""},
                        {DeviceId, "device_id", "device_id", ""},       {24, "", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(qrv->keyName(c.kind), c.qrv) << c.kind;
    EXPECT_EQ(dravel->keyName(c.kind), c.dravel) << c.kind;
    EXPECT_EQ(ga->keyName(c.kind), c.ga) << c.kind;
  }
}

}  // namespace
}  // namespace tb::Analytics
