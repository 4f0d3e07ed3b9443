// The display order of a contacts list's cards: higher rank first, equal
// ranks by sort key (byte-wise, a prefix first). Holds no references: the
// contacts list holds the cards.
//
// Threads: the chat client's loop, with its contacts list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UCC::UI {

class AContact;

struct ContactsArrayEntry {
  AContact* contact = nullptr;
  uint64_t rank = 0;
};

class ContactsArray {
 public:
  // After every entry that orders before or equal to the new one.
  void insert(AContact* contact, uint64_t rank);
  // The first entry of the card; a card not held is logged.
  void remove(AContact* contact);
  // Restores the order after sort keys changed (not stable).
  void sort();

  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  AContact* at(size_t index) const { return m_entries[index].contact; }
  const ContactsArrayEntry& entry(size_t index) const { return m_entries[index]; }

 private:
  std::vector<ContactsArrayEntry> m_entries;
};

}  // namespace UCC::UI
