/*
 * Keeps a list of telephone contacts in step with the web service. load() sends the request,
 * replyHandler carries the answer from the SDK's worker to the UI thread, and onLoadResponse
 * checks it, fills the maps and tells the listeners. Two maps share the contacts: contacts_ by id,
 * and byNumber_ by number text, which starts with the E.164 forms and grows as findByNumber
 * remembers matches. An entry in byNumber_ must point to a contact that contacts_ holds, so
 * addContact and removeContact change both. Credentials must be set before load() can send
 * anything.
 */
#include "contacts/PhoneContacts.h"

#include <exception>

#include "application/TBService.h"
#include "common/Logger.h"
#include "spc/Destination.h"
#include "teamchat/ThreadDispatcher.h"
#include "webservices/DataEntity.h"
#include "webservices/RequestParameters.h"
#include "webservices/ServicesProxy.h"

namespace phone_contacts {

namespace {

const rapidjson::Value kNull;

// Gives a Null value for an absent member or a non-object parent, so callers can go straight to a
// type test such as IsString(). RapidJSON's own FindMember asserts on a non-object, hence the
// check first.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return kNull;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? kNull : it->value;
}

std::string stringOf(const rapidjson::Value& value) {
  // The explicit length keeps a text whole even if it contains a zero character.
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : std::string();
}

// Folds ASCII letters alone, whatever the locale. Bytes of UTF-8 sequences pass unchanged, so an
// accented capital and its small letter still differ in a search without case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Blanks, brackets, plus and minus signs and full stops removed; a leading
// plus kept.
std::string cleanNumber(const std::string& text) {
  // "+1 (415) 555-0111" becomes "+14155550111". The plus is kept when it is the very first
  // character; after a leading blank it is dropped like the others. Letters stay in.
  std::string out;
  if (!text.empty() && text[0] == '+') out.push_back('+');
  for (char c : text)
    if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') out.push_back(c);
  return out;
}

}  // namespace

// The proxy is tested too because callers use servicesProxy() straight after a true result.
bool sdkStarted() { return TBService::instance().started() && TBService::instance().servicesProxy() != nullptr; }

// --- PhoneNumber -----------------------------------------------------------

void PhoneNumber::fromJSON(const rapidjson::Value& json) {
  try {
    if (!json.IsObject()) return;
    const rapidjson::Value& idValue = member(json, "id");
    // An id that does not fit 32 bits fails IsInt() and leaves id as it was, 0 for a new object.
    // The texts below, in contrast, are overwritten with an empty string when absent.
    if (idValue.IsInt()) id = idValue.GetInt();
    number = stringOf(member(json, "phone_number"));
    e164 = stringOf(member(json, "e164_phone_number"));
    international = stringOf(member(json, "international_format_phone_number"));
    const rapidjson::Value& primaryValue = member(json, "primary");
    // A JSON true or false is required; the text "true" leaves the flag unchanged.
    if (primaryValue.IsBool()) primary = primaryValue.GetBool();
  } catch (const std::exception& e) {
    LOG_PNC("PhoneNumber::fromJSON exception %s", e.what());
  }
}

namespace {

// The digits without an international call prefix "00".
std::string_view withoutCallPrefix(std::string_view digits) {
  // A text of just "00" is returned as it is, so a non-empty input never becomes empty here.
  return digits.size() > 2 && digits.substr(0, 2) == "00" ? digits.substr(2) : digits;
}

}  // namespace

