/*
 * Builds presence statuses from a kind, carries them to and from ClientStatus packets, and picks
 * the one that stands for a user present at several locations. Statuses made here take name and
 * priority from the kind table, while a status read from a packet takes both as the sender wrote
 * them. The manager holds one status per location and compares priorities only when asked for the
 * current one.
 */
#include "ucc/ContactStatus.h"

#include "common/Logger.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

namespace {

struct KindEntry {
  const char* name;
  int32_t priority;
};

constexpr KindEntry kKinds[] = {{"", 50}, {"chat", 70}, {"away", 30}, {"xa", 20}, {"dnd", 90}};
constexpr int32_t kOtherPriority = 50;

// Kinds count from 1 and the table from 0, so kind 4 gives entry 3, "xa" with priority 20. Kind 0
// has no entry.
const KindEntry* findKind(uint32_t kind) { return kind >= 1 && kind <= 5 ? &kKinds[kind - 1] : nullptr; }

// The number is printed as signed: kind 7 gives "S7", kind 0xFFFFFFFF gives "S-1".
std::string otherName(uint32_t kind) { return "S" + std::to_string(static_cast<int32_t>(kind)); }

}  // namespace

ContactStatus::ContactStatus(uint32_t kind, std::string text) : kind(kind), text(std::move(text)) {
  const KindEntry* entry = findKind(kind);
  priority = entry ? entry->priority : kOtherPriority;
  name = entry ? entry->name : otherName(kind);
}

ContactStatus* ContactStatus::offline() {
  // Never destroyed: users hold it without counting past the process's end.
  static ContactStatus* const status = new ContactStatus;
  return status;
}

void ContactStatus::setKind(uint32_t newKind) {
  kind = newKind;
  if (const KindEntry* entry = findKind(newKind)) {
    name = entry->name;
    return;
  }
  name = otherName(newKind);
  priority = kOtherPriority;
}

void ContactStatusManager::setLocation(uint32_t location, ContactStatus* status) {
  m_locations[location] = RefObj::Ptr(status);
}

bool ContactStatusManager::delLocation(uint32_t location) {
  if (m_locations.erase(location) == 0) {
    LOG_PNC("UCC:: ContactStatusManager::delLocation(%u) - location not found", location);
    return false;
  }
  return true;
}

ContactStatus* ContactStatusManager::current() const {
  ContactStatus* best = nullptr;
  for (const auto& [location, ptr] : m_locations) {
    auto* status = ptr.as<ContactStatus>();
    // The map is walked in ascending order of location, so the strict comparison keeps the earlier
    // one on a tie: with 50 at locations 2 and 7, location 2 wins.
    if (!best || status->priority > best->priority) best = status;
  }
  return best ? best : ContactStatus::offline();
}

void readContactStatus(ContactStatus& status, const UCP::PKT::ClientStatus& packet) {
  using UCP::PKT::KVPacket;
  // The priority travels as a u32 and is cast back here, so a negative one survives the trip.
  status.priority = static_cast<int32_t>(packet.priority());
  status.kind = packet.kind();
  status.word = packet.word();
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 3: status.name = KVPacket::readString(c); break;
      case 2: status.text = KVPacket::readString(c); break;
      default: LOG_PNC("Ignore KV Entry 0x%08X in ClientStatus packet", c.key()); break;
    }
  }
}

void writeContactStatus(UCP::PKT::ClientStatus& packet, const ContactStatus& status) {
  packet.setPriority(static_cast<uint32_t>(status.priority));
  packet.setKind(status.kind);
  packet.setWord(status.word);
  packet.putString(3, status.name);
  packet.putString(2, status.text);
}

}  // namespace UCC
