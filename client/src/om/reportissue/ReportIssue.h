// The script object "ReportIssue" that ScriptOM hands out
// (a controller adaptor over Tools::ReportIssueController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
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

class ReportIssue : public ControllerAdaptor<ReportIssue, ::Tools::ReportIssueController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ReportIssue() override = default;
};

}  // namespace OM
