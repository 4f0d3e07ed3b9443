// The script object "ReportIssue" that ScriptOM hands out: the report
// window's state, sending a report and closing the window (a controller
// adaptor over Tools::ReportIssueController). Without a controller it
// answers undefined and does nothing.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Tools {
class ReportIssueController;
}

namespace OM {

// "report", "result" or "error"; "report" for any other mode.
const char* reportModeText(int mode);

class ReportIssue : public ControllerAdaptor<ReportIssue, ::Tools::ReportIssueController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  // {"mode", "shown", "busy", "reportId", "installationId", "contact",
  // "description"}.
  uie::Value getState();
  uie::Value close();
  // {"imagefile": a file token or "", "description", "contact", "send_logs":
  // an integer or a boolean, true when not zero}.
  uie::Value sendReport(uie::Value form);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ReportIssue() override = default;
};

}  // namespace OM
