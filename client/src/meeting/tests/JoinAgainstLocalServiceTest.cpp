// A join against the local service: the remote configuration, the
// subscription look-ups and the equipment over the wire, up to the start of
// the SDK meeting session (a fake one, which records its parameters).
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "UiLoop.h"
#include "RequestTestSupport.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "async/Async.h"
#include "localservice/LocalService.h"
#include "meeting/Session.h"
#include "meeting/TaskEnterConference.h"
#include "meetingclient/MeetingClient.h"
#include "update/UpdateManager.h"
#include "webapi/Service.h"
#include "webservices/ResultBuilder.h"
#include "webservices/ServicesProxy.h"

namespace {

namespace fs = std::filesystem;

// The meeting the test joins: the demo account's, given a ten-digit id.
constexpr const char* kMeetingUrl = "5550100123";

// The meeting server's address the demo meeting's equipment gives.
constexpr const char* kGateway = "wss://gateway.quorvane.test/";

// The fixtures of the local service with the demo meeting renamed and its
// equipment (the default entry) at kGateway.
fs::path fixturesWithTenDigitMeeting(const fs::path& folder) {
  // The edits below are made in a copy, so the shared fixtures stay as they are; overwriting lets
  // a folder left from an earlier run be reused.
  const fs::path source = fs::path(QRV_LOCALSERVICE_FIXTURES);
  fs::create_directories(folder);
  fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ifstream in(folder / "accounts.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Changes the first occurrence only; a text that is not found leaves the contents as they were.
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("meet.quorvane.test/dana.demo", kMeetingUrl);
  // The pattern ends just after the opening quote of the address, so it must match the file's
  // spacing exactly. It is 38 characters long: found at 100, the value starts at 138, and a
  // closing quote at 150 means 12 characters are replaced.
  const std::string equipment = R"("default": {"id": "eq-1", "sbc_url": ")";
  const auto at = text.find(equipment);
  if (at != std::string::npos) {
    const auto end = text.find('"', at + equipment.size());
    text.replace(at + equipment.size(), end - at - equipment.size(), kGateway);
  }
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before the folder is handed on.
  std::ofstream(folder / "accounts.json", std::ios::trunc) << text;
  return folder;
}

// The web API facade, recording each subscription and equipment answer.
class RecordingService : public WebAPI::Service {
 public:
  // The key tells a look-up by dial-in number from one by meeting id. The answer is noted before
  // it is passed on, so the list is up to date when the caller's callback runs.
  void getSubscription(const tb::web::SubscriptionParameters& p, WebAPI::Callback<web::Subscription> cb) override {
    const std::string key = p.dialInNumber.empty() ? "meeting " + p.meetingId : "number " + p.dialInNumber;
    WebAPI::Service::getSubscription(p, [this, key, cb](WebAPI::ValueStatus<web::Subscription> v) {
      answers.push_back(key + " " + std::to_string(v.status));
      cb(v);
    });
  }
  void getEquipment(const tb::web::EquipmentParameters& p, WebAPI::Callback<web::Equipment> cb) override {
    WebAPI::Service::getEquipment(p, [this, id = p.phoneNumberId, cb](WebAPI::ValueStatus<web::Equipment> v) {
      answers.push_back("equipment " + id + " " + std::to_string(v.status));
      // An answer without a value leaves the last address in place.
      if (v.value) sbcUrl = v.value->sbc_url;
      cb(v);
    });
  }
  std::vector<std::string> answers;
  std::string sbcUrl;
};

// Stands where the join would reach the meeting server: it keeps the parameters and counts the
// starts, and the test reads both.
class RecordingSession : public tb::meeting::MeetingSession {
 public:
  tb::types::CallId startCall(const tb::MeetingSessionParameters& p) override {
    parameters = p;
    ++starts;
    return {1};
  }
  tb::MeetingSessionParameters parameters;
  int starts = 0;
};

// Puts the real web API proxy and controllers in front of a running local service; only the
// meeting session is fake. The App and TBService instances are shared by the process, so what
// SetUp installs there TearDown takes out again.
class JoinAgainstLocalService : public ::testing::Test {
 protected:
  // Static because it runs while the `service` member is being initialised; the fixtures are
  // therefore on disk before the service starts.
  static Testing::LocalServiceOptions options() {
    Testing::LocalServiceOptions o;
    o.extraArgs = {"--fixtures", fixturesWithTenDigitMeeting(dataHome() / "fixtures").string()};
    return o;
  }
  // The process id keeps test processes running at the same time out of each other's folder.
  static fs::path dataHome() {
    return fs::temp_directory_path() / ("qrv-join-service-" + std::to_string(::getpid()));
  }

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dataHome() / "data").c_str(), 1);
    // Comes before the proxy and the environment, which take their addresses and client
    // credentials from the service.
    ASSERT_NO_THROW(service.start());
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    Application::App& app = Application::App::instance();
    // The controllers have to exist before the update manager is fetched below and pointed at the
    // service's configuration address.
    Application::App::createControllers(app);
    Update::WebConfig::Environment environment;
    environment.configServerUrl = service.configUrl();
    environment.osVersion = {6, 1, 12};
    environment.programVersion = {5, 4, 3};
    Application::App::getUpdateManager()->setWebConfigEnvironment(environment);
    previous = Application::App::getWebService();
    app.setWebService(web);
    // The App outlives a single test, so an address left in it must not carry over into this join.
    app.sbc.clear();
    Meeting::setMeetingSessionSource([this] { return session; });
  }

  void TearDown() override {
    // The source captures this fixture, so it goes first. The task list is drained while the
    // controllers still exist, and the proxy is withdrawn from TBService before it is terminated.
    Meeting::setMeetingSessionSource(nullptr);
    Application::App& app = Application::App::instance();
    app.setWebService(previous);
    async::task_list::global().drain();
    app.destroyControllers();
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(dataHome(), ignored);
  }

  // Runs the UI thread's loop and task list until cond holds.
  bool runUntil(const std::function<bool()>& cond) { return qrv_test::runUiUntil(window, cond); }

  // The configuration queries the service has seen.
  std::string configQueries() {
    return service.admin(Testing::LocalService::portOf(service.configUrl()), "GET", "/_admin/config/queries").body;
  }

  Testing::LocalService service{options()};
  Application::MessageWindow window;
  // Declared before the proxy, which is built on this worker's loop; members are destroyed in
  // reverse order, so the fixture lets go of the proxy first.
  qrv_test::Worker worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::shared_ptr<RecordingService> web = std::make_shared<RecordingService>();
  std::shared_ptr<WebAPI::Service> previous;
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
};

