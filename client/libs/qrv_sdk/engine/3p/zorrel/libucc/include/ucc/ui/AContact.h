// A contact card: the contact information that comes with the user (roster
// side) and the one from the address book, plus the user object when one
// is known; it derives a display name, a sort key and a few flags from
// them. A card belongs to a group, to a users list as its watched contact,
// or to a contacts list.
//
// Threads: the chat client's loop only. Reference counted; the card counter
// is atomic.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ui/ContactInfo.h"

namespace UCC::UI {

class AUser;
class AUserInfo;

// An operation queued on a card until the client is ready; derived code
// supplies them, the object model queues none itself.
class ContactAction : public RefObj {
 public:
  explicit ContactAction(std::string name) : name(std::move(name)) {}
  virtual void onInfo(const ContactInfo& info) { (void)info; }
  virtual void onUser() {}
  virtual void run() {}
  virtual void cancel() {}

  const std::string name;
  ContactAction* next = nullptr;  // the card's list; the card holds one reference
};

class AContact : public RefObj {
 public:
  // Flag bits.
  static constexpr uint32_t kRosterOnly = 0x1;    // roster side only, no user object
  static constexpr uint32_t kRosterMarked = 0x2;  // roster side's flag value 2
  static constexpr uint32_t kBookMarked = 0x4;    // address book's flag value 1
  static constexpr uint32_t kNoRosterOnly = 0x8;  // keeps kRosterOnly clear
  static constexpr uint32_t kUserMarked = 0x20;   // the user's value129 is 2
  static constexpr uint32_t kDuplicate = 0x40;    // another card stands for the user

  explicit AContact(uint64_t ownerUid);

  // Each answers whether the display name changed.
  virtual bool setUser(AUser* user);
  virtual bool setRosterInfo(const ContactInfo& info);
  // Refused (PNC, false) while a user object is assigned.
  virtual bool setUserInfo(const AUserInfo& info);
  virtual bool setBookInfo(const ContactInfo& info);

  // Takes over the caller's reference; appended at the end.
  void queueAction(ContactAction* action);
  void cancelActions();
  void runFirstAction();
  bool hasActions() const { return m_actions != nullptr; }

  uint64_t userIdOf() const;
  AUser* user() const;

  // Upper case of the name, code point by code point, with one leading
  // blank when the name does not start with a letter.
  static std::string sortKeyOf(const std::string& name);
  // First and last name joined by a blank, or whichever is there.
  static std::string namesOf(const ContactInfo& info);

  const uint32_t id;
  uint32_t flags = 0;
  const uint64_t ownerUid;
  std::string displayName;
  std::string sortKey;
  std::string indexKey;
  ContactInfo rosterInfo;
  ContactInfo bookInfo;
  uint32_t duplicates = 0;

 protected:
  ~AContact() override;

 private:
  void updateFlags();
  bool updateDisplayName();

  RefObj::Ptr m_user;
  ContactAction* m_actions = nullptr;
};

}  // namespace UCC::UI
