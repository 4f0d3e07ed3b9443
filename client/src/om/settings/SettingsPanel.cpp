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

template <class Panel>
uie::Passport SettingsPanel::basePassport(const char* name) {
  return uie::PassportBuilder<Panel>(name)
      .template method<&SettingsPanel::save>("save")
      .template method<&SettingsPanel::isValid>("isValid")
      .template method<&SettingsPanel::clearErrors>("clearErrors")
      .build();
}

template <class Tag>
const uie::Passport* BasicPanel<Tag>::asset_get_passport() const {
  static const uie::Passport p = basePassport<BasicPanel<Tag>>(Tag::name);
  return &p;
}

template class BasicPanel<GeneralTag>;
template class BasicPanel<ProfileTag>;
template class BasicPanel<AudioTag>;
template class BasicPanel<PhoneTag>;
template class BasicPanel<VideoTag>;
template class BasicPanel<MeetingSettingsTag>;
template class BasicPanel<SecurityTag>;
template class BasicPanel<AdvancedTag>;
template class BasicPanel<MessagesTag>;
template class BasicPanel<UpdatesTag>;

}  // namespace OM
