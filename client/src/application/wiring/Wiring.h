// The wiring of the controllers: one file per controller here fills what
// that controller needs of its neighbours (its Neighbours, or the hooks it
// has in their place) from the controller registry's accessors. The
// application's fillControllers calls them once every slot is filled, in
// the order the start depends on; a controller of the application's own
// list is added through the registry's door (addControllers).
//
// The answers look their neighbour up at each call rather than keeping it:
// a slot may be emptied (destroyControllers releases the controllers one by
// one) or refilled (a test puts its fake there) after the wiring ran, and a
// kept pointer would then hold a released controller alive or miss the new
// one.
//
// Thread: the UI thread, while the controllers are made.
#pragma once

namespace Application {

class Program;

// The controllers with a slot of their own, in the order fillControllers
// calls them.
void wireI18n(Program& app);
void wirePhone();
void wireAccount(Program& app);
void wireTeamChat(Program& app);
void wireMeeting(Program& app);
void wireRemoteFile(Program& app);
void wireScreen(Program& app);
void wireSettings(Program& app);
void wireUpdateManager(Program& app);
void wireSystemSession(Program& app);
void wireNotification(Program& app);
void wireAnalytics(Program& app);
void wireShortcuts(Program& app);

// The application's own list of controllers added through the registry's
// door (App::addController), before the slots are filled.
void addControllers(Program& app);

}  // namespace Application
