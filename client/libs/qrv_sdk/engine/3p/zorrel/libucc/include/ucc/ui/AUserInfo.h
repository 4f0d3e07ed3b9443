// What the object model knows about one user: id, names, e-mail, phone,
// profile text, the roster groups that list the user, a presence status and
// a few numbers of the protocol's user record.
//
// Threads: the resolver's master on the network worker only; clones reach
// the chat client's loop through syncUI and are used there only.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/ContactStatus.h"
#include "ucc/ui/AObjectInfo.h"

namespace UCC::UI {

class ContactInfo;

class AUserInfo : public AObjectInfo {
 public:
  explicit AUserInfo(uint64_t userId);

  // The roster groups: 4 ids inside the object, a heap block beyond.
  uint32_t groupCount() const { return m_groupCount; }
  uint64_t group(uint32_t index) const { return m_groups[index]; }
  const uint64_t* groupsBegin() const { return m_groups; }
  const uint64_t* groupsEnd() const { return m_groups + m_groupCount; }
  bool groupsOnHeap() const { return m_groups != m_inline; }
  bool isInGroup(uint64_t groupId) const;
  // Appends, growing the room by 4 ids at a time.
  void addGroup(uint64_t groupId);
  // Removes the id, moving the last one into its place; false when absent.
  bool removeGroup(uint64_t groupId);
  void setGroup(uint32_t index, uint64_t groupId) { m_groups[index] = groupId; }
  void clearGroups() { m_groupCount = 0; }

  // Names and profile of an address-book contact: the display name is the
  // first and last name joined by a blank, or whichever is there.
  void setNames(const ContactInfo& contact);
  // False, changing nothing, when the status equals the current one.
  bool setStatus(ContactStatus* status);
  ContactStatus& status() const { return *m_status.as<ContactStatus>(); }
  void dump(std::string& out) const;

  void updateResolved(Resolver& r) override { (void)r; }
  AObjectInfo* clone() override;
  // Hands the copy to the persona's users list; a persona the client root
  // does not know gets a PNC line.
  void applyToUI(NetClient& client, uint64_t personaUid) override;

  const uint64_t userId;
  std::string displayName;
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string phone;
  std::string profile;  // JSON
  uint64_t value117 = 0;
  uint32_t value129 = 0;  // 2 marks a card (flag 0x20)
  uint32_t value130 = 0;
  uint64_t value76 = 0;
  uint32_t value110 = 0;

 protected:
  AUserInfo(const AUserInfo& other);
  ~AUserInfo() override;
  void replaceStatus(ContactStatus* status) { m_status = RefObj::Ptr(status); }

 private:
  void reserveGroups(uint32_t capacity);

  uint64_t m_inline[4] = {};
  uint64_t* m_groups = m_inline;
  uint32_t m_groupCount = 0;
  uint32_t m_groupCapacity = 4;
  RefObj::Ptr m_status;  // never empty
};

// Two statuses are equal when priority, kind, third number, name and text are.
bool sameStatus(const ContactStatus& a, const ContactStatus& b);

}  // namespace UCC::UI
