/*
 * Turns the report controller's state into a script map and hands a page's form back to it as one
 * flag and three strings. Each call checks the controller first, so an object made without one can
 * still be called from a page. The passport ties the script names to these methods.
 */
#include "om/reportissue/ReportIssue.h"

#include "reportissue/ReportIssueController.h"
#include "ui/engine/Binding.h"

namespace OM {

const char* reportModeText(int mode) {
  switch (mode) {
    case 1:
      return "result";
    case 2:
      return "error";
    default:
      return "report";
  }
}

uie::Value ReportIssue::getState() {
  if (!controller) return uie::Value();
  const auto& s = controller->state();
  uie::Value m = uie::Value::map();
  m.set("mode", uie::Value(reportModeText(s.mode)));
  m.set("shown", uie::Value(s.shown));
  m.set("busy", uie::Value(s.busy));
  m.set("reportId", uie::Value::fromUtf8(s.reportId));
  m.set("installationId", uie::Value::fromUtf8(s.installationId));
  m.set("contact", uie::Value::fromUtf8(s.contact));
  m.set("description", uie::Value::fromUtf8(s.description));
  return m;
}

uie::Value ReportIssue::close() {
  if (controller) controller->close();
  return uie::Value();
}

uie::Value ReportIssue::sendReport(uie::Value form) {
  if (!controller) return uie::Value();
  // A missing member or one that is not a string becomes "", so the controller gets text even from
  // a half-filled form.
  const auto text = [&form](const char* key) {
    const uie::Value* v = form.get(key);
    return v && v->isString() ? v->toUtf8() : std::string();
  };
  const uie::Value* logs = form.get("send_logs");
  // A missing "send_logs" or one without an integer reading counts as no: 1 sends the logs, 0 or
  // nothing does not.
  const auto reading = logs ? logs->intReading() : std::nullopt;
  controller->sendReport(reading && *reading != 0, text("contact"), text("description"), text("imagefile"));
  return uie::Value();
}

const uie::Passport* ReportIssue::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<ReportIssue>("ReportIssue")
                                     .method<&ReportIssue::getState>("getState")
                                     .method<&ReportIssue::close>("close")
                                     .method<&ReportIssue::sendReport>("sendReport")
                                     .build();
  return &p;
}

}  // namespace OM
