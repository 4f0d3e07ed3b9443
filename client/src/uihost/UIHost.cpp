/*
 * Supplies a base host whose window and signal calls only log and whose argument list is empty, so
 * a subclass overrides just the calls it serves.
 */
#include "uihost/UIHost.h"

#include "common/Logger.h"

namespace Controllers {

UIHost::~UIHost() = default;

void UIHost::connectSignals() {
  LOG_DBG("[ui] UIHost::connectSignals");
}

void UIHost::openMainWindow() {
  LOG_DBG("[ui] UIHost::openMainWindow");
}

void UIHost::closeMainWindow() {
  LOG_DBG("[ui] UIHost::closeMainWindow");
}

void UIHost::closeReportIssueWindow() {
  LOG_DBG("[ui] UIHost::closeReportIssueWindow");
}

std::vector<std::string> UIHost::getArguments() const {
  LOG_DBG("[ui] UIHost::getArguments");
  return {};
}

}  // namespace Controllers