TEST_F(JoinAgainstLocalService, ATenDigitMeetingIdWithBracketsAndAHyphen) {
  Utils::JoinForm form;
  form.name = "Guest";
  form.email = "guest@example.test";
  // Brackets, space and hyphen have to go before the look-ups: "(555) 010-0123" must be asked for
  // as 5550100123.
  form.meetingId = "(555) 010-0123";
  auto task = Meeting::makeStartTask(Meeting::SessionRequest(std::in_place_index<1>, form));
  async::task_list::add(task);
  // Also ends when the task finishes without a session, so a failed join is reported by the checks
  // below instead of being waited for.
  ASSERT_TRUE(runUntil([&] { return session->starts == 1 || task->isFinished(); }))
      << "answers so far: " << web->answers.size();
  EXPECT_EQ(session->starts, 1) << task->resultCode << " " << task->detail;
  // The ten digits are tried as a dial-in number first, which answers status 1, then as a meeting
  // id, which answers 0; the equipment is then asked for by phone number id 101.
  EXPECT_EQ(web->answers, (std::vector<std::string>{"number 5550100123 1", std::string("meeting ") + kMeetingUrl + " 0",
                                                    "equipment 101 0"}));
  EXPECT_EQ(web->sbcUrl, kGateway);
  // Together with the check above, this follows the address from the edited fixture through the
  // equipment answer into the session's parameters.
  EXPECT_EQ(session->parameters.wsURL, web->sbcUrl);
  EXPECT_EQ(session->parameters.phoneNumber, "12125550143");
  EXPECT_NE(configQueries().find("query_action=join_meeting"), std::string::npos);
  // The fake session takes the join no further, so the task is cancelled and run to its end before
  // TearDown removes the controllers.
  task->cancel();
  runUntil([&] { return task->isFinished(); });
}

}  // namespace
