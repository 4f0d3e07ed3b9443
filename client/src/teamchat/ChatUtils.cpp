/*
 * Converts user and chat ids to text and back, and works out the names shown for people, messages
 * and chats. Most name functions try one source after another while the name is still empty, so a
 * missing meeting, client, persona or contact only moves the search on. Client, persona and user
 * list are looked up afresh on each call. participantName, guestName and userDisplayName return
 * names as stored, and the functions that build on them clean the result as their last step.
 * ChatAttendee pairs its counted references through hold and release.
 */
#include "teamchat/ChatUtils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "common/UTF8.h"
#include "contacts/PhoneContacts.h"
#include "i18n/Translate.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "spc/PhoneNumber.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/QuoteMessage.h"

namespace Team {

// Leading zeros are harmless, so the padded text of idToString reads back to the same id. "-1"
// gives 18446744073709551615.
uint64_t toId(const std::string& text) {
  if (text.empty()) return 0;
  size_t at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    at = 1;
  }
  // A sign with nothing after it is invalid.
  bool ok = at < text.size();
  uint64_t value = 0;
  for (size_t i = at; ok && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, as the product itself would wrap unnoticed. After
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while for a 6 the limit drops
    // to 1844674407370955160 and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (!ok) {
    LOG_FLT("Invalid ID: %s", text.c_str());
    return 0;
  }
  // Unsigned subtraction wraps by definition, so this is valid for every value.
  return negative ? 0 - value : value;
}

// With the fixed width, comparing two texts gives the same order as comparing the numbers.
std::string idToString(uint64_t id) {
  // The largest id has 20 digits, which with the terminator takes 21 bytes.
  char out[24];
  std::snprintf(out, sizeof out, "%020llu", static_cast<unsigned long long>(id));
  return out;
}

std::string uidToString(uint64_t id) { return std::to_string(id); }

// Shifting instead of copying memory gives the same bytes on any host. A high half of 0x0102 puts
// 02 in key[0] and 01 in key[1].
ChatKey chatKeyOf(const UCC::UserChatID& id) {
  ChatKey key{};
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<uint8_t>(id.high >> (8 * i));
    key[8 + i] = static_cast<uint8_t>(id.low >> (8 * i));
  }
  return key;
}

std::string chatIdToString(const ChatKey& key) {
  // chatIdFromString turns the empty text back into the null key, so the round trip holds here
  // too.
  if (key == ChatKey{}) return std::string();
  std::string out;
  toHex(out, key.data(), key.size());
  return out;
}

std::string chatIdToString(const UCC::UserChatID& id) { return chatIdToString(chatKeyOf(id)); }

