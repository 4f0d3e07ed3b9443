/*
 * Passes the drawing commands of the scripts to the running conference's whiteboard controller and
 * reports that controller's state as a map. Every method goes through board(), then intOf and
 * textOf turn loosely typed script values into plain numbers and texts, so a wrongly typed
 * argument becomes 0 or an empty text and raises no error. Tools travel as words on the script
 * side and as numbers on the controller side.
 */
#include "om/meeting/Whiteboard.h"

#include <memory>

#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Null when no sharing controller runs or when it has no whiteboard controller. Callers test the
// result once and hold the shared pointer for the length of their call.
std::shared_ptr<::Meeting::WhiteboardController> board() {
  auto sharing = ::Meeting::currentScreenSharingController();
  return sharing ? sharing->whiteboardController() : nullptr;
}

// Booleans and integers as the scripts pass them; any other value is 0.
int32_t intOf(const uie::Value& v) { return v.intReading().value_or(0); }
// A value that is not a string is not converted: the number 2 gives an empty text, not "2".
std::string textOf(const uie::Value& v) { return v.isString() ? v.toUtf8() : std::string(); }

}  // namespace

// Must stay the mirror of toolName, since setTool goes through this table and getState through the
// other. A new tool needs an entry in both.
int32_t Whiteboard::toolNumber(const std::string& name) {
  if (name == "pen") return 1;
  if (name == "eraser") return 2;
  if (name == "arrow") return 3;
  return 0;
}

std::string Whiteboard::toolName(int32_t tool) {
  switch (tool) {
    case 1:
      return "pen";
    case 2:
      return "eraser";
    case 3:
      return "arrow";
    default:
      return "none";
  }
}

uie::Value Whiteboard::getState() {
  auto b = board();
  if (!b) return uie::Value();
  const auto& s = b->state();
  uie::Value v = uie::Value::map();
  // A number without a name in the table reads as "none".
  v.set("tool", uie::Value(toolName(s.tool)));
  v.set("presenting", uie::Value(s.presenting));
  v.set("visible", uie::Value(s.visible));
  v.set("hostControls", uie::Value(s.hostControls));
  v.set("toolbarVisible", uie::Value(s.toolbarVisible));
  v.set("watchingAnnotationsAllowed", uie::Value(s.watchingAnnotationsAllowed));
  v.set("presentingAnnotationsAllowed", uie::Value(s.presentingAnnotationsAllowed));
  v.set("color", uie::Value(s.color));
  return v;
}

void Whiteboard::setTool(uie::Value tool) {
  // The call is still made for an unknown name: "pen" sends 1, while "Pen" or the number 2 sends
  // 0.
  if (auto b = board()) b->setTool(toolNumber(textOf(tool)));
}

void Whiteboard::setColor(uie::Value color) {
  if (auto b = board()) {
    // Runs before the colour is set and on every call, even when the colour is the one already in
    // use.
    b->trackStartDraw();
    b->setColor(textOf(color), true);
  }
}

void Whiteboard::clear(uie::Value all) {
  // A missing or non-numeric argument counts as false here, and likewise in deleteArrows.
  if (auto b = board()) b->erase(intOf(all) != 0);
}

void Whiteboard::deleteArrows(uie::Value all) {
  if (auto b = board()) b->deleteArrows(intOf(all) != 0);
}

void Whiteboard::undo() {
  if (auto b = board()) b->undo();
}

void Whiteboard::getWhiteboardSnapshot() {
  if (auto b = board()) b->requestSnapshot();
}

void Whiteboard::setAnnotationsAllowed(uie::Value allowed) {
  if (auto b = board()) b->setAnnotationsAllowed(intOf(allowed) != 0);
}

void Whiteboard::showToolbar(uie::Value visible) {
  if (auto b = board()) b->showToolbar(intOf(visible) != 0);
}

void Whiteboard::setSize(uie::Value width, uie::Value height) {
  // Each side is converted by itself, so a text width with the height 600 arrives as 0 by 600. No
  // range is checked here.
  if (auto b = board()) b->setSize(intOf(width), intOf(height));
}

void Whiteboard::setFileReady(uie::Value file, uie::Value format) {
  if (auto b = board()) b->fileNameReady(textOf(file), textOf(format));
}

void Whiteboard::saveTool() {
  if (auto b = board()) b->saveTool();
}

void Whiteboard::restoreTool() {
  if (auto b = board()) b->restoreTool();
}

const uie::Passport* Whiteboard::asset_get_passport() const {
  // Scripts reach only the methods named here. toolNumber and toolName are not among them and
  // serve the C++ side.
  static const uie::Passport p = uie::PassportBuilder<Whiteboard>("Whiteboard")
      .method<&Whiteboard::getState>("getState")
      .method<&Whiteboard::setTool>("setTool")
      .method<&Whiteboard::setColor>("setColor")
      .method<&Whiteboard::clear>("clear")
      .method<&Whiteboard::deleteArrows>("deleteArrows")
      .method<&Whiteboard::undo>("undo")
      .method<&Whiteboard::getWhiteboardSnapshot>("getWhiteboardSnapshot")
      .method<&Whiteboard::setAnnotationsAllowed>("setAnnotationsAllowed")
      .method<&Whiteboard::showToolbar>("showToolbar")
      .method<&Whiteboard::setSize>("setSize")
      .method<&Whiteboard::setFileReady>("setFileReady")
      .method<&Whiteboard::saveTool>("saveTool")
      .method<&Whiteboard::restoreTool>("restoreTool")
      .build();
  return &p;
}

}  // namespace OM
