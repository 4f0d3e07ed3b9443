#include "ucc/ui/PhoneNumberInfo.h"

#include "common/Logger.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

using UCP::PKT::KVPacket;

namespace {

// Steps into the group when the reader stands on its opening entry.
void enterGroup(KVPacket::Cursor& c) {
  if (KVPacket::hasEntry(c) && KVPacket::isGroupStart(c))
    KVPacket::skipEntry(c);
}

// Reads a group's entries with take(cursor) → false for an unknown key. An
// unknown entry that opens a group goes whole, so its own end marker cannot
// end this group early.
template <class Take>
void readGroup(KVPacket::Cursor& c, bool skipClose, void (*logSkip)(uint32_t key), Take&& take) {
  enterGroup(c);
  while (KVPacket::hasEntry(c)) {
    if (c.number() == 0) {
      if (skipClose)
        KVPacket::skipEntry(c);
      return;
    }
    if (!take(c)) {
      logSkip(c.key());
      KVPacket::skipItem(c);
      continue;
    }
    KVPacket::skipEntry(c);
  }
  // The end marker is missing (a packet cut short): nothing more to step over.
}

void logPhoneSkip(uint32_t key) { LOG_PNC("UCC::UI skip entry 0x%08X in phone number info", key); }
void logSocialSkip(uint32_t key) { LOG_PNC("UCC::UI skip entry 0x%08X in social id info", key); }

}  // namespace

void PhoneNumberInfo::readEntries(KVPacket::Cursor& c, bool skipClose) {
  readGroup(c, skipClose, logPhoneSkip, [this](const KVPacket::Cursor& e) {
    switch (e.number()) {
      case 91: number = KVPacket::readString(e); return true;
      case 92: e164 = KVPacket::readString(e); return true;
      case 94: flags = KVPacket::getU32(e); return true;
      case 97: country = KVPacket::readString(e); return true;
      case 98: global = KVPacket::readString(e); return true;
      case 99: local = KVPacket::readString(e); return true;
      case 101: name = KVPacket::readString(e); return true;
      case 102: kind = KVPacket::getU32(e); return true;
      default: return false;
    }
  });
}

std::string PhoneNumberInfo::displayText() const {
  const bool us = !country.empty() && country == Keys::homeCountry.text;
  const std::string* order[3] = {&global, &local, &number};
  if (us)
    std::swap(order[0], order[1]);
  for (const std::string* text : order)
    if (!text->empty())
      return *text;
  return e164;
}

void SocialIdInfo::readEntries(KVPacket::Cursor& c, bool skipClose) {
  readGroup(c, skipClose, logSocialSkip, [this](const KVPacket::Cursor& e) {
    switch (e.number()) {
      case 0x01: value = KVPacket::readString(e); return true;
      case 0x66: type = KVPacket::getU32(e); return true;
      case 0x6C: protocol = KVPacket::readString(e); return true;
      case 0x6D: label = KVPacket::readString(e); return true;
      default: return false;
    }
  });
}

uint32_t SocialIdInfo::typeFromText(const std::string& text) {
  if (text == Keys::mobile.text)
    return kMobile;
  if (text == Keys::home.text)
    return kHome;
  if (text == Keys::work.text)
    return kWork;
  return kOther;
}

}  // namespace UCC::UI
