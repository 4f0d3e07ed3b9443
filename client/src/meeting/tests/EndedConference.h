// An ended conference as the popups after a meeting ask it: fixed ids, an
// e-mail address and a meaningful flag the test sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meeting/IMeeting.h"

namespace qrv_test {

class EndedConference : public Meeting::IConference {
 public:
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return {}; }
  bool meaningfulMeeting() const override { return meaningful; }
  uint32_t conferenceSubscriptionId() const override { return 123; }
  uint32_t callId() const override { return 456; }
  uint64_t referenceNumber() const override { return 9876543210ull; }
  std::string meetingSubscriptionId() const override { return "77"; }
  std::string localEmail() const override { return "guest@example.test"; }
  bool meaningful = false;
};

}  // namespace qrv_test
