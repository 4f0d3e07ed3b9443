#include "contacts/ContactsController.h"

#include "account/AccountController.h"
#include "application/AppRegistry.h"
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

void ContactsController::refreshAccount() {
  auto account = Application::App::getAccountController();
  subscriptionId_ = account ? account->tokens().subscription_id : std::string();
  LOG_EVT("[contacts] refreshAccount sub=%s", subscriptionId_.c_str());
}

}  // namespace Contacts
