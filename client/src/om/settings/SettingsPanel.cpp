#include "om/settings/SettingsPanel.h"

#include <utility>

#include "settings/SettingsController.h"
#include "ui/engine/Binding.h"

namespace OM {

SettingsPanel::SettingsPanel(std::shared_ptr<::Settings::SettingsController> c) : controller(std::move(c)) {}

SettingsPanel::~SettingsPanel() = default;

bool SettingsPanel::isValid(uie::Value) { return true; }
void SettingsPanel::save(uie::Value) {}
void SettingsPanel::clearErrors() {}

template <class Tag>
const uie::Passport* BasicPanel<Tag>::asset_get_passport() const {
  static const uie::Passport p = basePassport<BasicPanel<Tag>>(Tag::name).build();
  return &p;
}

template class BasicPanel<AudioTag>;
template class BasicPanel<PhoneTag>;
template class BasicPanel<MessagesTag>;
template class BasicPanel<UpdatesTag>;

}  // namespace OM
