// The application's own list of the controllers it adds through the
// registry's door (App::addController, README.md "Adding a controller"):
// one add<Name>(app) line each, declared in Wiring.h and defined in the
// controller's wiring file. The controllers with a slot of their own are
// made and wired by fillControllers.
#include "application/App.h"
#include "application/wiring/Wiring.h"

namespace Application {

void addControllers(Program& app) { (void)app; }

}  // namespace Application
