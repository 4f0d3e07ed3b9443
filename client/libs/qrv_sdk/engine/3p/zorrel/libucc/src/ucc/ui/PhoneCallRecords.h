// The records of the object model's phone-call handling that the phone-call
// readers fill from a PhoneCall packet's entries. Fields are named after the
// keys they come from, in key order; what they mean is the phone-call
// manager's.
#pragma once

#include <cstdint>
#include <string>

namespace UCC::UI {

// The whole call information.
struct PhoneCallRecord {
  uint64_t key48 = 0;
  std::string key120;
  std::string key131;
  uint64_t key132 = 0;
  uint64_t key133 = 0;
  std::string key134;
  std::string key135;
  std::string key136;
  std::string key137;
  std::string key138;
  uint64_t key139 = 0;
  std::string key140;
};

// The short form: where a call moved.
struct PhoneCallMoveRecord {
  std::string key131;
  uint64_t key132 = 0;
  std::string key136;
  std::string key137;
  std::string key140;
};

// One member of a call.
struct PCMemberRecord {
  uint64_t key65 = 0;
  std::string key71;
  std::string key3;
};

}  // namespace UCC::UI
