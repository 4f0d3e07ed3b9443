// Identifiers of the team-chat layer as texts and back, and the names the
// user sees for a chat.
//
// Thread: UI thread (the names read the team-chat client); the id functions
// anywhere. None of them throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <memory>

namespace UCC {
struct UserChatID;
namespace UI {
class AChat;
class AGuest;
class AMember;
class AMessage;
class QuoteMessage;
}  // namespace UI
}  // namespace UCC
namespace Meeting::Attendee {
class ConferenceAttendee;
}

namespace Team {

class TeamChat;

// The first 16 bytes of a chat id: the high and the low half, each in
// little-endian byte order. All zero: the null key.
using ChatKey = std::array<uint8_t, 16>;

struct ChatName {
  std::string main;        // the title line
  std::string additional;  // the line under it; empty when none
  // The title line was built from several names ("Ann, Cy", "Ann, Bob, Cy,
  // and 2 more"), each already cleaned and in an isolate of its own
  // (Utils::isolatedName); otherwise it is one name or a topic as it came.
  bool namesIsolated = false;
};

// Decimal text, with an optional sign ("-" negates modulo 2^64), as a whole;
// empty gives 0; anything else that is not such a number gives 0 and logs
// "Invalid ID: " with the text.
uint64_t toId(const std::string& text);
// Exactly 20 decimal digits, zero-padded.
std::string idToString(uint64_t id);
// Plain decimal.
std::string uidToString(uint64_t id);

ChatKey chatKeyOf(const UCC::UserChatID& id);
// 32 lower-case hexadecimal digits; empty for the null key.
std::string chatIdToString(const ChatKey& key);
std::string chatIdToString(const UCC::UserChatID& id);
// The key of 32 hexadecimal digits (either case); any other text, of another
// length or with another character, gives the null key.
ChatKey chatIdFromString(const std::string& text);
// Appends each byte as two lower-case hexadecimal digits, high nibble first.
void toHex(std::string& out, const uint8_t* bytes, size_t count);

// ASCII letters lower-cased, every other byte as it is.
std::string lowerCase(std::string text);

// The display name of the team-chat user of that id in the current client's
// persona; empty without a client or an entry.
std::string userDisplayName(uint64_t userId);

// The names below try their sources in turn, each only while the name is
// still empty: the running conference's attendees (meeting state 2 or
// later), the chat's members and guests, the team-chat users, and the
// signed-in account's own first and last name.

// The conference attendee of that user, the chat member's user, or the
// signed-in account itself; empty for id 0.
std::string participantName(const UCC::UI::AChat* chat, uint64_t userId);
// The conference attendee of the text's leading number (when not 0), else
// the chat guest of that guest id; empty for an empty text.
std::string guestName(const UCC::UI::AChat* chat, const std::string& guestId);
// The name stored in the quote, the participant, the team-chat user, the
// quoted guest; empty without a quote. This, messageAuthorName and
// ChatAttendee::name give the name as it is shown: made with
// Utils::neutralizeText.
std::string quoteAuthorName(const UCC::UI::QuoteMessage* quote, const UCC::UI::AChat* chat);
// In a chat with a telephone number: the phone contact's name or the
// formatted number. Otherwise the guest (for a guest's message), the
// participant, the team-chat user, the name stored with the message.
std::string messageAuthorName(const UCC::UI::AMessage* message, const TeamChat* chat);

// One attendee of a chat call: its chat member, its chat guest and its
// conference attendee, each of which may be missing. Holds counted
// references to the member and the guest.
class ChatAttendee {
 public:
  ChatAttendee(UCC::UI::AMember* member, UCC::UI::AGuest* guest,
               std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendee);
  ChatAttendee(const ChatAttendee& other);
  ChatAttendee& operator=(const ChatAttendee& other);
  ~ChatAttendee();

  UCC::UI::AMember* member() const { return member_; }
  UCC::UI::AGuest* guest() const { return guest_; }
  const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& attendee() const { return attendee_; }

  // The member's user id in plain decimal, else the guest's id text, else
  // empty.
  std::string id() const;
  // The conference attendee's name, else the member's display name (or the
  // signed-in account's own name), else the guest's name.
  std::string name() const;

 private:
  void hold();
  void release();

  UCC::UI::AMember* member_ = nullptr;
  UCC::UI::AGuest* guest_ = nullptr;
  std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendee_;
};

// The title line and the line under it.
ChatName chatName(const TeamChat& chat);

}  // namespace Team
