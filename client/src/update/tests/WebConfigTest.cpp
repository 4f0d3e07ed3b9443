/*
 * Tests WebConfig at three levels: the URL it builds, the parsing of a reply body into its Data
 * record, and whole fetches. The first two need no loop or service, so they pass a null loop or
 * call the static parse directly. The fetch tests send requests on a worker thread, run the UI
 * loop until requestFinished arrives and then compare the record with what the service was
 * scripted to answer. Parsing writes into an existing record, so much of the checking is about
 * which earlier values survive a partial, broken or failed reply.
 */
#include "update/WebConfig.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "localservice/LocalServiceTest.h"
#include "qrv_test/UiLoop.h"

namespace {

using Update::WebConfig;

const char* const kParseError = "[WebConfig] Config JSON parse error: ";
const char* const kConvertError = "[WebConfig] Config converting error: ";

// Keeps only the lines that begin with the tag, so the separator line the error test logs for
// itself is left out of the comparison.
std::vector<std::string> webConfigLines(qrv_test::CaptureSink* sink) {
  std::vector<std::string> out;
  for (const auto& m : sink->messages())
    if (m.rfind("[WebConfig]", 0) == 0) out.push_back(m);
  return out;
}

TEST(WebConfigUrl, FollowsTheSystemAndTheArguments) {
  // The disable flag goes in front of the other parameters and is absent when false, not sent as
  // 0. An empty build version falls back to the environment's, so {5, 4, 3} gives 5.4.3, while
  // "7.0.1" replaces it.
  struct Case {
    const char* name;
    const char* platform;
    bool disableUpdate;
    const char* buildVersion;
    const char* url;
  } cases[] = {
      {"Linux", "linux", false, "",
       "http://cfg:1/config?system_version=Linux-6.1.12&build_version=5.4.3&system_platform=linux"
       "&query_action=check_update"},
      {"Linux", "linux", true, "",
       "http://cfg:1/config?disable_update=1&system_version=Linux-6.1.12&build_version=5.4.3"
       "&system_platform=linux&query_action=check_update"},
      {"Windows", "win", true, "",
       "http://cfg:1/config?disable_update=1&system_version=Windows-6.1.12&build_version=5.4.3"
       "&system_platform=win&query_action=check_update"},
      {"Windows", "win", false, "7.0.1",
       "http://cfg:1/config?system_version=Windows-6.1.12&build_version=7.0.1&system_platform=win"
       "&query_action=check_update"},
  };
  for (const Case& c : cases) {
    WebConfig::Environment env{"http://cfg:1", {6, 1, 12}, {5, 4, 3}, c.name, c.platform};
    auto config = WebConfig::create(nullptr, env);
    EXPECT_EQ(config->buildUrl("check_update", c.disableUpdate, c.buildVersion), c.url);
  }
}

// Parses into a fresh record, so what a test reads comes from the body or from the defaults. A
// wrong outcome is reported with the body, but the record is still returned and the caller's
// checks go on.
WebConfig::Data parsed(const std::string& body, bool expectOk = true) {
  WebConfig::Data data;
  EXPECT_EQ(WebConfig::parse(body, data), expectOk) << body;
  return data;
}

TEST(WebConfigParse, ReadsEveryKey) {
  // Besides plain values, the body carries the lenient cases: an unknown key is skipped, and a
  // null list element becomes an empty string.
  const WebConfig::Data d = parsed(R"({
    "action": "update", "request": "r", "unknown": [1, {"x": 2}],
    "voip": {"baseURLs": [null, "a", 7], "gateway": ["g"]},
    "changelog_dir": "cd", "sagacor_url": "su",
    "package": {"force": "true", "hash": "h", "installer": "i", "installer_url": "iu",
                "min_version": "1.0.0", "version": 3},
    "outlook": {"version": {"force": "f", "value": "v"}},
    "addons": [{"client_min_version": "1", "id": "other"},
               {"id": "video_effects", "images": "im", "installer": "in", "installer_url": "iu",
                "version": {"force": "true", "value": "1.2.3"}}],
    "alert": {"caption": "c", "text": "t",
              "buttons": [{"action": "a", "text": "b", "is_default": true}, {"action": "x", "is_default": null}]},
    "url": "u", "recording": {"base_url": "rb", "player_url": "rp"},
    "server": {"host": "h", "port": 443, "ssl_domain": "sd", "url": "su2"}})");
  EXPECT_EQ(d.action, "update");
  EXPECT_EQ(d.request, "r");
  EXPECT_EQ(d.voip.baseURLs, (std::vector<std::string>{"", "a", "7"}));
  EXPECT_EQ(d.voip.gateway, std::vector<std::string>{"g"});
  EXPECT_EQ(d.changelog_dir, "cd");
  EXPECT_EQ(d.sagacor_url, "su");
  EXPECT_EQ(d.package.force, "true");
  EXPECT_EQ(d.package.installer_url, "iu");
  // A whole number is accepted where a string is expected and turned into its digits, as with the
  // 7 in baseURLs.
  EXPECT_EQ(d.package.version, "3");
  EXPECT_EQ(d.outlook.force, "f");
  EXPECT_EQ(d.outlook.value, "v");
  ASSERT_EQ(d.addons.size(), 2u);
  EXPECT_EQ(d.addons[1].version_force, "true");
  EXPECT_EQ(d.addons[1].version_value, "1.2.3");
  EXPECT_EQ(d.alert.caption, "c");
  ASSERT_EQ(d.alert.buttons.size(), 2u);
  // The second button's is_default is null, which counts as not given and leaves the flag false.
  EXPECT_TRUE(d.alert.buttons[0].is_default);
  EXPECT_FALSE(d.alert.buttons[1].is_default);
  // The body has no "show" key; the presence of the alert section is what sets it.
  EXPECT_TRUE(d.alert.show);
  EXPECT_EQ(d.url, "u");
  EXPECT_EQ(d.recording.player_url, "rp");
  EXPECT_EQ(d.server.port, 443u);
  EXPECT_EQ(d.server.url, "su2");
}

