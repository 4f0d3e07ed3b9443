#include "contacts/ContactsController.h"

#include "common/Logger.h"

namespace Contacts {

void ContactsController::init() {
  LOG_DBG("[contacts] ContactsController::init");
}

void ContactsController::start() {
  LOG_DBG("[contacts] ContactsController::start");
}

void ContactsController::stop() {
  LOG_DBG("[contacts] ContactsController::stop");
}

void ContactsController::disconnectAccount() {
  LOG_DBG("[contacts] ContactsController::disconnectAccount");
  accountConnection_.disconnect();
}

}  // namespace Contacts
