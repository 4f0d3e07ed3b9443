// The test control channel: a Unix socket (enabled only by the environment
// variable QRV_UI_CONTROL) through which a test drives the real windows.
// One JSON request per line, one JSON answer per line, in order:
//
//   {"cmd":"windows"}                              -> [{"id","url","handle","state","loaded","stopped","title"}]
//   {"cmd":"eval","window":W,"script":BODY}        -> the JSON of BODY's return value
//                                                     (a function body; promises are awaited)
//   {"cmd":"wait-event","name":N,"timeout":MS}     -> the event's data
//   {"cmd":"post-event","name":N,"data":JSON}      -> null (posted as a native UI event)
//   {"cmd":"snapshot","window":W,"path":FILE}      -> null, FILE holds a PNG of the window
//                                                     (the page as WebKit draws it; with
//                                                     "mode":"screen" the window's area as
//                                                     the X server shows it, native video
//                                                     over the page included)
//   {"cmd":"native","name":N,"args":[...]}         -> what the program's command N answers
//                                                     (setControlCommand)
//
// Answers are {"ok":true,"result":...} or {"ok":false,"error":"..."}. W is
// a window's "window-id", its URL, or the URL's path under this://app/.
// "wait-event" answers with the first event of that name that arrived since
// the channel started and that no wait has answered before.
//
// Threading: UI thread (GLib default main context).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/engine/Events.h"

namespace uie::gtk {

class GtkPage;

class ControlChannel : private EventReceiver {
 public:
  ControlChannel();
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Listens on path: a stale socket there is replaced, any other file is
  // an error; the socket is for its owner only, and a connection of another
  // user is closed at once.
  bool start(const std::string& path, std::string* error);

  // The open window a selector names, or null.
  static std::shared_ptr<GtkPage> findWindow(const std::string& selector);

  struct Connection;

 private:
  bool onCustomEvent(const BehaviorEvent& event) override;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace uie::gtk
