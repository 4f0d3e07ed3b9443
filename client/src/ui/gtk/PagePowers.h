// What a page may do beyond its own document, and nothing else: open an
// http, https or mailto address in the user's browser or mail program, read
// and write the pages' one state file, ask the user for files with the
// native dialogs, read and write clipboard text. Pages reach it as
// host.openUrl(...) and so on (the "host" root of the bridge).
//
// Threading: UI thread only. Each window's bridge holds a reference.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/bridge/PageStateFile.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace uie::gtk {

class PagePowers : public sciter::om::asset<PagePowers> {
 public:
  // Opens a checked address; the default runs xdg-open without a shell.
  using UrlOpener = std::function<bool(const std::string& url)>;

  explicit PagePowers(std::string stateFilePath);

  static void setUrlOpener(UrlOpener opener);
  // Whether an address may leave the program: http, https and mailto only.
  static bool isOpenableUrl(const std::string& url);

  bool openUrl(const std::string& url);
  std::string readState();
  bool writeState(const std::string& text);
  // options: {title, multiple, filters: [{name, patterns: ["*.png", ...]}]}.
  // The chosen paths; empty when the user cancelled.
  std::vector<Value> openFileDialog(Value options);
  // options: {title, name}. The chosen path, or the empty text.
  std::string saveFileDialog(Value options);
  std::string getClipboardText();
  bool setClipboardText(const std::string& text);

  const Passport* asset_get_passport() const override;

 protected:
  ~PagePowers() override = default;

 private:
  bridge::PageStateFile state_;
};

}  // namespace uie::gtk
