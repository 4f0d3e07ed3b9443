// The script object "Meeting" that ScriptOM hands out
// (a controller adaptor over Meeting::MeetingController).
// "getState" gives the meeting state record under its script keys (undefined
// without a controller); the other members come later.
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

  uie::Value getState();

  // Drops the children bound to the running conference, so that the next
  // meeting makes them afresh; the UI host calls it before "meeting-end".
  void dropConferenceObjects();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Meeting() override = default;
};

}  // namespace OM
