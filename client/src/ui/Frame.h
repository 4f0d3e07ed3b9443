// The base of the program's windows: an engine window showing one page of
// the UI archive.
//
// Lifetime: as every engine window, it holds a reference on itself until its
// native window is destroyed; the UI host holds another while it keeps it.
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/engine/Window.h"

namespace Controllers {

class Frame : public sciter::window {
 public:
  // Title bar and minimize/maximize controls, plus tool window when asked;
  // size and position come from the page's root element.
  Frame(bool toolWindow, const char* url);

  // Starts loading the window's page. Kept out of the constructor so that
  // the owner has stored the window before the page (and whatever its
  // loading tells the program) can reach it.
  bool loadPage() { return load(url_); }

  // Whether the native window may be used.
  virtual bool isAvailable() const;
  virtual bool isMaximizedOrFullScreen() const;

  // "http*" addresses (a page's "this://net/" fetches among them) go to the
  // UI host's web requests; everything else to the standard loading.
  uie::LoadResult loadData(uie::LoadDataRequest& rq) override;

 protected:
  ~Frame() override = default;

 private:
  const char* url_;
};

}  // namespace Controllers
