#include "reportissue/ReportIssueController.h"

#include "common/Logger.h"

namespace Tools {

ReportIssueController::ReportIssueController() = default;

void ReportIssueController::close() {
  LOG_DBG("[report issue] ReportIssueController::close");
}

}  // namespace Tools
