// The script object "I18n" that ScriptOM hands out (stateless: it looks its controller up at each call).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class I18n : public sciter::om::asset<I18n> {
 public:

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~I18n() override = default;
};

}  // namespace OM
