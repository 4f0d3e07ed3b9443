// The script object "Si2s": the share-item selection window's access to the
// running conference's share-item selection. It holds nothing: every method
// looks the conference's screen-sharing controller up at the call and does
// nothing (answering undefined) while no conference runs.
//
// Threading: UI thread, like every script object. Made and kept by the
// screen-sharing script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Si2s : public sciter::om::asset<Si2s> {
 public:
  uie::Value getState();
  uie::Value getShareObject(uie::Value reference);
  void selectShareObject(uie::Value reference, bool selected);
  void selectOption(uie::Value option, bool selected);
  void selectShareObjectItem(uie::Value reference, int32_t itemId, bool selected);
  void action(std::string action);
  void setSoundSharingEnabled(bool enabled);
  void setAutoSharingEnabled(bool enabled);
  void openView(std::string view);

  // The tables of the script names.
  static std::string typeName(int32_t type);
  // A share-type name or a number; anything else 0.
  static int32_t typeNumber(const uie::Value& type);
  static std::string modeName(int32_t mode);
  static std::string viewName(int32_t view);
  static int32_t viewNumber(const std::string& view);
  static int32_t actionNumber(const std::string& action);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Si2s() override = default;
};

}  // namespace OM
