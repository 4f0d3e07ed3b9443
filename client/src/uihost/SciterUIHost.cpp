/*
 * Keeps one flag for whether the main window counts as open, set by openMainWindow and cleared by
 * closeMainWindow; connectSignals and closeReportIssueWindow only log, and the arguments are the
 * application's own command line.
 */
#include "uihost/SciterUIHost.h"

#include "application/CommandLineArguments.h"
#include "common/Logger.h"

namespace Controllers {

void SciterUIHost::connectSignals() {
  LOG_DBG("[ui] SciterUIHost::connectSignals");
}

void SciterUIHost::openMainWindow() {
  LOG_DBG("[ui] SciterUIHost::openMainWindow");
  mainWindowOpen_ = true;
}

void SciterUIHost::closeMainWindow() {
  LOG_DBG("[ui] SciterUIHost::closeMainWindow");
  mainWindowOpen_ = false;
}

void SciterUIHost::closeReportIssueWindow() {
  LOG_DBG("[ui] SciterUIHost::closeReportIssueWindow");
}

std::vector<std::string> SciterUIHost::getArguments() const {
  return Application::commandLineArguments();
}

bool SciterUIHost::mainWindowOpen() const {
  return mainWindowOpen_;
}

}  // namespace Controllers