// Normalises its own number but not the key, which the caller must have put through
// SPC::normalizePhoneNumber, as findByNumber does.
uint32_t PhoneNumber::matchNumber(const std::string& key) const {
  if (number.empty() || key.empty()) return 0;
  // The views below point into this string, so it has to be a named local that outlives them.
  const std::string normalised = SPC::normalizePhoneNumber(number);
  const std::string_view mine = withoutCallPrefix(normalised), theirs = withoutCallPrefix(key);
  if (mine.empty() || theirs.empty()) return 0;
  if (mine == theirs) {
    LOG_INF("PhoneNumber::matchNumber MAX matching");
    return kMaxMatch;
  }
  // The national form of the longer one: the shorter one, without its trunk
  // "0", after a country code of one to three digits. Without a trunk "0"
  // only a number of national length counts: a short local number is no
  // national form (it would match every area's number ending like it).
  std::string_view shorter = mine.size() < theirs.size() ? mine : theirs;
  const std::string_view longer = mine.size() < theirs.size() ? theirs : mine;
  // The size test keeps a lone "0" from being cut to nothing.
  const bool trunk = shorter.size() > 1 && shorter.front() == '0';
  if (trunk) shorter.remove_prefix(1);
  constexpr size_t kShortestWithTrunk = 7, kShortestNational = 9;
  // Taken after the trunk "0" has gone, so it counts what the longer number has in front of the
  // national part. Key "02079460958" against "442079460958": the key shrinks to "2079460958",
  // extra is 12 - 10 = 2, the remainder is equal and the score is 10.
  const size_t extra = longer.size() - shorter.size();
  if (shorter.size() >= (trunk ? kShortestWithTrunk : kShortestNational) && extra >= 1 && extra <= 3 &&
      longer.substr(extra) == shorter)
    return static_cast<uint32_t>(shorter.size());
  return 0;
}

// --- PhoneContact ----------------------------------------------------------

bool PhoneContact::fromJSON(const rapidjson::Value& json) {
  if (!json.IsObject()) return false;
  try {
    const rapidjson::Value& idValue = member(json, "id");
    // A negative or non-integer id is not a Uint64 and leaves id at its earlier value, 0 for a new
    // contact.
    if (idValue.IsUint64()) id = idValue.GetUint64();
    displayName = stringOf(member(json, "display_name"));
    blocked = member(json, "blocked").IsTrue();
    numbers.clear();
    const rapidjson::Value& list = member(json, "contact_phone_numbers");
    if (list.IsArray()) {
      for (const rapidjson::Value& item : list.GetArray()) {
        auto n = std::make_shared<PhoneNumber>();
        n->fromJSON(item);
        numbers.emplace(n->id, n);
        // When several numbers carry the flag, the last one in the array becomes primaryNumber.
        if (n->primary) primaryNumber = n;
      }
    }
    return true;
  } catch (const std::exception& e) {
    LOG_PNC("PhoneContact::fromJSON exception %s", e.what());
    return false;
  }
}

// The key must already be normalised. An exact match ends the loop, since no score can exceed
// kMaxMatch.
uint32_t PhoneContact::matchNumber(const std::string& key) const {
  uint32_t best = 0;
  for (const auto& [nid, n] : numbers) {
    (void)nid;
    best = std::max(best, n->matchNumber(key));
    if (best == kMaxMatch) break;
  }
  return best;
}

bool PhoneContact::setPrimaryNumber(int32_t numberId, bool primary) {
  auto it = numbers.find(numberId);
  // Both checks come before any change, so a false result leaves the contact untouched and the
  // listeners unnotified.
  if (it == numbers.end() || !sdkStarted()) return false;
  tb::web::ContactPhoneNumberParameters p;
  if (owner) {
    p.access_token = owner->accessToken();
    p.subscriptionId = owner->subscriptionId();
  }
  p.phoneNumber.contactId = std::to_string(id);
  p.phoneNumber.id = numberId;
  p.phoneNumber.primary = primary;
  // With primary false the contact ends up with no primary number, whichever of its numbers
  // numberId names.
  primaryNumber = primary ? it->second : nullptr;
  // The numbers' own flags follow: they are what a contact's number list shows.
  for (auto& [nid, n] : numbers) n->primary = primary && nid == numberId;
  // The handlers are empty: the local state has already changed and does not wait for the
  // service's answer. True therefore does not mean that the service accepted the update.
  TBService::instance().servicesProxy()->updateContactPhoneNumber(p, tb::web::Handlers());
  if (owner) owner->notify([this](PhoneContactsListener* l) { l->onContactChanged(this); });
  return true;
}

bool PhoneContact::setPrimaryNumber(const std::string& text) {
  if (text.empty()) return primaryNumber ? setPrimaryNumber(primaryNumber->id, false) : false;
  // Compares the texts exactly, without normalising. Numbers are tried in ascending id order, and
  // the first hit decides.
  for (const auto& [nid, n] : numbers)
    if (n->e164 == text || n->international == text || n->number == text) return setPrimaryNumber(nid, true);
  return false;
}

