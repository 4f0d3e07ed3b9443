// What a page may do beyond its own document, and nothing else: open an
// http, https or mailto address in the user's browser or mail program, read
// and write the pages' one state file, ask the user for files with the
// native dialogs, read and write clipboard text, place native video over
// its elements. Pages reach it as
// host.openUrl(...) and so on (the "host" root of the bridge).
//
// Each window has its own: dialogs belong to that window, clipboard text is
// read only shortly after the user pressed a key or button in it, and one
// call runs at a time (a call made while a dialog of the window is open is
// refused). Files the user chose reach the page as tokens (FileTokens.h).
//
// Threading: UI thread only. The window's bridge holds a reference.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/bridge/PageStateFile.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace uie::gtk {

class GtkPage;

class PagePowers : public sciter::om::asset<PagePowers> {
 public:
  // Opens a checked address; the default runs xdg-open without a shell.
  using UrlOpener = std::function<bool(const std::string& url)>;
  // How long after the user's key or button press a page may read the
  // clipboard.
  static constexpr std::chrono::milliseconds kGestureWindow{5000};

  PagePowers(std::string stateFilePath, std::weak_ptr<GtkPage> page);

  static void setUrlOpener(UrlOpener opener);
  // Whether an address may leave the program: http and https with a host,
  // and mailto with no fields but to, cc, bcc, subject and body (a mail
  // program must not attach files a page names).
  static bool isOpenableUrl(const std::string& url);
  // The folder a save dialog opens in: the user's downloads folder (the
  // desktop's own, else "Downloads" in the home folder), else the home
  // folder; never the program's working folder.
  static std::string saveFolder(const std::string& downloads, const std::string& home);
  // The folder an open dialog for pictures opens in: the user's pictures
  // folder (the desktop's own), else the home folder.
  static std::string pictureFolder(const std::string& pictures, const std::string& home);
  // Ends every open file dialog of every window as if the user had
  // cancelled it: its call returns with nothing chosen. How many it ended.
  static size_t closeDialogs();

  // Every argument must have its kind: a number is no address or text.
  bool openUrl(Value url);
  std::string readState();
  bool writeState(Value text);
  // options: {multiple, filters: [{name, patterns: ["*.png", ...]}],
  // folder}: folder "pictures" opens the dialog in pictureFolder. The
  // chosen files as [{token, name}] (name: the file's name without its
  // folder); empty when the user cancelled.
  std::vector<Value> openFileDialog(Value options);
  // options: {name}: the suggested file name. The chosen file as
  // {token, name}, or undefined when the user cancelled.
  Value saveFileDialog(Value options);
  std::string getClipboardText();
  bool setClipboardText(Value text);
  // GtkPage::keysBeforePress: how many keys the window took before the
  // last mouse button press on its view, since its document started.
  double keysBeforePress();
  // Native video at a page element: an id the page chose, bound to a stream
  // number; its place in the window (the element's whole box, which may
  // reach past the window's edges; an empty size hides it) with the
  // rectangles of the page's layers above it (x, y, width, height, four
  // numbers each, in the window; undefined for none), which the picture
  // leaves to the page, and the clip: the part of the window the element is
  // seen in (x, y, width, height; undefined: the whole box), outside which
  // nothing of the picture shows; its end.
  bool bindVideo(Value id, Value number, Value behaviours);
  bool placeVideo(Value id, Value x, Value y, Value width, Value height, Value cuts, Value clip);
  bool unbindVideo(Value id);

  const Passport* asset_get_passport() const override;

 protected:
  ~PagePowers() override = default;

 private:
  // Marks the window's one running call; throws when another runs.
  class Busy;
  std::shared_ptr<GtkPage> page() const;

  bridge::PageStateFile state_;
  std::weak_ptr<GtkPage> page_;
  bool busy_ = false;
};

}  // namespace uie::gtk
