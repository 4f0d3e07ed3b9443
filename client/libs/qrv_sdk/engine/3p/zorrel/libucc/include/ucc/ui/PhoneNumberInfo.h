// One phone number and one social id of a user, as the profile JSON and the
// contact packets carry them, with the readers of their key/value groups.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ucp/pkt/KVPacket.h"

namespace UCC::UI {

struct PhoneNumberInfo {
  // Flag bit: read from a profile JSON.
  static constexpr uint32_t kFromProfile = 0x1;

  std::string country;  // key 97, raw bytes; "country"
  std::string number;   // key 91
  std::string e164;     // key 92; "e164"
  std::string global;   // key 98; "global"
  std::string local;    // key 99; "local"
  std::string name;     // key 101; "name"
  uint32_t flags = 0;   // key 94
  uint32_t kind = 0;    // key 102

  // Reads the entries of one group. A reader on the group's opening entry
  // steps into it first; reading stops on the group's end marker, which is
  // stepped over only with skipClose, or at the end of the entries when the
  // marker is missing. Unknown keys are logged and skipped, nested groups
  // whole. A value of the wrong type throws the reader's exception, with
  // the fields read before it kept.
  void readEntries(UCP::PKT::KVPacket::Cursor& c, bool skipClose);

  // The text a card or a list shows for the number: for a "US" number the
  // local form first, for any other the global form first.
  std::string displayText() const;

  bool operator==(const PhoneNumberInfo&) const = default;
};

struct SocialIdInfo {
  // Kinds of the profile's "type" text.
  enum Type : uint32_t { kOther = 0, kMobile = 1, kHome = 2, kWork = 3 };

  std::string protocol;  // key 0x6C; "protocol"
  std::string label;     // key 0x6D; "label"
  std::string value;     // key 0x01; "value"
  uint32_t reserved = 0;
  uint32_t type = kOther;  // key 0x66; "type"

  // As PhoneNumberInfo::readEntries, for the social-id keys.
  void readEntries(UCP::PKT::KVPacket::Cursor& c, bool skipClose);

  static uint32_t typeFromText(const std::string& text);

  bool operator==(const SocialIdInfo&) const = default;
};

}  // namespace UCC::UI
