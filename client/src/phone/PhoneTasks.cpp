#include "phone/PhoneTasks.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "contacts/PhoneContacts.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"

namespace Phone {

TaskGetPhoneURL::TaskGetPhoneURL(uint32_t timeoutMs) : timeoutMs_(timeoutMs) {}
TaskGetPhoneURL::~TaskGetPhoneURL() = default;

void TaskGetPhoneURL::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    deadline_ = async::now() + timeoutMs_;
    if (Update::UpdateManager* updates = Application::App::getUpdateManager()) config_ = updates->webConfig();
    if (!config_) {
      LOG_WRN("[phone] No remote configuration");
      failed = true;
      return;
    }
    // A fetch of another action may be in flight: its end only lets this
    // task send its own query, whose answer is the one that counts. The
    // address is taken as that answer ends: another action's fetch may
    // replace the record before this task runs again.
    connection_ = config_->requestFinished.connect([this](bool) {
      if (!sentOwn_ || loaded) return;
      loaded = true;
      url = config_->data.url;
    });
    LOG_EVT("[phone] Load phone config");
    while (config_->inFlight && async::now() < deadline_) BOOST_ASIO_CORO_YIELD;
    if (!config_->inFlight) {
      sentOwn_ = true;
      config_->request("virtualphone", false, "");
    }
    while (!loaded && async::now() < deadline_) BOOST_ASIO_CORO_YIELD;
    connection_.disconnect();
    if (loaded) {
      LOG_EVT("[meeting] Config loaded. URL=%s", url.c_str());
    } else {
      failed = true;
      LOG_WRN("[phone] Phone config not loaded in %u ms", timeoutMs_);
    }
    config_.reset();
  }
}

TaskLookupNumber::TaskLookupNumber(std::weak_ptr<PhoneController> controller, std::string number,
                                   std::string status, uint32_t timeoutMs)
    : controller_(std::move(controller)),
      number_(std::move(number)),
      requestStatus_(std::move(status)),
      timeoutMs_(timeoutMs) {}
TaskLookupNumber::~TaskLookupNumber() = default;

void TaskLookupNumber::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    {
      auto controller = controller_.lock();
      std::shared_ptr<PhoneClient> client = controller ? controller->phoneClient() : nullptr;
      if (!client) {
        LOG_WRN("[phone] Number lookup without a phone client: %s", number_.c_str());
        failed = true;
        return;
      }
      connection_ = controller->numberLookupAnswered.connect(
          [this](const std::string& a, const std::string& b, const std::string& c) {
            if (a != number_) return;
            request = a;
            response = b;
            status = c;
            answered = true;
          });
      SPP::LookupRequest lookup;
      lookup.request = number_;
      lookup.status = requestStatus_;
      client->lookupNumber(lookup);
    }
    deadline_ = async::now() + timeoutMs_;
    while (!answered && async::now() < deadline_) BOOST_ASIO_CORO_YIELD;
    connection_.disconnect();
    if (!answered) {
      failed = true;
      LOG_WRN("[phone] Number lookup not answered in %u ms: %s", timeoutMs_, number_.c_str());
    }
  }
}

}  // namespace Phone

namespace Contacts {

TaskLoadPhoneContacts::TaskLoadPhoneContacts(uint32_t timeoutMs) : timeoutMs_(timeoutMs) {}
TaskLoadPhoneContacts::~TaskLoadPhoneContacts() = default;

void TaskLoadPhoneContacts::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    {
      Phone::PhoneServices& services = Phone::PhoneServices::instance();
      phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts();
      if (!contacts || !services.onContactsLoaded) {
        failed = true;
        return;
      }
      connection_ = services.onContactsLoaded([this] { done = true; });
      const Controllers::AccountIdentity tokens =
          services.accountTokens ? services.accountTokens() : Controllers::AccountIdentity{};
      contacts->reset();
      contacts->setSubscriptionId(tokens.subscription_id);
      contacts->setAccessToken(tokens.access_token);
      if (!contacts->load()) {
        connection_.disconnect();
        return;
      }
    }
    deadline_ = async::now() + timeoutMs_;
    while (!done && async::now() < deadline_) BOOST_ASIO_CORO_YIELD;
    connection_.disconnect();
    if (!done) {
      failed = true;
      LOG_WRN("[phone] Phone contacts not loaded in %u ms", timeoutMs_);
    }
  }
}

}  // namespace Contacts
