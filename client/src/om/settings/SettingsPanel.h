// The base of the settings dialog's panel objects: each tab's script talks
// to native code through one panel, bound to the settings controller. Every
// panel answers "save", "isValid" and "clearErrors"; a panel with checks
// overrides them.
//
// Threading: UI thread, like every script object. The reference count is the
// engine's (atomic); the last release deletes the panel.
#pragma once

#include <memory>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Settings {
class SettingsController;
}

namespace OM {

class SettingsPanel : public sciter::om::asset<SettingsPanel> {
 public:
  explicit SettingsPanel(std::shared_ptr<::Settings::SettingsController> controller);

  // The tab's form value: a map from field name to value.
  virtual bool isValid(uie::Value value);
  virtual void save(uie::Value value);
  virtual void clearErrors();

  const std::shared_ptr<::Settings::SettingsController> controller;

 protected:
  ~SettingsPanel() override;
  // The passport of a panel without members of its own: the three common
  // methods under the class's name.
  template <class Panel>
  static uie::Passport basePassport(const char* name);
};

// The panels whose own members come with their tabs: for now each is the
// base under its own class and passport name.
template <class Tag>
class BasicPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;
  const uie::Passport* asset_get_passport() const override;

 protected:
  ~BasicPanel() override = default;
};

struct GeneralTag { static constexpr const char* name = "GeneralPanel"; };
struct ProfileTag { static constexpr const char* name = "ProfilePanel"; };
struct AudioTag { static constexpr const char* name = "AudioPanel"; };
struct PhoneTag { static constexpr const char* name = "PhonePanel"; };
struct VideoTag { static constexpr const char* name = "VideoPanel"; };
struct MeetingSettingsTag { static constexpr const char* name = "MeetingSettingsPanel"; };
struct SecurityTag { static constexpr const char* name = "SecurityPanel"; };
struct AdvancedTag { static constexpr const char* name = "AdvancedPanel"; };
struct MessagesTag { static constexpr const char* name = "MessagesPanel"; };
struct UpdatesTag { static constexpr const char* name = "UpdatesPanel"; };

using GeneralPanel = BasicPanel<GeneralTag>;
using ProfilePanel = BasicPanel<ProfileTag>;
using AudioPanel = BasicPanel<AudioTag>;
using PhonePanel = BasicPanel<PhoneTag>;
using VideoPanel = BasicPanel<VideoTag>;
using MeetingSettingsPanel = BasicPanel<MeetingSettingsTag>;
using SecurityPanel = BasicPanel<SecurityTag>;
using AdvancedPanel = BasicPanel<AdvancedTag>;
using MessagesPanel = BasicPanel<MessagesTag>;
using UpdatesPanel = BasicPanel<UpdatesTag>;

}  // namespace OM
