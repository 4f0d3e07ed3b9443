/*
 * Lets the pages show and change the camera background. getState turns the controller's state into
 * a map with one entry per tile; the other methods hand an action to the controller or, for the
 * error text, read from it. Nothing is stored here, so a page learns the outcome of an action by
 * asking again. Without a controller the actions do nothing, except that
 * addCustomVirtualBackground still rejects a bad token.
 */
#include "om/devices/VirtualBackground.h"

#include <optional>
#include <stdexcept>

#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"
#include "video/VirtualBackgroundController.h"

namespace OM {

// Undefined means there is no controller, which a page can tell from a map whose "ready" is false.
// The tiles keep the controller's order, as they are appended in one pass.
uie::Value VirtualBackground::getState() {
  if (!controller) return uie::Value();
  const auto& s = controller->state();
  uie::Value tiles = uie::Value::array();
  for (const auto& t : s.tiles) {
    uie::Value tile = uie::Value::map();
    tile.set("isCustom", uie::Value(t.isCustom));
    tile.set("effect", uie::Value(t.effect));
    tile.set("img_url", uie::Value(t.img_url));
    // The label's number of a picture of the user's own (0 for the others).
    tile.set("number", uie::Value(t.number));
    tiles.append(std::move(tile));
  }
  uie::Value m = uie::Value::map();
  m.set("ready", uie::Value(s.ready));
  m.set("tiles", std::move(tiles));
  m.set("selected", uie::Value(s.selected));
  m.set("disabled", uie::Value(s.disabled));
  m.set("visible", uie::Value(s.visible));
  m.set("ui_started", uie::Value(s.ui_started));
  m.set("install_progress", uie::Value(s.install_progress));
  m.set("error", uie::Value(s.error));
  m.set("disabled_custom", uie::Value(s.disabled_custom));
  m.set("not_supported", uie::Value(s.not_supported));
  return m;
}

void VirtualBackground::selectVirtualBackground(std::string effect) {
  if (controller) controller->selectVirtualBackground(effect);
}

// The page hands over the token of the picture the user chose in the file
// dialog: a page names no file of its own.
void VirtualBackground::addCustomVirtualBackground(std::string file) {
  const std::optional<std::string> path = uie::files::pathOf(file);
  // The token is resolved before the controller is looked at, so a text without a path raises an
  // error with or without a controller. What goes on to the controller is the path found for the
  // token, not the text the page sent.
  if (!path) throw std::runtime_error("not a file the user chose");
  if (controller) controller->addCustomVirtualBackground(std::filesystem::path(*path));
}

void VirtualBackground::removeCustomVirtualBackground(std::string effect) {
  if (controller) controller->removeCustomVirtualBackground(effect);
}

void VirtualBackground::cancelInstall() {
  if (controller) controller->cancelInstall();
}

std::string VirtualBackground::getErrorMessage() { return controller ? controller->errorMessage() : std::string(); }

void VirtualBackground::reinstallAddon() {
  if (controller) controller->reinstallAddon();
}

void VirtualBackground::UIUpdateVirtualBackgroundState() {
  if (controller) controller->updateSupportState();
}

const uie::Passport* VirtualBackground::asset_get_passport() const {
  // Built on the first call and shared by all objects of the class. Being static it outlives the
  // call, so its address can be returned. Scripts know the quoted names: a C++ method can be
  // renamed as long as its text stays.
  static const uie::Passport p =
      uie::PassportBuilder<VirtualBackground>("VirtualBackground")
          .method<&VirtualBackground::getState>("getState")
          .method<&VirtualBackground::selectVirtualBackground>("selectVirtualBackground")
          .method<&VirtualBackground::addCustomVirtualBackground>("addCustomVirtualBackground")
          .method<&VirtualBackground::removeCustomVirtualBackground>("removeCustomVirtualBackground")
          .method<&VirtualBackground::cancelInstall>("cancelInstall")
          .method<&VirtualBackground::getErrorMessage>("getErrorMessage")
          .method<&VirtualBackground::reinstallAddon>("reinstallAddon")
          .method<&VirtualBackground::UIUpdateVirtualBackgroundState>("UIUpdateVirtualBackgroundState")
          .build();
  return &p;
}

}  // namespace OM
