/*
 * Translates between the words pages use and the numbers the selection controller works with, and
 * copies the controller's state into script maps. Share objects are addressed by a pair of type
 * and id, which readReference decodes for the lookup and for the selecting calls. Those calls
 * return nothing, so a page reads the state again to see their effect.
 */
#include "om/meeting/Si2s.h"

#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/Si2sController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using Selection = ::Meeting::Si2sController;

// Null when either controller is missing. Callers test the result on each call and do not store
// it, as the controller belongs to the running conference.
std::shared_ptr<Selection> selection() {
  auto sharing = ::Meeting::currentScreenSharingController();
  return sharing ? sharing->si2sController() : nullptr;
}

struct Reference {
  int32_t type = 0;
  int32_t id = 0;
};

// Nothing is rejected here: a missing or unreadable part becomes 0 and the pair is passed on as it
// is. {type: "app", id: 12} becomes type 6, id 12.
Reference readReference(const uie::Value& v) {
  Reference r;
  r.type = Si2s::typeNumber(v.getOr("type"));
  r.id = v.getOr("id").intReading().value_or(0);
  return r;
}

uie::Value optionValue(const Selection::ShareOption& option) {
  uie::Value v = uie::Value::map();
  v.set("type", uie::Value(Si2s::typeName(option.type)));
  v.set("id", uie::Value(option.id));
  v.set("selected", uie::Value(option.selected));
  return v;
}

uie::Value monitorValue(const Selection::Monitor& monitor) {
  uie::Value v = uie::Value::map();
  v.set("type", uie::Value(Si2s::typeName(monitor.type())));
  v.set("id", uie::Value(monitor.id()));
  v.set("name", uie::Value(monitor.name));
  v.set("selected", uie::Value(monitor.selected));
  v.set("selectedAll", uie::Value(monitor.selectedAll));
  // Set even when the monitor has no items, so pages can loop over "sharedItems" without a test.
  uie::Value items = uie::Value::array();
  for (const auto& item : monitor.items) {
    uie::Value i = uie::Value::map();
    i.set("type", uie::Value(Si2s::typeName(item.type())));
    i.set("id", uie::Value(item.id()));
    i.set("name", uie::Value(item.name));
    // The controller's field is called detail, but pages know it as "filename".
    i.set("filename", uie::Value(item.detail));
    i.set("selected", uie::Value(item.selected));
    items.append(std::move(i));
  }
  v.set("sharedItems", std::move(items));
  return v;
}

}  // namespace

std::string Si2s::typeName(int32_t type) {
  switch (type) {
    case 1:
      return "monitor";
    case 2:
      return "whiteboard";
    case 3:
      return "broadcaster";
    case 4:
      return "choose_apps";
    case 5:
      return "desktop";
    case 6:
      return "app";
    case 7:
      return "ourself";
    default:
      return "none";
  }
}

int32_t Si2s::typeNumber(const uie::Value& type) {
  // A number is passed through without a range check, so 9 stays 9; only words are limited to the
  // known types.
  if (!type.isString()) return type.intReading().value_or(0);
  const std::string name = type.toUtf8();
  // Searches typeName backwards, so there is no second table to maintain: "desktop" matches at 5.
  // A type added to typeName also needs the upper bound raised, or its word would read as 0.
  for (int32_t n = 1; n <= 7; ++n)
    if (name == typeName(n)) return n;
  return 0;
}

std::string Si2s::modeName(int32_t mode) {
  switch (mode) {
    case 1:
      return "start";
    case 2:
      return "change";
    case 3:
      return "transfer";
    case 4:
      return "remote";
    default:
      return "none";
  }
}

// Views have their own numbering: "broadcaster" is view 1 but share type 3. Keep this in step with
// viewNumber, its inverse; unknown values on either side fall back to the main view, number 0.
std::string Si2s::viewName(int32_t view) {
  switch (view) {
    case 1:
      return "broadcaster";
    case 2:
      return "choose_apps";
    default:
      return "main";
  }
}

int32_t Si2s::viewNumber(const std::string& view) {
  if (view == "broadcaster") return 1;
  if (view == "choose_apps") return 2;
  return 0;
}

