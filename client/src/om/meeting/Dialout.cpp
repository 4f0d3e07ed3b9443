#include "om/meeting/Dialout.h"

#include "meeting/dialout/DialoutController.h"
#include "ui/engine/Binding.h"

namespace OM {

uie::Value Dialout::getState() {
  if (!controller) return uie::Value();
  const auto& s = controller->state;
  uie::Value m = uie::Value::map();
  m.set("error", uie::Value(s.error));
  m.set("progress", uie::Value(s.progress));
  m.set("dialout_progress", uie::Value(s.dialout_progress));
  return m;
}

bool Dialout::dialout(bool invite, std::string number) {
  return controller && controller->startDialout(invite, number);
}

bool Dialout::isValidNumber(std::string number) { return ::Meeting::isValidDialoutNumber(number); }

const uie::Passport* Dialout::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Dialout>("Dialout")
                                     .method<&Dialout::getState>("getState")
                                     .method<&Dialout::dialout>("dialout")
                                     .method<&Dialout::isValidNumber>("isValidNumber")
                                     .build();
  return &p;
}

}  // namespace OM
