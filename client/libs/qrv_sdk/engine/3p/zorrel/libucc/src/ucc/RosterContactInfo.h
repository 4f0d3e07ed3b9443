// One contact as the server describes it (a roster record, and the client's
// own contact after login). Reference counted; all zero and empty stands for
// a contact of which nothing has been received yet.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucp/pkt/KVPacket.h"

namespace UCC {

class RosterContactInfo : public RefObj {
 public:
  uint64_t uid = 0;      // key 4
  uint64_t groupId = 0;  // the roster group that listed the contact
  uint32_t number = 0;   // key 5, logged after the user id as "%llu:%u"
  std::string displayName;  // key 3
  std::string firstName;    // key 8
  std::string lastName;     // key 9
  std::string email;        // key 10
  std::string profile;      // key 67
  uint64_t value117 = 0;    // key 117
};

// The contact-info entries up to the key-0 marker that ends the record,
// which is left for the caller to skip; other keys are logged and skipped.
// The group id is the caller's.
void readContactInfo(RosterContactInfo& contact, UCP::PKT::KVPacket::Cursor& c);

}  // namespace UCC