// --- PhoneContacts ---------------------------------------------------------

void PhoneContacts::reset() {
  // Observers, the dispatcher and the list's kind stay as they are. Contacts that callers still
  // hold through a shared_ptr outlive the maps.
  subscriptionId_.clear();
  accessToken_.clear();
  versionHash_.clear();
  versionTimestamp_ = 0;
  contacts_.clear();
  byNumber_.clear();
}

PhoneContacts::PhoneContacts() : link_(std::make_shared<Link>()) { link_->list = this; }

// Replies still under way hold link_ and find the null here instead of a dead list. The pointer is
// not atomic, so destruction belongs on the UI thread, where the handlers read it.
PhoneContacts::~PhoneContacts() { link_->list = nullptr; }

std::function<void(const std::shared_ptr<tb::web::string_entity>&)> PhoneContacts::replyHandler(ReplyWork work) const {
  // Captures the link and not this, because the list may be destroyed before the reply comes. On
  // the worker just the atomic dispatcher is read; list is looked at inside the dispatched job.
  return [link = link_, work = std::move(work)](const std::shared_ptr<tb::web::string_entity>& reply) {
    IThreadDispatcher* dispatcher = link->dispatcher.load();
    if (!dispatcher) return;
    dispatcher->dispatch([link, work, reply] {
      if (link->list) work(*link->list, reply);
    });
  };
}

bool PhoneContacts::load() {
  if (subscriptionId_.empty() || accessToken_.empty()) return false;
  if (!sdkStarted()) return false;
  tb::web::ContactsParameters p;
  p.access_token = accessToken_;
  p.subscriptionId = subscriptionId_;
  tb::web::Handlers handlers;
  handlers.onResult = replyHandler([](PhoneContacts& list, const auto& reply) { list.onLoadResponse(reply); });
  auto proxy = TBService::instance().servicesProxy();
  // True means the request was taken; the outcome follows through onLoadResponse and the
  // listeners.
  return blockedList_ ? proxy->getBlockedContacts(p, std::move(handlers)) : proxy->getContacts(p, std::move(handlers));
}

void PhoneContacts::onLoadResponse(const std::shared_ptr<tb::web::string_entity>& reply) {
  try {
    tb::web::data_entity entity;
    if (reply) entity = *reply;
    if (!reply || !entity.isValid()) {
      LOG_FLT("PhoneContacts::onLoadResponse invalid entity");
      notify([this](PhoneContactsListener* l) { l->onContactsError(this); });
      return;
    }
    const rapidjson::Document& root = entity.parse();
    const rapidjson::Value& retcode = member(root, "retcode");
    // An absent or null retcode counts as success. One of another type, such as a text, becomes -1
    // and so an error.
    const int64_t code = retcode.IsInt64() ? retcode.GetInt64() : (retcode.IsNull() ? 0 : -1);
    if (code != 0) {
      LOG_FLT("PhoneContacts::onLoadResponse error retcode %lld", static_cast<long long>(code));
      notify([this](PhoneContactsListener* l) { l->onContactsError(this); });
      return;
    }
    // A root that is no object gets this far, since its retcode reads as Null; it adds nothing,
    // yet the listeners hear of a change.
    fromJSON(root);
    notify([this](PhoneContactsListener* l) { l->onContactsChanged(this); });
  } catch (const std::exception& e) {
    LOG_PNC("PhoneContacts::onLoadResponse exception %s", e.what());
    notify([this](PhoneContactsListener* l) { l->onContactsError(this); });
  }
}

void PhoneContacts::fromJSON(const rapidjson::Value& root) {
  if (!root.IsObject()) return;
  versionHash_ = stringOf(member(root, "version_hash"));
  const rapidjson::Value& ts = member(root, "version_timestamp");
  // Keeps the low 32 bits: 4294967297, which is 2^32 + 1, gives 1. The unsigned branch takes
  // values above the int64 range; anything that is no integer gives 0.
  versionTimestamp_ = ts.IsInt64() ? static_cast<int32_t>(static_cast<uint32_t>(ts.GetInt64()))
                      : ts.IsUint64() ? static_cast<int32_t>(static_cast<uint32_t>(ts.GetUint64()))
                                      : 0;
  const rapidjson::Value& list = member(root, "contacts");
  if (!list.IsArray()) return;
  for (const rapidjson::Value& item : list.GetArray()) addContact(item);
}

