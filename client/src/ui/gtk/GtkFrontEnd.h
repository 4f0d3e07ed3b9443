// The choice of the UI engine's front end at start-up, and the GTK one:
// every sciter::window becomes a GtkWindow with a WebKit view of its page
// (see GtkPage.h). Without a display the headless back end is used instead.
//
// Threading: UI thread (the thread that owns the GLib default main context),
// before any window is made.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sciter {
class window;
}
namespace uie {
class Value;
}

namespace uie::gtk {

enum class FrontEnd { Gtk, Headless };

// With a display (X11; GDK_BACKEND is set to x11) installs the GTK back end,
// and, when QRV_UI_CONTROL names a socket path, the test control channel.
// Without one installs the headless back end and logs that it did.
FrontEnd startFrontEnd();
// Stops the control channel; windows stay.
void stopFrontEnd();

// The addresses of the online services (the service settings' URLs): the
// hosts a page's "this://net" request may name, read at each request.
// Without them pages reach no host at all.
void setWebEndpoints(std::function<std::vector<std::string>()> endpoints);
// The folders whose pictures (PNG, JPEG, GIF, WebP) a page may show as
// "this://picture/<absolute path>", read at each request.
void setPictureFolders(std::function<std::vector<std::string>()> folders);
// Told, with its real path, of a file of those folders that holds no whole
// picture (empty, cut short, something else) as a page asks for it; the
// page is refused it. On the UI thread.
void setDamagedPictureHandler(std::function<void(const std::string& file)> handler);

// The folder of the installation's brand (cobranding), read at each request:
// pages reach its files, and only those directly inside it, as
// "this://app/cobrand/<name>". Empty: there is none.
void setBrandFolder(std::function<std::string()> folder);

// The X11 display is usable from this process.
bool hasDisplay();

// Ends the open file dialogs of every window as if their user had cancelled
// them (each runs a loop of its own, which holds the program's until it
// ends): the program's exit does not wait for an answer.
void closeDialogs();

// A native command of the test control channel: a test sends
// {"cmd":"native","name":N,"args":[...]} and gets the command's answer (JSON
// text; empty for null). A command reports a failure by throwing a standard
// runtime error. Commands run on the UI thread; an empty one removes N.
using ControlCommand = std::function<std::string(const uie::Value& args)>;
void setControlCommand(const std::string& name, ControlCommand command);

// Asked, with the URL of its page, when the user asks to close a window (its
// close button, the window manager), before the page is: false keeps the
// window open, true lets the close go on. Without a handler every close
// goes on. One handler; an empty one removes it. Runs on the UI thread.
void setCloseRequestHandler(std::function<bool(const std::string& url)> handler);
bool mayCloseOnUserRequest(const std::string& url);

// Told, after the window is gone, with the URL of its page, when the user
// (or the page itself) has closed a window; the program's own closes are
// not reported. One handler; an empty one removes it.
void setWindowClosedByUserHandler(std::function<void(const std::string& url)> handler);
void notifyWindowClosedByUser(const std::string& url);

}  // namespace uie::gtk
