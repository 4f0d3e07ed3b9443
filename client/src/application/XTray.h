// Whether an XEmbed system tray (a dock of the X desktop) manages the
// default display's default screen: it owns the screen's tray selection.
// False without an X display. UI thread, with GTK running.
#pragma once

namespace Application {

bool xTrayPresent();

}  // namespace Application
