// The script object "Home" over the home-screen controller, handed out by the
// screen object's property "home". Until its members are built it answers
// the neutral values: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Screen {
class HomeScreenController;
}

namespace OM {

class Home : public ControllerAdaptor<Home, ::Screen::HomeScreenController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Home() override = default;
};

// The script object "PostMeetingPopup", handed out by the screen object's
// property "postMeetingPopup"; neutral until its members are built.
class PostMeetingPopup : public sciter::om::asset<PostMeetingPopup> {
 public:
  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PostMeetingPopup() override = default;
};

}  // namespace OM
