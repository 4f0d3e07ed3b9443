// Problem reports against the local tracker: what is uploaded in which order
// and form, the issue as sent, the window's modes for each kind of reply, and
// the refusals (a second send, a close while sending, a file the user did not
// choose, a tracker reached in the clear).
#include <gtest/gtest.h>
#include <glib.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/Gunzip.h"
#include "qrv_test/LogCapture.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "async/TaskList.h"
#include "localservice/LocalService.h"
#include "om/reportissue/ReportIssue.h"
#include "preferences/Preferences.h"
#include "reportissue/ReportData.h"
#include "reportissue/ReportIssueController.h"
#include "screen/ScreenController.h"
#include "ui/engine/FileTokens.h"
#include "qrv_test/UiLoop.h"

namespace {

namespace fs = std::filesystem;
using Tools::ReportIssueController;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}


struct Received {
  struct Upload {
    std::string token, path;
  };
  std::vector<Upload> uploads;
  std::vector<std::string> issues;  // bodies
  int refused = 0;
};

class ReportIssueServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new Testing::LocalService();
    service->start();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(service->stop(), 0);
    delete service;
  }

  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qrv-report-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(admin("POST", "/_admin/tracker/reset", "{}").ok());
    Application::App& app = Application::App::instance();
    Application::App::createControllers(app);
    if (auto* prefs = Application::App::getPreferences()) {
      prefs->general.email.clear();
      prefs->hostprofile.email = "host@example.test";
      prefs->personal_number.guid = "install-7";
    }
    saved = Application::serviceSettings();
    Application::serviceSettings().reportTrackerUrl = service->reportTrackerUrl();
    report = Application::App::getReportIssueController();
    ASSERT_TRUE(report);
    report->setSources({[this] { return folder / "addons"; }, [this] { return logFile; },
                        [this] { return dumpFile; }});
  }

  void TearDown() override {
    report.reset();
    async::task_list::global().drain();
    Application::App::instance().destroyControllers();
    Application::serviceSettings() = saved;
    fs::remove_all(folder);
  }

  Testing::LocalService::Reply admin(const std::string& method, const std::string& path,
                                     const std::string& body = {}) {
    return service->admin(Testing::LocalService::portOf(service->reportTrackerUrl()), method, path, body);
  }
  void modes(const std::string& body) { ASSERT_TRUE(admin("POST", "/_admin/tracker/modes", body).ok()); }

  Received received() {
    Received r;
    const auto reply = admin("GET", "/_admin/tracker");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject()) return r;
    for (const auto& u : doc["uploads"].GetArray()) r.uploads.push_back({u["token"].GetString(), u["path"].GetString()});
    for (const auto& i : doc["issues"].GetArray()) r.issues.push_back(i["body"].GetString());
    r.refused = doc["refused"].GetInt();
    return r;
  }

  bool runUntil(const std::function<bool()>& cond) {
    return qrv_test::runLoopUntil(qrv_test::contextOf(window), cond, std::chrono::seconds(60),
                                  [] { async::task_list::global().step(); });
  }

  // Opens the window and sends; answers once the report has ended.
  bool send(bool logs, const std::string& image = {}) {
    report->open();
    report->sendReport(logs, "me@example.test", "It froze.", image);
    return runUntil([this] { return !report->state().busy; });
  }

  std::string expectedIssue(const std::vector<Tools::ReportIssue::Upload>& uploads) {
    Tools::ReportIssue::IssueData issue;
    const Utils::Version v = Application::App::instance().getVersion();
    issue.subject = Tools::ReportIssue::issueSubject(
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build),
        Tools::ReportIssue::kernelVersion());
    issue.description = "Contact: me@example.test\r\nInstallation_id: install-7\r\nIt froze.";
    issue.uploads = uploads;
    return Tools::ReportIssue::issueJson(issue);
  }

  // No ".gz" is left next to the files it was made from.
  std::vector<fs::path> leftovers() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.path().extension() == ".gz") out.push_back(e.path());
    return out;
  }

  static inline Testing::LocalService* service = nullptr;
  Application::MessageWindow window;
  fs::path folder;
  fs::path logFile;
  fs::path dumpFile;
  std::shared_ptr<ReportIssueController> report;
  Application::ServiceSettings saved;
};

