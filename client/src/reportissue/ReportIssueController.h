// The problem report.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Tools {

class ReportIssueController : public std::enable_shared_from_this<ReportIssueController> {
 public:
  ReportIssueController();
  void close();

  const std::string uiEventName = "report-issue-change";

 private:
  std::string texts_[4];
};

}  // namespace Tools
