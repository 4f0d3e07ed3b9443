// The script object "Meeting" that ScriptOM hands out
// (a controller adaptor over Meeting::MeetingController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Meeting {
class MeetingController;
}

namespace OM {

class Meeting : public ControllerAdaptor<Meeting, ::Meeting::MeetingController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  // Drops the children bound to the running conference, so that the next
  // meeting makes them afresh; the UI host calls it before "meeting-end".
  void dropConferenceObjects();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Meeting() override = default;
};

}  // namespace OM
