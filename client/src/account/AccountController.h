// The account: the one holder of the signed-in identity, the host profile
// and the subscription, and of the tasks that sign in, sign up and load the
// subscription. The controller does no network work itself; every completion
// runs on the UI thread and updates the state, the preferences and the
// listeners ("account-change" is posted through the UI host).
//
// Thread: UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/IAccount.h"

namespace async {
class deferTask;
}

namespace Controllers {

class TaskLoadCountryCode;
class TaskUpdatePersonalNumber;

// The account's phone settings as far as others read them.
struct PhoneSettings {
  bool virtualPhoneAvailable = false;
};

class AccountController : public IAccount, public std::enable_shared_from_this<AccountController> {
 public:
  AccountController();
  ~AccountController() override;

  // Connects to other controllers' signals; needs the controller to be owned
  // by a shared pointer (throws std::bad_weak_ptr otherwise).
  void connectSignals();
  // The application's earlier name for connectSignals.
  void init() { connectSignals(); }
  // What the controller asks of its neighbours: contactsRefresh is called
  // whenever the signed-in account has changed, for the contacts, which
  // follow it. Set while the application wires the controllers. UI thread.
  struct Neighbours {
    std::function<void()> contactsRefresh;
  };
  void setNeighbours(Neighbours neighbours) { contactsRefresh_ = std::move(neighbours.contactsRefresh); }
  void startup();
  void shutdown();

