/*
 * Carries a problem report from the form to a background task and shows the outcome through
 * state_, with notifyStateChanged called after the changes. open fills in the form, and sendReport
 * checks the tracker address, gathers the files and hands everything to a TaskReportIssue. When
 * that task completes, onReportFinished picks the result or error mode and releases the task.
 * state_.busy spans that whole stretch and admits one report at a time, while the worker is
 * created once and kept for later reports.
 */
#include "reportissue/ReportIssueController.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "platform/PlatformLinux.h"
#include "platform/crash/CrashReporter.h"
#include "preferences/Preferences.h"
#include "reportissue/ReportTasks.h"
#include "screen/ScreenControl.h"
#include "ui/engine/FileTokens.h"

namespace Tools {

using Application::App;

// The defaults are functions, not stored paths, so each report asks again and gets the log and
// dump that are current at that time.
ReportIssueController::ReportIssueController() : WithStateChangedSignal("report-issue-change") {
  sources_.addonsFolder = [] { return App::instance().folders.addons; };
  sources_.logFile = [] { return PlatformLinux::getLogFilePath(); };
  sources_.latestDump = [] { return CrashReporter::latestDump(); };
}

// Members are destroyed in reverse order of declaration, which would take worker_ before task_.
// The explicit reset gives up this object's share of the task first, then the worker is stopped.
ReportIssueController::~ReportIssueController() {
  task_.reset();
  if (worker_) worker_->stop(true);
}

// An empty function leaves the present source in place, so a caller can replace just one of them.
void ReportIssueController::setSources(Sources sources) {
  if (sources.addonsFolder) sources_.addonsFolder = std::move(sources.addonsFolder);
  if (sources.logFile) sources_.logFile = std::move(sources.logFile);
  if (sources.latestDump) sources_.latestDump = std::move(sources.latestDump);
}

// Always starts in the report mode, but leaves busy and the last description as they are. A window
// reopened during sending therefore still changes to the result or error when the report finishes.
void ReportIssueController::open() {
  if (state_.shown) return;
  state_.mode = kReport;
  if (const auto* prefs = App::getPreferences()) {
    state_.installationId = prefs->personal_number.guid;
    // The address from the general settings wins; the host profile's is used only when that one is
    // empty.
    state_.contact = !prefs->general.email.empty() ? prefs->general.email : prefs->hostprofile.email;
  }
  state_.shown = true;
  if (auto screen = Screen::screenControl()) screen->showReportIssueWindow(true);
  notifyStateChanged();
}

void ReportIssueController::close() {
  if (!state_.shown || state_.busy) return;
  // shown is cleared before the screen is called, so a nested close or notifyWindowClosed would
  // return at once.
  state_.shown = false;
  if (auto screen = Screen::screenControl()) screen->showReportIssueWindow(false);
  notifyStateChanged();
}

void ReportIssueController::notifyWindowClosed() {
  if (!state_.shown) return;
  state_.shown = false;
  if (auto screen = Screen::screenControl()) screen->showReportIssueWindow(false);
  notifyStateChanged();
}

// sendLogs governs only the two logs; the image and the latest dump are added whatever its value.
std::vector<std::filesystem::path> ReportIssueController::collectFiles(bool sendLogs,
                                                                       const std::filesystem::path& image) const {
  std::vector<std::filesystem::path> files;
  if (sendLogs) {
    const std::filesystem::path addons = sources_.addonsFolder ? sources_.addonsFolder() : std::filesystem::path();
    if (!addons.empty()) {
      const auto addonLog = addons / "video_effects" / "ipc_server.log";
      std::error_code ec;
      // The error_code overload keeps a file system error from throwing; the add-on log is then
      // just left out.
      if (std::filesystem::exists(addonLog, ec)) files.push_back(addonLog);
    }
    if (sources_.logFile) {
      if (auto log = sources_.logFile(); !log.empty()) files.push_back(log);
    }
  }
  if (!image.empty()) files.push_back(image);
  if (sources_.latestDump) {
    if (auto dump = sources_.latestDump(); !dump.empty()) files.push_back(dump);
  }
  return files;
}

void ReportIssueController::sendReport(bool sendLogs, const std::string& contact, const std::string& description,
                                       const std::string& imageFile) {
  if (state_.busy) return;
  std::filesystem::path image;
  if (!imageFile.empty()) {
    if (auto path = uie::files::pathOf(imageFile)) {
      image = *path;
    } else {
      LOG_WRN("[report issue] The image is not a file the user chose; it is not sent");
    }
  }
  const Application::ServiceSettings& settings = Application::serviceSettings();
  ReportIssue::Tracker tracker{settings.reportTrackerUrl, settings.reportTrackerUser,
                               settings.reportTrackerPassword};
  // Stored before the address check, so the text is still in the state when the report ends in the
  // error mode.
  state_.description = description;
  // This has to come before busy is set: the early return never reaches onReportFinished, which is
  // the one place that clears it.
  if (!ReportIssue::isSafeTrackerUrl(tracker.url, settings.reportTrackerAllowHttp)) {
    LOG_WRN("[report issue] The tracker %s is neither https nor on this machine; nothing is sent",
            Protocols::HTTP::maskSecrets(tracker.url).c_str());
    state_.mode = kError;
    notifyStateChanged();
    return;
  }
  state_.busy = true;
  ReportIssue::IssueData issue;
  const Utils::Version v = App::instance().getVersion();
  issue.subject = ReportIssue::issueSubject(std::to_string(static_cast<unsigned long>(v.major)) + "." +
                                                std::to_string(static_cast<unsigned long>(v.minor)) + "." +
                                                std::to_string(static_cast<unsigned long>(v.build)),
                                            ReportIssue::kernelVersion());
  issue.description = ReportIssue::issueDescription(contact, state_.installationId, description);
  // Started on the first report and reused afterwards. The task receives a raw pointer to it, so
  // worker_ must outlive the task's use of it.
  if (!worker_) {
    worker_ = std::make_unique<ASIO::Processor>("REPORT");
    worker_->start();
    worker_->waitStarted();
  }
  task_ = std::make_shared<ReportIssue::TaskReportIssue>(collectFiles(sendLogs, image), std::move(issue),
                                                         std::move(tracker), worker_.get());
  async::task_list::add(task_);
  // The callback holds no ownership, so a pending report doesn't keep the controller alive, and a
  // completion after its end does nothing. The controller must be owned by a shared_ptr; otherwise
  // weak is empty and busy would stay set.
  std::weak_ptr<ReportIssueController> weak = weak_from_this();
  async::addCompletionCallback(task_, [weak] {
    if (auto self = weak.lock()) self->onReportFinished();
  });
  LOG_INF("[report issue] Sending a report");
  notifyStateChanged();
}

void ReportIssueController::onReportFinished() {
  state_.busy = false;
  if (task_ && task_->issueSent() && task_->issueOk()) {
    state_.mode = kResult;
    // A successful reply without a readable id still counts as sent, with an empty reportId.
    state_.reportId = ReportIssue::issueId(task_->issueReply()).value_or(std::string());
    LOG_INF("[report issue] Report sent as %s", state_.reportId.c_str());
  } else {
    state_.mode = kError;
    LOG_WRN("[report issue] The report could not be sent");
  }
  // Released only after the reply has been read, and before listeners are told.
  task_.reset();
  notifyStateChanged();
}

}  // namespace Tools