TEST_F(ReportIssueServiceTest, LogsImageAndDumpGoInOrderThenTheIssue) {
  const std::string addonLog = "addon started\n";
  const std::string clientLog(200000, 'L');
  const std::string png = "\x89PNG\r\n\x1a\nimage";
  const std::string dump = "MDMP crash";
  writeFile(folder / "addons" / "video_effects" / "ipc_server.log", addonLog);
  logFile = folder / "logs" / "client.LOG";  // capitals are compressed too
  writeFile(logFile, clientLog);
  writeFile(folder / "shot.png", png);
  dumpFile = folder / "crash" / "1-2.dmp";
  writeFile(dumpFile, dump);
  const std::string token = uie::files::tokenFor((folder / "shot.png").string());

  report->open();
  EXPECT_EQ(report->state().contact, "host@example.test");
  EXPECT_EQ(report->state().installationId, "install-7");
  ASSERT_TRUE(send(true, token));
  EXPECT_EQ(report->state().mode, ReportIssueController::kResult);
  EXPECT_EQ(report->state().reportId, "1");

  const Received r = received();
  ASSERT_EQ(r.uploads.size(), 4u);
  EXPECT_EQ(qrv_test::gunzip(readFile(r.uploads[0].path)), addonLog);
  EXPECT_EQ(qrv_test::gunzip(readFile(r.uploads[1].path)), clientLog);
  EXPECT_EQ(readFile(r.uploads[2].path), png);
  EXPECT_EQ(qrv_test::gunzip(readFile(r.uploads[3].path)), dump);
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0], expectedIssue({{r.uploads[0].token, "ipc_server.log.gz", "application/gzip"},
                                        {r.uploads[1].token, "client.LOG.gz", "application/gzip"},
                                        {r.uploads[2].token, "shot.png", "image/png"},
                                        {r.uploads[3].token, "1-2.dmp.gz", "application/gzip"}}));
  EXPECT_EQ(leftovers(), std::vector<fs::path>{});
  EXPECT_EQ(r.refused, 0);
}

TEST_F(ReportIssueServiceTest, WithoutLogsOnlyTheDumpGoes) {
  logFile = folder / "client.log";
  writeFile(logFile, "log");
  ASSERT_TRUE(send(false));
  Received r = received();
  EXPECT_TRUE(r.uploads.empty());
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0], expectedIssue({}));

  report->close();
  dumpFile = folder / "1-2.dmp";
  writeFile(dumpFile, "dump");
  ASSERT_TRUE(send(false));
  r = received();
  ASSERT_EQ(r.uploads.size(), 1u);
  EXPECT_EQ(qrv_test::gunzip(readFile(r.uploads[0].path)), "dump");
  EXPECT_EQ(leftovers(), std::vector<fs::path>{});
}

TEST_F(ReportIssueServiceTest, RepliesDecideTheMode) {
  struct Case {
    const char* modes;
    int mode;
    const char* reportId;
    size_t issues;  // issues the tracker received in all
  };
  const std::vector<Case> cases = {
      {R"({"uploads": "error"})", ReportIssueController::kError, "", 0},
      {R"({"uploads": "no_token", "issues": "numeric_id"})", ReportIssueController::kResult, "1", 1},
      {R"({"uploads": "not_json", "issues": "no_id"})", ReportIssueController::kResult, "", 2},
      {R"({"uploads": "ok", "issues": "not_json"})", ReportIssueController::kResult, "", 3},
      {R"({"issues": "error"})", ReportIssueController::kError, "", 4},
  };
  logFile = folder / "client.log";
  writeFile(logFile, "log line\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modes);
    modes(c.modes);
    report->close();
    ASSERT_TRUE(send(true));
    EXPECT_EQ(report->state().mode, c.mode);
    if (c.mode == ReportIssueController::kResult) {
      EXPECT_EQ(report->state().reportId, c.reportId);
    }
    const Received r = received();
    EXPECT_EQ(r.issues.size(), c.issues);
    // A reply without a token leaves the upload out of the issue.
    if (std::string(c.modes).find("no_token") != std::string::npos) {
      EXPECT_NE(r.issues.back().find(R"("uploads":[])"), std::string::npos);
    }
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(logFile));
  }
}

