/*
 * Keeps contact pointers ordered by rank, highest first, then by ascending sortKey. insert
 * searches by that order and reads sortKey through the pointer, so after a rank or key changes in
 * place, sort must run before the next insert.
 */
#include "ucc/ui/ContactsArray.h"

#include <algorithm>

#include "common/Logger.h"
#include "ucc/ui/AContact.h"

namespace UCC::UI {

namespace {

// a orders before b.
bool before(const ContactsArrayEntry& a, const ContactsArrayEntry& b) {
  if (a.rank != b.rank)
    return a.rank > b.rank;
  return a.contact->sortKey < b.contact->sortKey;
}

}  // namespace

void ContactsArray::insert(AContact* contact, uint64_t rank) {
  const ContactsArrayEntry made{contact, rank};
  // upper_bound puts a contact behind those equal to it.
  auto at = std::upper_bound(m_entries.begin(), m_entries.end(), made, before);
  m_entries.insert(at, made);
}

void ContactsArray::remove(AContact* contact) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(),
                         [contact](const ContactsArrayEntry& e) { return e.contact == contact; });
  if (it == m_entries.end()) {
    LOG_PNC("UCC::UI AContact[%p] not found", static_cast<void*>(contact));
    return;
  }
  m_entries.erase(it);
}

void ContactsArray::sort() { std::sort(m_entries.begin(), m_entries.end(), before); }

}  // namespace UCC::UI
