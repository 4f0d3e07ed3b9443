#include "om/meeting/Director.h"

#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "ui/engine/Binding.h"

namespace OM {

std::string Director::modeName(int32_t mode) {
  if (mode == 1) return "dependant";
  if (mode == 2) return "director";
  return "none";
}

uie::Value Director::getState() {
  auto sharing = ::Meeting::currentScreenSharingController();
  auto director = sharing ? sharing->director() : nullptr;
  if (!director) return uie::Value();
  uie::Value v = uie::Value::map();
  v.set("mode", uie::Value(modeName(static_cast<int32_t>(director->getState()))));
  return v;
}

const uie::Passport* Director::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Director>("Director").method<&Director::getState>("getState").build();
  return &p;
}

}  // namespace OM