namespace {
// The value of a hexadecimal digit, or -1 for any other character.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

ChatKey chatIdFromString(const std::string& text) {
  ChatKey key{};
  if (text.size() != 32) return key;
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    // Returns a fresh key, so that the bytes filled so far do not get out as a half-read id.
    if (hi < 0 || lo < 0) return ChatKey{};
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return key;
}

void toHex(std::string& out, const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

namespace {
// Null when there is no client or it has no main persona, as before sign-in; callers must check.
UCC::UI::AUsersList* usersList() {
  TeamClient* client = TeamClient::current();
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  return persona ? persona->usersList() : nullptr;
}

// The first place holder of the pattern filled with the value.
std::string fillHolder(std::string pattern, const char* holder, const std::string& value) {
  // Only the first occurrence is filled. A translation without the holder comes back unchanged.
  const size_t at = pattern.find(holder);
  if (at != std::string::npos) pattern.replace(at, std::strlen(holder), value);
  return pattern;
}

// Id 0 stands for no user and is not looked up.
UCC::UI::AUser* knownUser(uint64_t userId) {
  UCC::UI::AUsersList* users = usersList();
  return users && userId ? users->findUser(userId, UCC::UI::AUsersList::kAny) : nullptr;
}
}  // namespace

std::string userDisplayName(uint64_t userId) {
  UCC::UI::AUser* user = knownUser(userId);
  return user ? user->displayName() : std::string();
}

namespace {
// The running conference's attendees, while a meeting is joined.
std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees() {
  if (Application::App::getMeetingState() < Meeting::kMeetingRunning) return nullptr;
  return Meeting::currentAttendeeManager();
}

// The signed-in account's own first and last name when the id is the
// signed-in user's chat id (the team-chat client's own persona id).
std::string ownName(uint64_t userId) {
  auto account = Application::App::getAccountController();
  if (!userId || !account || !account->isSignedIn()) return std::string();
  TeamClient* client = TeamClient::current();
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  if (!persona || uidToString(persona->uid()) != uidToString(userId)) return std::string();
  const auto& profile = account->getHostProfile();
  return profile.first_name + " " + profile.last_name;
}

// Accepts a null member and a member without a user; both give an empty name.
std::string memberName(const UCC::UI::AMember* member) {
  UCC::UI::AUser* user = member ? member->user() : nullptr;
  return user ? user->displayName() : std::string();
}

// The leading decimal number of the text; 0 without one or past 32 bits.
uint32_t leadingNumber(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so value is below 2^32 before every step and the 64-bit product
    // cannot overflow. "12ab" gives 12, "4294967296" gives 0.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

// The phone contact's name, or empty, and the formatted number.
std::pair<std::string, std::string> phonePeerName(const TeamChat& chat) {
  const std::string number = chat.peerAddress();
  std::string contact;
  // contact stays empty without a contact list or a match; callers then fall back to the number.
  if (phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts())
    if (auto found = contacts->findByNumber(number)) contact = found->displayName;
  return {contact, ::formatPhoneNumber(number)};
}
}  // namespace

// chat may be null, which only skips the member lookup. The name comes back uncleaned.
std::string participantName(const UCC::UI::AChat* chat, uint64_t userId) {
  if (!userId) return std::string();
  std::string name;
  if (auto attendees = conferenceAttendees())
    if (auto attendee = attendees->getAttendeeByUserId(userId)) name = attendee->getName();
  if (name.empty() && chat) name = memberName(chat->findMember(userId));
  if (name.empty()) name = ownName(userId);
  return name;
}

std::string guestName(const UCC::UI::AChat* chat, const std::string& guestId) {
  if (guestId.empty()) return std::string();
  std::string name;
  // "123abc" asks the conference for session 123. A text such as "abc" gives 0, which skips the
  // conference and leaves only the chat's guests.
  const uint32_t number = leadingNumber(guestId);
  if (auto attendees = number ? conferenceAttendees() : nullptr)
    if (auto attendee = attendees->getAttendee(tb::types::SessionId{number})) name = attendee->getName();
  if (name.empty() && chat)
    if (UCC::UI::AGuest* guest = chat->findGuest(guestId)) name = guest->info().guestName;
  return name;
}

std::string quoteAuthorName(const UCC::UI::QuoteMessage* quote, const UCC::UI::AChat* chat) {
  if (!quote) return std::string();
  // The name stored in the quote wins here, while messageAuthorName uses the stored name last.
  std::string name = quote->authorName;
  if (name.empty()) name = participantName(chat, quote->authorUID);
  if (name.empty()) name = userDisplayName(quote->authorUID);
  if (name.empty()) name = guestName(chat, quote->authorGuestId);
  // Cleaned only at the end, so the tests for an empty name see the text as stored.
  return Utils::neutralizeText(name);
}

std::string messageAuthorName(const UCC::UI::AMessage* message, const TeamChat* chat) {
  if (!message) return std::string();
  if (chat && chat->isSms()) {
    // The user's own texts are the user's; the others come from the number.
    if (message->flags & UCC::UI::AMessage::kOwn) {
      // Without a persona the author id in the message stands in for the user's own.
      const uint64_t me = chat->persona() ? chat->persona()->uid() : message->authorUID;
      std::string name = participantName(chat, me);
      if (name.empty()) name = userDisplayName(me);
      if (!name.empty()) return Utils::neutralizeText(name);
    }
    auto [contact, number] = phonePeerName(*chat);
    return Utils::neutralizeText(contact.empty() ? number : contact);
  }
  std::string name;
  // A guest who is not found falls through to the user lookups below.
  if (message->flags & UCC::UI::AMessage::kGuestAuthor) name = guestName(chat, message->guestId);
  if (name.empty()) name = participantName(chat, message->authorUID);
  if (name.empty()) name = userDisplayName(message->authorUID);
  // The last resort, for an author that no live source knows.
  if (name.empty()) name = message->authorName;
  return Utils::neutralizeText(name);
}

// --- ChatAttendee ----------------------------------------------------------

ChatAttendee::ChatAttendee(UCC::UI::AMember* member, UCC::UI::AGuest* guest,
                           std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendee)
    : member_(member), guest_(guest), attendee_(std::move(attendee)) {
  // Adds references of its own; those of the caller stay the caller's to release.
  hold();
}

ChatAttendee::ChatAttendee(const ChatAttendee& other)
    : member_(other.member_), guest_(other.guest_), attendee_(other.attendee_) {
  hold();
}

ChatAttendee& ChatAttendee::operator=(const ChatAttendee& other) {
  // Needed because release() clears member_ and guest_, which in a self-assignment are also the
  // source of the copy.
  if (this == &other) return *this;
  release();
  member_ = other.member_;
  guest_ = other.guest_;
  attendee_ = other.attendee_;
  hold();
  return *this;
}

ChatAttendee::~ChatAttendee() { release(); }

void ChatAttendee::hold() {
  if (member_) member_->addRef();
  if (guest_) guest_->addRef();
}

void ChatAttendee::release() {
  // The pointer is cleared before the reference is dropped, so a repeated release() does nothing
  // and no stale pointer stays behind.
  if (member_) std::exchange(member_, nullptr)->release();
  if (guest_) std::exchange(guest_, nullptr)->release();
}

std::string ChatAttendee::id() const {
  if (member_) return uidToString(member_->uid());
  if (guest_) return guest_->info().guestNumber;
  return std::string();
}

std::string ChatAttendee::name() const {
  std::string name;
  // The branch is picked by which part is present, and only the member's branch has a second
  // source.
  if (attendee_) {
    name = attendee_->getName();
  } else if (member_) {
    name = memberName(member_);
    if (name.empty()) name = ownName(member_->uid());
  } else if (guest_) {
    name = guest_->info().guestName;
  }
  return Utils::neutralizeText(name);
}

// Type 4 is named after the running meeting and type 1 after the other person. Every other type
// takes its topic, or failing that its members' names, with the participant count underneath.
ChatName chatName(const TeamChat& chat) {
  ChatName name;
  const UCC::UI::AChatInfo& info = chat.info();
  if (info.type == 4) {
    // Named after the running conference's meeting while it has one.
    auto conference = Meeting::sessionConference();
    const std::string meetingId = conference ? conference->meetingSubscriptionId() : std::string();
    name.main = meetingId.empty() ? I18n::translate("Chat")
                                  : fillHolder(I18n::translate("Meeting ID: %s"), "%s", meetingId);
    return name;
  }
  if (info.type == 1) {
    if (chat.isSms()) {
      auto [contact, number] = phonePeerName(chat);
      // With a contact the number moves to the second line; without one it is the title and the
      // second line stays empty.
      if (contact.empty()) {
        name.main = number;
      } else {
        name.main = contact;
        name.additional = number;
      }
      return name;
    }
    name.main = userDisplayName(chat.peerUID());
    return name;
  }
  const std::string noname = I18n::translate("Noname");
  // Counts every member, the signed-in user included, whereas names below leaves that user out.
  const size_t count = info.members.size();
  if (!info.profile.title.empty()) {
    name.main = info.profile.title;
  } else {
    const uint64_t me = chat.persona() ? chat.persona()->uid() : 0;
    std::vector<std::string> names;
    // Stops at three names. Members without a user and the signed-in user are skipped and do not
    // use up a place.
    for (UCC::UI::AMember* m = chat.firstMember(); m && names.size() < 3; m = m->next) {
      UCC::UI::AUser* user = m->user();
      if (!user || user->uid() == me) continue;
      // A user without a display name still takes a place in the title, as the translated
      // "Noname".
      names.push_back(user->displayName().empty() ? noname : user->displayName());
    }
    // With at most three members, a single name can stand alone. In a larger chat even one name
    // needs the text that counts the others.
    if (names.size() == 1 && count <= 3) {
      name.main = names.front();  // the page isolates a title that is one name
    } else if (!names.empty() || count > 3) {
      // A title of several names: each stands in an isolate of its own, so
      // that a right-to-left name cannot carry the others or the commas.
      std::string joined;
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ", ";
        joined += Utils::isolatedName(names[i]);
      }
      // Five members with three names give "Ann, Bob, Cy, and 2 more". %2% is filled first: the
      // names go in last, so a name that itself contains "%2%" is left as it is.
      name.main = count > 3 ? fillHolder(fillHolder(I18n::translate("%1%, and %2% more"), "%2%",
                                                    std::to_string(count - 3)),
                                         "%1%", joined)
                            : joined;
      // Tells the page that the isolates are already in the title.
      name.namesIsolated = true;
    }
    // Reached when there is no topic and no other member with a user, as in a chat with only
    // oneself.
    if (name.main.empty()) name.main = noname;
  }
  name.additional =
      fillHolder(I18n::translate(count == 1 ? "%d participant" : "%d participants"), "%d", std::to_string(count));
  return name;
}

}  // namespace Team
