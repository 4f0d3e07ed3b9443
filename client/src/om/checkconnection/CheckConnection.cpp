/*
 * Turns the connection check's state into the map the script pages read, and passes their start
 * and stop calls to the controller. getState copies the controller's state once and gives the copy
 * to checkConnectionStateToValue, which words the numeric codes through two text tables with range
 * checks. start and stop answer undefined whether or not a controller is there, so progress is
 * seen through getState.
 */
#include "om/checkconnection/CheckConnection.h"

#include "ui/engine/Binding.h"

namespace OM {

namespace {
// The index is the numeric code, so the order must follow the controller's numbering: status 2
// reads "fail", while 4 or -1 fall back to entry 0. A new entry also needs the bound 4 in
// checkStageStatusText raised.
const char* const kStatus[] = {"pending", "in_progress", "fail", "success"};
const char* const kFailedTest[] = {"online_configuration", "web_services", "media_server", "available_bandwidth"};
}  // namespace

const char* checkStageStatusText(int32_t status) {
  return status >= 0 && status < 4 ? kStatus[status] : kStatus[0];
}

const char* checkFailedTestText(int32_t stage) {
  return stage >= 0 && stage < 4 ? kFailedTest[stage] : kFailedTest[0];
}

uie::Value checkConnectionStateToValue(const ::CheckConnection::CheckConnectionController::State& s) {
  uie::Value m = uie::Value::map();
  m.set("onlineConfiguration", uie::Value(checkStageStatusText(s.onlineConfiguration)));
  m.set("webServices", uie::Value(checkStageStatusText(s.webServices)));
  m.set("mediaServer", uie::Value(checkStageStatusText(s.mediaServer)));
  m.set("availableBandwidth", uie::Value(checkStageStatusText(s.availableBandwidth)));
  // The report is set on every call, so its presence alone does not mean that a test failed.
  uie::Value report = uie::Value::map();
  report.set("failedTest", uie::Value(checkFailedTestText(s.report.failedTest)));
  report.set("message", uie::Value::fromUtf8(s.report.message));
  m.set("report", std::move(report));
  m.set("latency", uie::Value::fromUtf8(s.latency));
  m.set("uploadSpeed", uie::Value::fromUtf8(s.uploadSpeed));
  m.set("downloadSpeed", uie::Value::fromUtf8(s.downloadSpeed));
  return m;
}

uie::Value CheckConnection::start() {
  if (controller) controller->start();
  return uie::Value();
}

uie::Value CheckConnection::stop() {
  if (controller) controller->stop();
  return uie::Value();
}

uie::Value CheckConnection::getState() {
  if (!controller) return uie::Value();
  // One copy, so that a call never mixes two states of the check.
  const auto state = controller->getState();
  return checkConnectionStateToValue(state);
}

const uie::Passport* CheckConnection::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<CheckConnection>("CheckConnection")
                                     .method<&CheckConnection::start>("start")
                                     .method<&CheckConnection::stop>("stop")
                                     .method<&CheckConnection::getState>("getState")
                                     .build();
  return &p;
}

}  // namespace OM