TEST(WebConfigParse, ErrorsAndTheirLines) {
  // Strings take non-negative whole numbers but refuse -3, 1.5, true and objects. A port must be a
  // number that fits 32 bits unsigned, so 4294967296, one above the largest, fails. A section that
  // is not an object fails, while a list key holding something else is passed over without a line;
  // a bad element inside a list does fail, and the line names the list's key. Null passes wherever
  // it is tried here.
  struct Case {
    const char* body;
    bool ok;
    const char* line;  // null: no line
  } cases[] = {
      {"", false, "[WebConfig] Config JSON parse error: The document is empty. at position: 0"},
      {"{\"action\": }", false, "[WebConfig] Config JSON parse error: Invalid value. at position: 11"},
      {R"({"package": {"version": -3}})", false, "[WebConfig] Config converting error: \"version\" is not a string "},
      {R"({"package": {"version": 1.5}})", false, "[WebConfig] Config converting error: \"version\" is not a string "},
      {R"({"action": true})", false, "[WebConfig] Config converting error: \"action\" is not a string "},
      {R"({"action": {}})", false, "[WebConfig] Config converting error: \"action\" is not a string "},
      {R"({"server": {"port": "443"}})", false, "[WebConfig] Config converting error: \"port\" is wrong type"},
      {R"({"server": {"port": 4294967296}})", false, "[WebConfig] Config converting error: \"port\" is wrong type"},
      {R"({"alert": {"buttons": [{"is_default": 1}]}})", false,
       "[WebConfig] Config converting error: \"is_default\" is wrong type"},
      {R"({"voip": {"baseURLs": [true]}})", false, "[WebConfig] Config converting error: \"baseURLs\" is not a string "},
      {R"({"voip": {"gateway": [{}]}})", false, "[WebConfig] Config converting error: \"gateway\" is not a string "},
      {R"({"voip": {"baseURLs": "a", "gateway": 5}, "addons": {}, "alert": {"buttons": 1}})", true, nullptr},
      {R"({"package": "x"})", false, "[WebConfig] Config converting error: \"package\" is wrong type"},
      {R"({"outlook": {"version": 3}})", false, "[WebConfig] Config converting error: \"version\" is wrong type"},
      {R"({"server": []})", false, "[WebConfig] Config converting error: \"server\" is wrong type"},
      {R"({"addons": [1]})", false, "[WebConfig] Config converting error: \"addons\" is wrong type"},
      {R"({"alert": {"buttons": ["b"]}})", false, "[WebConfig] Config converting error: \"buttons\" is wrong type"},
      {R"(["action"])", false, "[WebConfig] Config converting error: \"root\" is wrong type"},
      {R"({"action": null, "package": null, "server": {"port": null}})", true, nullptr},
  };
  // Makes each separator line different. The two "version" rows, -3 and 1.5, expect the same text,
  // so with nothing logged between them the second could be folded into the first.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Created anew for each row, so the lines compared below belong to that row alone.
    qrv_test::ScopedCapture log;
    // The logger folds a line that repeats the one before it.
    LOG_WRN("[test] case %d", ++n);
    WebConfig::Data data;
    EXPECT_EQ(WebConfig::parse(c.body, data), c.ok);
    const auto lines = webConfigLines(log.sink);
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// Parsing does not roll back: keys read before the failing one stay changed, and the failing key
// and those after it keep their old values. A caller that gets false may therefore hold a mix of
// old and new.
TEST(WebConfigParse, AFailingKeyKeepsWhatCameBeforeAndLeavesTheRest) {
  WebConfig::Data data;
  data.package.version = "1.0.0";
  data.url = "old";
  data.server.port = 80;
  EXPECT_FALSE(WebConfig::parse(R"({"action": "alert", "package": {"version": -3}, "url": "new"})", data));
  EXPECT_EQ(data.action, "alert");
  EXPECT_EQ(data.package.version, "1.0.0");
  EXPECT_EQ(data.url, "old");
  // The same holds inside a section: host is read before port, so it is stored although the
  // section then fails on the port given as a string.
  EXPECT_FALSE(WebConfig::parse(R"({"server": {"host": "h", "port": "443"}})", data));
  EXPECT_EQ(data.server.host, "h");
  EXPECT_EQ(data.server.port, 80u);
}

// The id is compared with case, so "Video_effects" is passed over, and of the two exact matches
// the earlier wins. Without a match the result is an entry with an empty id, so callers can read
// its fields without a check.
TEST(WebConfigParse, VideoEffectsAddonIsTheFirstMatch) {
  auto config = WebConfig::create(nullptr, {});
  EXPECT_EQ(config->videoEffectsAddon().id, "");
  config->data = parsed(R"({"addons": [{"id": "Video_effects"}, {"id": "video_effects", "installer": "one"},
                                      {"id": "video_effects", "installer": "two"}]})");
  EXPECT_EQ(config->videoEffectsAddon().installer, "one");
}

