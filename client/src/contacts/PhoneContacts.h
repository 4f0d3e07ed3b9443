// The user's telephone contacts as the web service holds them: a list loaded
// as JSON, searched by text and matched against a dialled or calling number.
// Two such lists exist: the contacts list and the blocked list (a
// BlockedContacts).
//
// Thread: UI thread only; a web reply arrives on the SDK's worker and is
// moved to the UI thread through the list's thread dispatcher.
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Observable.h"

class IThreadDispatcher;
namespace tb::web {
class string_entity;
}

namespace phone_contacts {

class PhoneContacts;
struct PhoneContact;

struct PhoneNumber {
  int32_t id = 0;
  std::string number;         // as entered
  std::string e164;           // the E.164 form
  std::string international;  // the international display form
  bool primary = false;

  void fromJSON(const rapidjson::Value& json);
  // Whether the number as entered is the key's number (digits only), never
  // another that merely ends alike: kMaxMatch when the digits are the same
  // (after an international "00"); the national number's digit count when
  // one is the other's national form (at least nine digits, or seven after
  // a trunk "0"), a country code of one to three digits left out; else 0.
  uint32_t matchNumber(const std::string& key) const;
};

inline constexpr uint32_t kMaxMatch = 0xFFFFFFFFu;

struct PhoneContact {
  uint64_t id = 0;
  std::string displayName;
  std::map<int32_t, std::shared_ptr<PhoneNumber>> numbers;
  std::shared_ptr<PhoneNumber> primaryNumber;
  PhoneContacts* owner = nullptr;
  bool blocked = false;

  bool fromJSON(const rapidjson::Value& json);
  // The best score of its numbers.
  uint32_t matchNumber(const std::string& key) const;
  // Makes the number primary (or none) and tells the web service; false
  // when the number is not the contact's or the SDK is not started.
  bool setPrimaryNumber(int32_t numberId, bool primary);
  // By text: the first number whose E.164, international or entered form is
  // the text; an empty text clears the primary number.
  bool setPrimaryNumber(const std::string& number);
};

// Every operation does nothing unless overridden.
class PhoneContactsListener {
 public:
  virtual ~PhoneContactsListener() = default;
  virtual void onContactsChanged(PhoneContacts* /*list*/) {}
  virtual void onContactsError(PhoneContacts* /*list*/) {}
  virtual void onBlockedChanged(PhoneContacts* /*list*/, uint64_t /*contactId*/, bool /*blocked*/) {}
  virtual void onBlockError(uint64_t /*contactId*/, bool /*block*/) {}
  virtual void onContactChanged(PhoneContact* /*contact*/) {}
};

class PhoneContacts : public gn::Observable<PhoneContactsListener> {
 public:
  struct SearchOptions {
    bool byName = false;
    bool byNumber = false;
    bool skipBlocked = false;
    bool caseSensitive = false;
    bool firstNumberOnly = false;
  };

  PhoneContacts();
  PhoneContacts(const PhoneContacts&) = delete;
  PhoneContacts& operator=(const PhoneContacts&) = delete;
  ~PhoneContacts();

  // Empties the credentials, the version and both maps.
  void reset();
  // Sends the list's request; false when nothing was sent (no credentials,
  // SDK not started, the web service refused it).
  bool load();
  void onLoadResponse(const std::shared_ptr<tb::web::string_entity>& reply);

  std::shared_ptr<PhoneContact> addContact(const rapidjson::Value& json);
  std::shared_ptr<PhoneContact> findById(uint64_t id) const;
  // The contact that owns the number (the number index, else the best
  // score of at least 6 final digits); a match is remembered in the index.
  std::shared_ptr<PhoneContact> findByNumber(const std::string& number);
  void removeContact(uint64_t id);
  void find(const std::string& query, std::vector<std::shared_ptr<PhoneContact>>& result,
            const SearchOptions& options) const;

  void setSubscriptionId(std::string id) { subscriptionId_ = std::move(id); }
  void setAccessToken(std::string token) { accessToken_ = std::move(token); }
  const std::string& subscriptionId() const { return subscriptionId_; }
  const std::string& accessToken() const { return accessToken_; }
  const std::string& versionHash() const { return versionHash_; }
  int32_t versionTimestamp() const { return versionTimestamp_; }
  bool isBlockedList() const { return blockedList_; }
  void setDispatcher(IThreadDispatcher* dispatcher) { link_->dispatcher = dispatcher; }
  IThreadDispatcher* dispatcher() const { return link_->dispatcher; }
  const std::map<uint64_t, std::shared_ptr<PhoneContact>>& contacts() const { return contacts_; }
  const std::map<std::string, std::shared_ptr<PhoneContact>>& numberIndex() const { return byNumber_; }

 protected:
  using ReplyWork = std::function<void(PhoneContacts& list, const std::shared_ptr<tb::web::string_entity>& reply)>;
  // A web reply handler that moves the reply to the UI thread through the
  // dispatcher (dropped without one) and gives it to work there, unless the
  // list has gone meanwhile.
  std::function<void(const std::shared_ptr<tb::web::string_entity>&)> replyHandler(ReplyWork work) const;

  bool blockedList_ = false;

 private:
  void fromJSON(const rapidjson::Value& root);

  std::string subscriptionId_;
  std::string accessToken_;  // never logged
  std::string versionHash_;
  int32_t versionTimestamp_ = 0;
  std::map<uint64_t, std::shared_ptr<PhoneContact>> contacts_;
  std::map<std::string, std::shared_ptr<PhoneContact>> byNumber_;
  // What a reply handler on the SDK's worker may reach: the dispatcher, and
  // the list while it lives (UI thread only).
  struct Link {
    std::atomic<IThreadDispatcher*> dispatcher{nullptr};
    PhoneContacts* list = nullptr;
  };
  std::shared_ptr<Link> link_;
};

// Whether the SDK reports itself started: no web request leaves before.
bool sdkStarted();

}  // namespace phone_contacts