std::shared_ptr<PhoneContact> PhoneContacts::addContact(const rapidjson::Value& json) {
  auto contact = std::make_shared<PhoneContact>();
  contact->owner = this;
  // The result is not consulted: an item that is no object still yields a contact, with id 0 and
  // empty fields.
  contact->fromJSON(json);
  // A contact whose id the list already holds is not entered, and neither
  // are its numbers: the index leads only to contacts the list holds.
  if (!contacts_.emplace(contact->id, contact).second) return contact;
  for (const auto& [nid, n] : contact->numbers) {
    (void)nid;
    // emplace keeps the earlier entry, so of two contacts with the same E.164 number the first one
    // added stays in the index.
    if (!n->e164.empty()) byNumber_.emplace(n->e164, contact);
  }
  return contact;
}

std::shared_ptr<PhoneContact> PhoneContacts::findById(uint64_t id) const {
  auto it = contacts_.find(id);
  return it == contacts_.end() ? nullptr : it->second;
}

std::shared_ptr<PhoneContact> PhoneContacts::findByNumber(const std::string& number) {
  const std::string key = SPC::normalizePhoneNumber(number);
  auto known = byNumber_.find(key);
  if (known != byNumber_.end()) return known->second;
  std::shared_ptr<PhoneContact> found;
  uint32_t best = 0;
  for (const auto& [id, contact] : contacts_) {
    (void)id;
    const uint32_t score = contact->matchNumber(key);
    // The strict comparison lets the lowest id win a tie, because the map runs in ascending id
    // order.
    if (score > best) {
      best = score;
      found = contact;
      if (best == kMaxMatch) break;
    }
  }
  if (found) {
    LOG_INF("PhoneContacts::findByNumber matched contact: %llu", static_cast<unsigned long long>(found->id));
    // The next lookup of this key is answered from the index without scoring. Misses are not
    // stored, so a contact added later can still be found.
    byNumber_.emplace(key, found);
  }
  return found;
}

void PhoneContacts::removeContact(uint64_t id) {
  auto it = contacts_.find(id);
  if (it == contacts_.end()) {
    LOG_WRN("PhoneContacts::removeContact: missing contact: %llu", static_cast<unsigned long long>(id));
    return;
  }
  const std::shared_ptr<PhoneContact> contact = it->second;
  for (const auto& [nid, n] : contact->numbers) {
    (void)nid;
    if (!n->e164.empty()) byNumber_.erase(n->e164);
  }
  // findByNumber may have stored the contact under further keys that are not its E.164 texts, so
  // the whole index is searched for the contact itself. erase returns the following iterator,
  // which keeps the loop valid.
  for (auto entry = byNumber_.begin(); entry != byNumber_.end();)
    entry = entry->second == contact ? byNumber_.erase(entry) : std::next(entry);
  contacts_.erase(it);
}

// Appends to result without clearing it, in ascending contact id order. An empty query matches
// every name, because find() of an empty text succeeds at position 0.
void PhoneContacts::find(const std::string& query, std::vector<std::shared_ptr<PhoneContact>>& result,
                         const SearchOptions& options) const {
  if (!options.byName && !options.byNumber) return;
  const std::string q = options.caseSensitive ? query : lower(query);
  const std::string qn = cleanNumber(q);
  for (const auto& [id, contact] : contacts_) {
    (void)id;
    if (options.skipBlocked && contact->blocked) continue;
    bool match = false;
    if (options.byName) {
      const std::string name = options.caseSensitive ? contact->displayName : lower(contact->displayName);
      match = name.find(q) != std::string::npos;
    }
    if (!match && options.byNumber) {
      for (const auto& [nid, n] : contact->numbers) {
        (void)nid;
        // Just the international form is searched; a number without one cannot match a non-empty
        // query, even if its entered form contains it.
        if (cleanNumber(n->international).find(qn) != std::string::npos) {
          match = true;
          break;
        }
        // The first number is the one with the lowest id, which need not be the primary one.
        if (options.firstNumberOnly) break;
      }
    }
    if (match) result.push_back(contact);
  }
}

}  // namespace phone_contacts