// Whole fetches: this thread is the UI thread (a message window), the
// requests run on a worker, the local service answers.
class WebConfigFetch : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    // The system's name and platform are left at their defaults, which the query test expects to
    // come out as Linux and linux.
    WebConfig::Environment env{service.configUrl(), {6, 1, 12}, {5, 4, 3}};
    config = WebConfig::create(worker.loop(), env);
    config->requestStarted.connect([this] { ++started; });
    config->requestFinished.connect([this](bool ok) { finished.push_back(ok); });
  }
  void TearDown() override {
    // Drops the test's reference before the base class takes its part down, so the signal
    // handlers, which write into this fixture, go first.
    config.reset();
    LocalServiceTest::TearDown();
  }

  // Runs the UI thread's work until cond holds (generous limit).
  bool runUntil(const std::function<bool()>& cond) {
    return qrv_test::runLoopUntil(qrv_test::contextOf(window), cond, std::chrono::seconds(30));
  }

  // A request to the local service's configuration admin routes; the body.
  std::string admin(const std::string& method, const std::string& path, const std::string& body = "") {
    const auto reply = service.admin(Testing::LocalService::portOf(service.configUrl()), method, path, body);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.body;
  }
  // Sets the service's answer for the query_action named in the JSON. It has to come before the
  // request it is meant for, and the action must match that request's.
  void script(const std::string& json) { admin("POST", "/_admin/config/actions", json); }

  Application::MessageWindow window;
  qrv_test::Worker worker;
  std::shared_ptr<WebConfig> config;
  int started = 0;
  // One entry for each finished request, never cleared here, so tests wait for a total count and
  // read a given request's result by its index.
  std::vector<bool> finished;
};

// The two calls differ in the disable flag, so the single logged query also shows which of them
// was sent: the first.
TEST_F(WebConfigFetch, SendsTheExactQueryOnceAndReadsTheDefaultReply) {
  config->request("check_update", true, "");
  config->request("check_update", false, "");  // in flight: dropped
  EXPECT_TRUE(config->inFlight);
  ASSERT_TRUE(runUntil([&] { return !finished.empty(); }));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, std::vector<bool>{true});
  EXPECT_FALSE(config->inFlight);
  EXPECT_EQ(config->data.action, "update_available");
  EXPECT_EQ(config->data.server.port, 443u);
  EXPECT_EQ(config->videoEffectsAddon().version_value, "1.2.3");
  // Read before the second round is requested, so the list must hold exactly one query.
  EXPECT_EQ(admin("GET", "/_admin/config/queries"),
            R"({"queries": ["disable_update=1&system_version=Linux-6.1.12&build_version=5.4.3&)"
            R"(system_platform=linux&query_action=check_update"]})");

  // The lists are replaced by each reply, never appended to.
  config->request("check_update", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 2; }));
  // The default reply carries one entry in each of these lists; appending would make it two after
  // the second reply.
  EXPECT_EQ(config->data.alert.buttons.size(), 1u);
  EXPECT_EQ(config->data.addons.size(), 1u);
  EXPECT_EQ(config->data.voip.baseURLs.size(), 1u);
}

