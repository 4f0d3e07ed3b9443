// The account controller's neighbour: the contacts, which follow the
// signed-in account.
#include "account/AccountController.h"
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "contacts/ContactsController.h"

namespace Application {

void wireAccount(Program& app) {
  app.controllers.account->setNeighbours({[] {
    if (auto contacts = App::getContactsController()) contacts->refreshAccount();
  }});
}

}  // namespace Application