TEST_F(ReportIssueServiceTest, RefusalsWhileSendingAndOfUnsafeInput) {
  logFile = folder / "client.log";
  writeFile(logFile, std::string(100000, 'x'));
  report->open();
  report->sendReport(true, "me@example.test", "It froze.", "");
  ASSERT_TRUE(report->state().busy);
  report->sendReport(true, "other@example.test", "Second.", "");
  EXPECT_EQ(report->state().description, "It froze.");
  report->close();
  EXPECT_TRUE(report->state().shown);
  ASSERT_TRUE(runUntil([this] { return !report->state().busy; }));
  EXPECT_EQ(received().issues.size(), 1u);
  report->close();
  EXPECT_FALSE(report->state().shown);

  // A window the user closed from its title bar opens again, even when it
  // went while a report was being sent.
  report->open();
  report->sendReport(true, "me@example.test", "Third.", "");
  report->notifyWindowClosed();
  EXPECT_FALSE(report->state().shown);
  ASSERT_TRUE(runUntil([this] { return !report->state().busy; }));
  report->open();
  EXPECT_TRUE(report->state().shown);
  EXPECT_EQ(report->state().mode, ReportIssueController::kReport);
  report->close();

  // A path the page wrote is not a file the user chose.
  writeFile(folder / "secret.png", "secret");
  {
    qrv_test::ScopedCapture log;
    ASSERT_TRUE(send(false, (folder / "secret.png").string()));
    bool warned = false;
    for (const auto& e : log->entries())
      warned |= e.message.find("not a file the user chose") != std::string::npos;
    EXPECT_TRUE(warned);
  }
  EXPECT_EQ(report->state().mode, ReportIssueController::kResult);
  EXPECT_EQ(received().uploads.size(), 2u);  // only the earlier reports' logs

  // The password and the logs do not travel in the clear to another host.
  report->close();
  Application::serviceSettings().reportTrackerUrl = "http://tracker.example.test";
  report->open();
  report->sendReport(true, "me@example.test", "It froze.", "");
  EXPECT_FALSE(report->state().busy);
  EXPECT_EQ(report->state().mode, ReportIssueController::kError);
  EXPECT_EQ(received().issues.size(), 3u);
}

TEST_F(ReportIssueServiceTest, ScriptObjectReadsTheFormAndTheState) {
  struct Case {
    uie::Value sendLogs;
    bool logsSent;
  };
  logFile = folder / "client.log";
  writeFile(logFile, "log\n");
  const std::vector<Case> cases = {
      {uie::Value(true), true}, {uie::Value(1), true},  {uie::Value(0), false},
      {uie::Value(), false},    {uie::Value("1"), false},
  };
  auto* object = new OM::ReportIssue(report);
  object->asset_add_ref();
  size_t uploads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sendLogs.toUtf8());
    object->close();
    report->open();
    uie::Value form = uie::Value::map();
    form.set("contact", uie::Value("me@example.test"));
    form.set("description", uie::Value("It froze."));
    form.set("imagefile", uie::Value(""));
    if (!c.sendLogs.isUndefined()) form.set("send_logs", c.sendLogs);
    object->sendReport(form);
    EXPECT_EQ(object->getState().getOr("busy").boolValue(), true);
    ASSERT_TRUE(runUntil([this] { return !report->state().busy; }));
    uploads += c.logsSent ? 1 : 0;
    EXPECT_EQ(received().uploads.size(), uploads);
    const uie::Value state = object->getState();
    EXPECT_EQ(state.getOr("mode").toUtf8(), "result");
    EXPECT_EQ(state.getOr("shown").boolValue(), true);
    EXPECT_EQ(state.getOr("contact").toUtf8(), "host@example.test");
    EXPECT_EQ(state.getOr("description").toUtf8(), "It froze.");
    EXPECT_FALSE(state.getOr("reportId").toUtf8().empty());
  }
  object->asset_release();
  EXPECT_STREQ(OM::reportModeText(7), "report");
}

}  // namespace