// The steps share one record and build on each other: "u2", stored by the second reply, is the
// value later steps must not disturb, so their order matters.
TEST_F(WebConfigFetch, EmptyBodyMalformedTextAndFailureStatus) {
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }));
  ASSERT_EQ(config->data.action, "update_available");

  // A reply without "action" keeps the earlier verdict.
  script(R"({"query_action": "join_meeting", "kind": "json", "body": {"url": "u2"}})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 2; }));
  EXPECT_EQ(config->data.action, "update_available");
  EXPECT_EQ(config->data.url, "u2");
  // So do the lists of the sections it did not carry (the add-on's entry).
  EXPECT_EQ(config->videoEffectsAddon().version_value, "1.2.3");
  EXPECT_EQ(config->data.voip.baseURLs.size(), 1u);

  qrv_test::ScopedCapture log;
  script(R"({"query_action": "join_meeting", "kind": "empty"})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 3; }));
  // The signal reports whether the HTTP exchange worked, not whether the body could be used: an
  // empty body finishes with true and shows up only as a logged parse error.
  EXPECT_TRUE(finished[2]);
  EXPECT_TRUE(log->contains(std::string(kParseError) + "The document is empty. at position: 0"));

  // The text lacks its closing brace, so the document is rejected as a whole and not even the
  // complete "url" member is taken over.
  script(R"({"query_action": "join_meeting", "kind": "text", "body": "{\"url\": \"u3\""})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 4; }));
  EXPECT_TRUE(finished[3]);
  EXPECT_EQ(config->data.url, "u2");

  // "url" stands before "action" in this body and is still not stored, so keys are read in the
  // parser's own order and not in the order of the text.
  script(R"({"query_action": "join_meeting", "kind": "json", "body": {"url": "u4", "action": 1.5}})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 5; }));
  EXPECT_TRUE(log->contains(std::string(kConvertError) + "\"action\" is not a string "));
  EXPECT_EQ(config->data.url, "u2");  // read after "action"

  // An HTTP failure leaves the record untouched, lists included.
  config->data.alert.buttons.push_back({"a", "b", true});
  script(R"({"query_action": "join_meeting", "kind": "status", "status": 503})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 6; }));
  EXPECT_FALSE(finished[5]);
  EXPECT_EQ(config->data.url, "u2");
  EXPECT_EQ(config->data.alert.buttons.size(), 1u);
  EXPECT_FALSE(config->inFlight);

  // A reply that carries the section replaces its list, even by an empty one.
  script(R"({"query_action": "join_meeting", "kind": "json", "body": {"alert": {"buttons": []}}})");
  config->request("join_meeting", false, "");
  ASSERT_TRUE(runUntil([&] { return finished.size() == 7; }));
  EXPECT_TRUE(config->data.alert.buttons.empty());
}

TEST_F(WebConfigFetch, ReleasingAFetchInFlightPostsNothing) {
  config->request("presence", false, "");
  // A weak reference shows whether the request in flight keeps the object alive; it must not, so
  // the reset alone has to destroy it.
  std::weak_ptr<WebConfig> weak = config;
  config.reset();
  EXPECT_TRUE(weak.expired());
  // A later fetch on the same worker ends after anything the first could
  // still have posted.
  WebConfig::Environment env{service.configUrl(), {6, 1, 12}, {5, 4, 3}};
  auto other = WebConfig::create(worker.loop(), env);
  bool done = false;
  other->requestFinished.connect([&](bool) { done = true; });
  other->request("presence", false, "");
  ASSERT_TRUE(runUntil([&] { return done; }));
  // The vector is filled only by the released object's signal, since the second fetch reports to
  // its own flag. An entry here would mean that the first fetch still reported after its release.
  EXPECT_TRUE(finished.empty());
}

TEST_F(WebConfigFetch, AnUnreachableServerFails) {
  // The fixture's own config points at the running service, so this test needs a second one, aimed
  // at a port where no server is expected.
  WebConfig::Environment env{"http://127.0.0.1:1", {6, 1, 12}, {5, 4, 3}};
  auto other = WebConfig::create(worker.loop(), env);
  std::vector<bool> results;
  other->requestFinished.connect([&](bool ok) { results.push_back(ok); });
  other->request("virtualphone", false, "");
  ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<bool>{false});
  // A failed connection also has to clear the flag, because a request made while it is set is
  // dropped.
  EXPECT_FALSE(other->inFlight);
}

}  // namespace
