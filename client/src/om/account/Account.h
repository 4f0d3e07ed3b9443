// The script object "Account" that ScriptOM hands out: two facts about the
// signed-in account and the upload of a file the user chose. It keeps
// nothing: every call looks the account controller up again (none gives the
// neutral answers).
//
// Threading: UI thread, like every script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Account : public sciter::om::asset<Account> {
 public:
  // {"path": a file token of this run's file dialogs, "type": the resource
  // type}: starts the upload and reports nothing back. Any other "path" is a
  // script error, so a page cannot upload a file the user did not pick.
  void uploadFile(uie::Value file);
  bool presenceEnabled();
  // The contacts entry of the sidebar is shown in the sister brands' builds
  // only.
  bool contactsVisible();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Account() override = default;
};

}  // namespace OM
