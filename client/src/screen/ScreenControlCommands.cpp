/*
 * Builds a table that pairs command names with callables taking a list of arguments and returning
 * a string. Each callable looks up the screen controller when it runs, not when the table is
 * built, and acts through it. A missing controller, unknown buttons or an unknown home page ends
 * in a thrown std::runtime_error, while a command without a result returns an empty string.
 */
#include "screen/ScreenControlCommands.h"

#include <stdexcept>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "screen/HomeScreenController.h"
#include "screen/ModalBox.h"
#include "screen/ScreenController.h"
#include "ui/UIEvents.h"
#include "ui/engine/Value.h"

namespace Screen {

namespace {

// Throws instead of returning null, so the commands can dereference the result without a check.
std::shared_ptr<ScreenController> controller() {
  auto screen = Application::App::getScreenController();
  if (!screen) throw std::runtime_error("no screen controller");
  return screen;
}

}  // namespace

ControlCommandList controlCommands() {
  ControlCommandList list;
  list.emplace_back("goToScreen", [](const uie::Value& args) {
    // A name that matches no screen becomes the home screen here and raises no error.
    controller()->goToScreen(screenTypeFromName(args.at(0).toUtf8()));
    return std::string();
  });
  list.emplace_back("showModalBox", [](const uie::Value& args) {
    const std::string buttons = args.at(2).toUtf8();
    int type = -1;
    for (int i = 0; commonBoxTypeName(i); ++i)
      if (buttons == commonBoxTypeName(i)) type = i;
    if (type < 0) throw std::runtime_error("unknown buttons " + buttons);
    // ModalBox takes the message before the title, the reverse of the command's arguments, hence
    // index 1 before index 0.
    controller()->showModalBox(ModalBox(args.at(1).toUtf8(), args.at(0).toUtf8(), static_cast<CommonBoxType>(type), 0,
                                        [](const std::string& answer) {
                                          LOG_INF("[screen] control box answered: %s", answer.c_str());
                                          postUIEventValue("qrv-control-box-answer", uie::Value(answer));
                                        }));
    return std::string();
  });
  list.emplace_back("screenState", [](const uie::Value&) {
    auto screen = controller();
    const char* current = screenTypeName(screen->currentScreen());
    const char* previous = screenTypeName(screen->previousScreen());
    // A screen number without a name becomes an empty string, so the array has two entries in
    // either case.
    return std::string("[\"") + (current ? current : "") + "\",\"" + (previous ? previous : "") + "\"]";
  });
  list.emplace_back("homePage", [](const uie::Value& args) {
    const char* const pages[] = {"home", "join_meeting", "login", "sso_wait", "schedule"};
    const std::string name = args.at(0).toUtf8();
    // A name's place in the table is the page number given to setPage, so "login" gives 2 and the
    // order of the names matters.
    for (int page = 0; page < 5; ++page) {
      if (name != pages[page]) continue;
      auto home = controller()->homeScreen();
      if (!home) throw std::runtime_error("no home screen");
      home->setPage(page, true);
      return std::string();
    }
    throw std::runtime_error("unknown home page " + name);
  });
  return list;
}

}  // namespace Screen
