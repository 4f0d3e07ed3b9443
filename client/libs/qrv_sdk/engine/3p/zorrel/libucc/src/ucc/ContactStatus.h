// Presence: the status of one location of a user (and the client's own),
// and the statuses of one user by location.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/RefObj.h"

namespace UCP::PKT {
class ClientStatus;
}

namespace UCC {

// Reference counted. Kinds 1-5 have names "", "chat", "away", "xa", "dnd"
// and priorities 50, 70, 30, 20, 90; any other kind is named "S<kind>" with
// priority 50.
class ContactStatus : public RefObj {
 public:
  // Kind 0, priority 0, empty name and text: what readContactStatus fills.
  ContactStatus() = default;
  // The kind with its name and priority; the wire word 0.
  ContactStatus(uint32_t kind, std::string text);

  // The process-wide offline status (kind 0, priority 0), shared by every
  // user without a status; it lives as long as the process.
  static ContactStatus* offline();

  // Replaces the name; changes the priority only for a kind outside the
  // table (to 50).
  void setKind(uint32_t kind);

  int32_t priority = 0;
  uint32_t kind = 0;
  std::string name;
  std::string text;
  // Carried with the status on the wire; 0 in the client's own.
  uint32_t word = 0;
};

// The statuses of one user by location (one thread: the chat object model's).
class ContactStatusManager {
 public:
  // Adds or replaces; takes a reference of its own.
  void setLocation(uint32_t location, ContactStatus* status);
  // False, with a PNC line, for a location that is not there.
  bool delLocation(uint32_t location);
  // The highest priority; among equal ones the lowest location; the offline
  // status when there is none. The caller takes a reference to keep it.
  ContactStatus* current() const;
  size_t size() const { return m_locations.size(); }

 private:
  std::map<uint32_t, RefObj::Ptr> m_locations;
};

// The ClientStatus body fields and entries (key 3 the name, key 2 the text;
// other keys are logged and skipped).
void readContactStatus(ContactStatus& status, const UCP::PKT::ClientStatus& packet);
// The client's own status: priority, kind and word into the body, then key 3
// the name and key 2 the text.
void writeContactStatus(UCP::PKT::ClientStatus& packet, const ContactStatus& status);

}  // namespace UCC
