// The problem report: the report window's state, and sending a description,
// the logs, an image and the latest crash dump to the issue tracker.
// Thread: UI thread only; the requests run on a worker of the controller's
// own and the compression on threads of the report's jobs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/WithStateChangedSignal.h"

namespace ASIO {
class Processor;
}

namespace Tools {

namespace ReportIssue {
class TaskReportIssue;
}

class ReportIssueController : public ::Controllers::WithStateChangedSignal,
                              public std::enable_shared_from_this<ReportIssueController> {
 public:
  enum Mode : int { kReport = 0, kResult = 1, kError = 2 };

  struct State {
    int mode = kReport;
    bool shown = false;
    bool busy = false;
    std::string reportId;
    std::string installationId;
    std::string contact;
    std::string description;
  };

  // Where the tracker is and what is sent besides the form; by default the
  // settings, the application's folders and the crash reports.
  struct Sources {
    std::function<std::filesystem::path()> addonsFolder;
    std::function<std::filesystem::path()> logFile;
    std::function<std::filesystem::path()> latestDump;
  };

  ReportIssueController();
  ~ReportIssueController() override;

  void setSources(Sources sources);

  void open();
  void close();
  // The user closed the window itself (its title bar): it is gone even while
  // a report is being sent, which goes on.
  void notifyWindowClosed();
  // contact and description come trimmed and non-empty from the page;
  // imageFile is a token of the file dialog, or empty; any other text is
  // refused (logged) and no image is sent.
  void sendReport(bool sendLogs, const std::string& contact, const std::string& description,
                  const std::string& imageFile);

  const State& state() const { return state_; }
  bool isShown() const { return state_.shown; }

  // The file list of a report, in the order it is sent.
  std::vector<std::filesystem::path> collectFiles(bool sendLogs, const std::filesystem::path& image) const;

 private:
  void onReportFinished();

  State state_;
  Sources sources_;
  std::shared_ptr<ReportIssue::TaskReportIssue> task_;
  std::unique_ptr<ASIO::Processor> worker_;
};

}  // namespace Tools
