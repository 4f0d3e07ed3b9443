/*
 * Wraps one conference's invitation for scripts: getState() turns its data into nested maps, and
 * the other members forward to it or copy text. Meeting::invite() makes the object, hands it a
 * live invitation and drops it when the conference ends. State is fetched from the invitation on
 * each call, so nothing here can go stale between reads.
 */
#include "om/meeting/InMeetingInvite.h"

#include <vector>

#include "meeting/InMeetingInvite.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Indexed by the numeric value of the number's kind, so the order must follow that enum: kind 2
// gives "premium".
const char* const kNumberTypes[] = {"toll", "unidial", "premium", "toll_free"};

}  // namespace

// The invitation must not be null: members use it without a test, and Meeting::invite() returns
// undefined rather than construct this object without one.
InMeetingInvite::InMeetingInvite(std::shared_ptr<::Meeting::InMeetingInvite> invitation)
    : invitation_(std::move(invitation)) {}

InMeetingInvite::~InMeetingInvite() = default;

uie::Value InMeetingInvite::getState() {
  const auto state = invitation_->getState();
  const auto& a = state.meetingAccessInfo;
  uie::Value number = uie::Value::map();
  number.set("id", uie::Value(a.number.id));
  number.set("country_id", uie::Value(a.number.country_id));
  number.set("country_code", uie::Value(a.number.country_code));
  number.set("country_name", uie::Value(a.number.country_name));
  number.set("dial_in_number", uie::Value(a.number.dial_in_number));
  number.set("in_country_format", uie::Value(a.number.in_country_format));
  number.set("international_format", uie::Value(a.number.international_format));
  uie::Value access = uie::Value::map();
  const int kind = static_cast<int>(a.kind);
  // The range test guards the table lookup; a kind outside 0 to 3, such as 4, reads as "toll".
  access.set("number_type", uie::Value(kind >= 0 && kind <= 3 ? kNumberTypes[kind] : "toll"));
  access.set("dial_in_number_obj", std::move(number));
  // Despite the key's name, the value is the meeting's URL.
  access.set("online_meeting_id", uie::Value(a.meetingUrl));
  access.set("dial_in_number", uie::Value(a.numberText));
  access.set("access_code", uie::Value(a.accessCode));
  access.set("security_code", uie::Value(a.securityCode));
  uie::Value m = uie::Value::map();
  m.set("meeting_access_info", std::move(access));
  m.set("dialout_available", uie::Value(state.dialoutAvailable));
  return m;
}

void InMeetingInvite::copyToClipboard() { invitation_->copyToClipboard(); }

void InMeetingInvite::inviteByEmail() { invitation_->inviteByEmail(); }

void InMeetingInvite::copyNumberToClipboard(std::string number) { ::Meeting::InMeetingInvite::copyText(number); }

void InMeetingInvite::copyAccessCodeToClipboard() {
  const auto state = invitation_->getState();
  // With no access code the clipboard keeps what it held, instead of being overwritten with empty
  // text.
  if (!state.meetingAccessInfo.accessCode.empty())
    ::Meeting::InMeetingInvite::copyText(state.meetingAccessInfo.accessCode);
}

void InMeetingInvite::inviteToMeeting(uie::Value userIds) {
  invitation_->inviteToMeeting(uie::fromValue<std::vector<std::string>>(userIds));
}

const uie::Passport* InMeetingInvite::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<InMeetingInvite>("InMeetingInvite")
                                     .method<&InMeetingInvite::getState>("getState")
                                     .method<&InMeetingInvite::copyToClipboard>("copyToClipboard")
                                     .method<&InMeetingInvite::inviteByEmail>("inviteByEmail")
                                     .method<&InMeetingInvite::copyNumberToClipboard>("copyNumberToClipboard")
                                     .method<&InMeetingInvite::copyAccessCodeToClipboard>("copyAccessCodeToClipboard")
                                     .method<&InMeetingInvite::inviteToMeeting>("inviteToMeeting")
                                     .build();
  return &p;
}

}  // namespace OM
