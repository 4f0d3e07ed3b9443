// The script object "ShareWindows": the windows over a shared monitor as
// the meeting window's share script and the frame windows read them
// (shown, on which monitor, the shared area, the whiteboard window). It
// holds nothing; "share-windows-change" tells the pages to read again.
//
// Threading: UI thread. Made and kept by the screen-sharing script object.
#pragma once

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class ShareWindows : public sciter::om::asset<ShareWindows> {
 public:
  // Undefined while no conference runs.
  uie::Value getState();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ShareWindows() override = default;
};

}  // namespace OM