  std::shared_ptr<TaskLogin> login(const LoginCredentials& credentials, int mode) override;
  // The command line's sign-ins run with mode 0.
  std::shared_ptr<TaskLogin> login(const LoginCredentials& credentials) { return login(credentials, 0); }
  std::shared_ptr<WebAPI::TaskWSCall_signup> signup(const LoginCredentials& credentials) override;
  void logout() override;
  bool isLoggedIn() const override;
  bool isLoggingIn() const override { return loginTask_ != nullptr || signupTask_ != nullptr; }
  std::shared_ptr<TaskLoadSubscription> loadSubscription() override;
  std::shared_ptr<WebAPI::TaskWSCall_getInvitation> loadInvitation() override;
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setAudioAttribute(const std::string& key,
                                                                           const std::string& value) override;
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setCustomization(const std::string& key,
                                                                          const std::string& value) override;
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setResourcePassword(const std::string& password) override;
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setResourcePasswordScope(
      const std::vector<std::string>& scope) override;
  std::shared_ptr<web::Subscription> subscription() const override { return subscription_; }
  HostProfile& getHostProfile() override { return hostProfile_; }
  std::shared_ptr<web::ConferenceInvite> getInvitation() const override { return invitation_; }
  PersonalNumber& getPersonalNumber() override;
  AccountIdentity& tokens() override { return identity_; }
  CallingIdentity getCallingIdentity(std::shared_ptr<web::Subscription> subscription) override;
  CallingIdentity getJoinIdentity(CallingIdentity identity) override { return identity; }
  CallingIdentity getHostIdentity(std::shared_ptr<web::Subscription> subscription) override;
  std::string getDisplayName(std::shared_ptr<web::Subscription> subscription) override;
  std::string getWebLink(const std::string& destination) override;
  std::shared_ptr<AdhocController> adhocController() override { return adhoc_; }
  JoinDefaults getJoinDefaults() override;
  int getLoginKind() const override;
  void cancelLogin() override;
  void reopenSsoBrowser() override;
  bool showHeartBadge() override;
  bool isPresenceEnabled() override { return subscription_ && subscription_->enable_presence; }
  void updateTokens(const std::string& accessToken, const std::string& refreshToken) override;
  uint64_t signInGeneration() const override { return generation_.load(); }
  std::string countryCode() override { return countryCode_; }
  int getSubscriptionAsync(boost::function<void(std::shared_ptr<web::Subscription>)> callback) override;
  std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path, const std::string& resourceType,
                                                            WebAPI::ProgressCallback progress) override;
  std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(
      const tb::web::FileResourceListParameters& parameters) override;
  std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& fileId) override;
  std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& fileId) override;
  std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& fileId,
                                                            const std::string& description) override;

  // Takes the subscription; with store, its keys go into the identity and
  // the host profile, and both into the preferences.
  void setSubscription(std::shared_ptr<web::Subscription> subscription, bool store);
  // Takes the pair into the identity (and, with store, the preferences) and
  // hands the identity to the web-service layer.
  void setAccessTokens(const tb::web::AccessTokenCache& tokens, bool store);

  PhoneSettings phoneSettings() const { return phoneSettings_; }
  void setPhoneSettings(const PhoneSettings& settings) { phoneSettings_ = settings; }
  void setCountryCode(const std::string& code) { countryCode_ = code; }

 private:
  void onLoginDone(const std::shared_ptr<TaskLogin>& task);
  void onSignupDone(const std::shared_ptr<WebAPI::TaskWSCall_signup>& task);
  void onSubscriptionLoaded(const std::shared_ptr<TaskLoadSubscription>& task);
  // Forgets a running subscription load (its result is ignored when it comes).
  void dropSubscriptionLoad();
  void answerSubscriptionWaiters(const std::shared_ptr<web::Subscription>& subscription);
  void onInvitationLoaded(const std::shared_ptr<WebAPI::TaskWSCall_getInvitation>& task);
  // Drops the cached invitation; a pending expiry never runs.
  void dropInvitation();
  void cancelInvitationExpiry();
  void onLocaleChanged();
  void onAvatarChanged(uint64_t subscriptionId);
  // Sets or clears the own-account mark of the current subscription's avatar.
  void markOwnAvatar(bool own);
  // Restarts the personal-number task, making it first when there is none.
  void restartPersonalNumber();
  void startPersonalNumber();
  // Starts the country-code load unless the code is known or being loaded.
  void loadCountryCode();
  // The contacts follow the signed-in account.
  void refreshContacts();
  // One subscription change at a time: a body asked for while one runs waits
  // under its key, replacing an earlier waiting body of the same key, and
  // goes out when the running one ends. Each change reports through its own
  // result signal, also when it is refused for want of a sign-in.
  struct SubscriptionUpdate {
    std::string key;
    std::string body;
    std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> task;
    boost::signals2::signal<void(int)>* result = nullptr;
  };
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> updateSubscription(const std::string& key,
                                                                           const std::string& body,
                                                                           boost::signals2::signal<void(int)>& result);
  void sendSubscriptionUpdate(SubscriptionUpdate update);
  void onSubscriptionUpdated(const std::shared_ptr<WebAPI::TaskWSCall_updateSubscription>& task);

  std::shared_ptr<web::Subscription> subscription_;
  std::shared_ptr<web::ConferenceInvite> invitation_;
  std::shared_ptr<AdhocController> adhoc_;
  AccountIdentity identity_;
  HostProfile hostProfile_;
  std::shared_ptr<TaskLogin> loginTask_;
  std::shared_ptr<WebAPI::TaskWSCall_signup> signupTask_;
  std::shared_ptr<TaskLoadSubscription> subscriptionTask_;
  std::shared_ptr<TaskUpdatePersonalNumber> personalNumberTask_;
  std::shared_ptr<WebAPI::TaskWSCall_getInvitation> invitationTask_;
  std::shared_ptr<async::deferTask> invitationExpiry_;
  std::shared_ptr<TaskLoadCountryCode> countryCodeTask_;
  std::optional<SubscriptionUpdate> runningUpdate_;
  std::deque<SubscriptionUpdate> waitingUpdates_;
  std::vector<boost::signals2::connection> connections_;
  std::function<void()> contactsRefresh_;
  std::vector<boost::function<void(std::shared_ptr<web::Subscription>)>> pendingSubscriptionCallbacks_;
  PersonalNumber personalNumber_;
  std::string countryCode_;
  PhoneSettings phoneSettings_;
  // Read by the web-service facade from the caller's thread.
  std::atomic<uint64_t> generation_{1};
};

}  // namespace Controllers
