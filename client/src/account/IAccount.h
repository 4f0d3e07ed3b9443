// How every part of the client reaches the signed-in account.
//
// Thread: every operation is called on the UI thread and every signal is
// emitted there.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountIdentity.h"
#include "account/AccountRecords.h"
#include "account/LoginCredentials.h"
#include "webapi/Service.h"
#include "webapi/TokenOwner.h"

namespace WebAPI {
class TaskWSCall_signup;
class TaskWSCall_getInvitation;
class TaskWSCall_updateSubscription;
class TaskWSCall_uploadFile;
class TaskWSCall_filesList;
class TaskWSCall_deleteFile;
class TaskWSCall_getFile;
class TaskWSCall_updateFile;
}  // namespace WebAPI

namespace Controllers {

class TaskLogin;
class TaskLoadSubscription;
class AdhocController;

class IAccount : public WebAPI::TokenOwner {
 public:
  // Sign-in, sign-up and sign-out. login and signup return the running task
  // of their kind when one runs.
  virtual std::shared_ptr<TaskLogin> login(const LoginCredentials& credentials, int mode) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_signup> signup(const LoginCredentials& credentials) = 0;
  virtual void logout() = 0;
  // Access token, refresh token and subscription id all non-empty.
  virtual bool isLoggedIn() const = 0;
  // A sign-in task is running.
  virtual bool isLoggingIn() const = 0;
  // Empty when signed out.
  virtual std::shared_ptr<TaskLoadSubscription> loadSubscription() = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_getInvitation> loadInvitation() = 0;

  // Subscription settings; empty when signed out.
  virtual std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setAudioAttribute(const std::string& key,
                                                                                   const std::string& value) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setCustomization(const std::string& key,
                                                                                  const std::string& value) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setResourcePassword(const std::string& password) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setResourcePasswordScope(
      const std::vector<std::string>& scope) = 0;

  virtual std::shared_ptr<web::Subscription> subscription() const = 0;
  virtual HostProfile& getHostProfile() = 0;
  virtual std::shared_ptr<web::ConferenceInvite> getInvitation() const = 0;
  virtual PersonalNumber& getPersonalNumber() = 0;
  virtual AccountIdentity& tokens() = 0;
  virtual CallingIdentity getCallingIdentity(std::shared_ptr<web::Subscription> subscription) = 0;
  virtual CallingIdentity getJoinIdentity(CallingIdentity identity) = 0;
  virtual CallingIdentity getHostIdentity(std::shared_ptr<web::Subscription> subscription) = 0;
  virtual std::string getDisplayName(std::shared_ptr<web::Subscription> subscription) = 0;
  virtual std::string getWebLink(const std::string& destination) = 0;
  virtual std::shared_ptr<AdhocController> adhocController() = 0;
  virtual JoinDefaults getJoinDefaults() = 0;

  // 0: no sign-in runs, or not a single-sign-on one; 1: a single-sign-on
  // sign-in with mode 0; 2: one with any other mode.
  virtual int getLoginKind() const = 0;
  // Marks the running sign-in cancelled and steps it once; nothing when none
  // runs.
  virtual void cancelLogin() = 0;
  virtual void reopenSsoBrowser() = 0;
  virtual bool showHeartBadge() = 0;
  virtual bool isPresenceEnabled() = 0;
  virtual std::string countryCode() = 0;
  virtual int getSubscriptionAsync(boost::function<void(std::shared_ptr<web::Subscription>)> callback) = 0;

  // Files of the account's storage: a new task on every call.
  virtual std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path,
                                                                    const std::string& resourceType,
                                                                    WebAPI::ProgressCallback progress) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(
      const tb::web::FileResourceListParameters& parameters) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& fileId) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& fileId) = 0;
  virtual std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& fileId,
                                                                    const std::string& description) = 0;

  // Earlier names of the command line.
  int ssoState() const { return getLoginKind(); }
  void cancelSso() { cancelLogin(); }
  // The names the screens use for the same answers.
  bool isSignedIn() const { return isLoggedIn(); }
  bool isSigningIn() const { return isLoggingIn(); }
  int getSsoState() const { return getLoginKind(); }

  // Emitted after a sign-in, a sign-up and a sign-out, and when the own
  // avatar changed.
  boost::signals2::signal<void()> accountChanged;
  // Whenever a non-empty subscription is set.
  boost::signals2::signal<void()> subscriptionChanged;
  // Results of the setting updates and of the invitation load: a
  // WebAPI::CallStatus, 0 for success.
  boost::signals2::signal<void(int)> audioAttrsUpdated;
  boost::signals2::signal<void(int)> customizationsUpdated;
  boost::signals2::signal<void(int)> resourcePasswordUpdated;
  boost::signals2::signal<void(int)> resourcePasswordScopeUpdated;
  boost::signals2::signal<void(int)> invitationChanged;
  // True when a sign-in or a sign-up starts, false when it ends.
  boost::signals2::signal<void(bool)> loginBusy;
  boost::signals2::signal<void(bool)> subscriptionUpdating;
  boost::signals2::signal<void(bool)> loggedInChanged;
  // Emitted by the personal-number task when the number changed.
  boost::signals2::signal<void()> personalNumberChanged;
  // After a sign-out because the service refused the sign-in's token: the
  // web status that says why (WebAPI::BadToken) and the account's e-mail,
  // for the sign-in form.
  boost::signals2::signal<void(int, const std::string&)> signedOutByService;

 protected:
  IAccount() = default;
  virtual ~IAccount() = default;
};

}  // namespace Controllers