// An unknown word gives 0, which action() still passes to the controller.
int32_t Si2s::actionNumber(const std::string& action) {
  if (action == "stop") return 1;
  if (action == "start") return 2;
  if (action == "pause") return 3;
  if (action == "resume") return 4;
  return 0;
}

uie::Value Si2s::getState() {
  auto s = selection();
  if (!s) return uie::Value();
  const auto& state = s->state();
  uie::Value v = uie::Value::map();
  v.set("mode", uie::Value(modeName(state.mode)));
  v.set("view", uie::Value(viewName(state.view)));
  uie::Value options = uie::Value::array();
  for (const auto& option : state.shareOptions) options.append(optionValue(option));
  v.set("shareOptions", std::move(options));
  v.set("paused", uie::Value(state.paused));
  v.set("soundSharingEnabled", uie::Value(state.soundSharingEnabled));
  v.set("autoSharingEnabled", uie::Value(state.autoSharingEnabled));
  v.set("remoteName", uie::Value(state.remoteName));
  return v;
}

uie::Value Si2s::getShareObject(uie::Value reference) {
  auto s = selection();
  if (!s) return uie::Value();
  const Reference r = readReference(reference);
  const auto* object = s->findShareObject(r.type, r.id);
  if (!object) return uie::Value();
  // The type decides which class the object is cast to. static_cast checks nothing at run time, so
  // the type has to be tested first.
  if (object->type() == Selection::MonitorType) return monitorValue(*static_cast<const Selection::Monitor*>(object));
  // Must stay ahead of the ShareObject cast below: a type outside this range answers undefined and
  // its "selected" is never read.
  if (object->type() < Selection::WhiteboardType || object->type() > Selection::ChooseAppsType) return uie::Value();
  uie::Value v = uie::Value::map();
  v.set("type", uie::Value(typeName(object->type())));
  v.set("id", uie::Value(object->id()));
  v.set("selected", uie::Value(static_cast<const Selection::ShareObject*>(object)->selected));
  return v;
}

void Si2s::selectShareObject(uie::Value reference, bool selected) {
  auto s = selection();
  if (!s) return;
  const Reference r = readReference(reference);
  s->selectShareObject(r.type, r.id, selected);
}

// Takes the same kind of reference as selectShareObject but goes to a separate controller call,
// for the entries listed in "shareOptions".
void Si2s::selectOption(uie::Value option, bool selected) {
  auto s = selection();
  if (!s) return;
  const Reference r = readReference(option);
  s->selectOption(r.type, r.id, selected);
}

// The reference names the containing object and itemId the entry within it, such as one from a
// monitor's "sharedItems".
void Si2s::selectShareObjectItem(uie::Value reference, int32_t itemId, bool selected) {
  auto s = selection();
  if (!s) return;
  const Reference r = readReference(reference);
  s->selectShareObjectItem(r.type, r.id, itemId, selected);
}

void Si2s::action(std::string action) {
  if (auto s = selection()) s->action(actionNumber(action));
}

void Si2s::setSoundSharingEnabled(bool enabled) {
  if (auto s = selection()) s->setSoundSharingEnabled(enabled);
}

void Si2s::setAutoSharingEnabled(bool enabled) {
  if (auto s = selection()) s->setAutoSharingEnabled(enabled);
}

void Si2s::openView(std::string view) {
  if (auto s = selection()) s->openView(viewNumber(view));
}

const uie::Passport* Si2s::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Si2s>("Si2s")
      .method<&Si2s::getState>("getState")
      .method<&Si2s::getShareObject>("getShareObject")
      .method<&Si2s::selectShareObject>("selectShareObject")
      .method<&Si2s::selectOption>("selectOption")
      .method<&Si2s::selectShareObjectItem>("selectShareObjectItem")
      .method<&Si2s::action>("action")
      .method<&Si2s::setSoundSharingEnabled>("setSoundSharingEnabled")
      .method<&Si2s::setAutoSharingEnabled>("setAutoSharingEnabled")
      .method<&Si2s::openView>("openView")
      .build();
  return &p;
}

}  // namespace OM
