// Contact informations read from the contact packets' key/value groups, the
// phone-number and social-id groups inside them, the profile JSON that
// completes them and the profile text written back. Fixtures are the
// entries' little-endian bytes in hex: a key word is written low byte first,
// so "08000001" is a one-byte-length text under key 0x08 and "00000000" a
// group's end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/PhoneNumberInfo.h"
#include "ucc/ui/UserProfile.h"

namespace contact_info_test {

using UCC::UI::ContactInfo;
using UCC::UI::PhoneNumberInfo;
using UCC::UI::SocialIdInfo;
using UCC::UI::UserProfile;
using UCP::PKT::KVPacket;

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char ch : text)
    if (!isspace(static_cast<unsigned char>(ch)))
      digits.push_back(ch);
  if (digits.size() % 2)
    throw std::invalid_argument("odd hex fixture");
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A one-byte-length text entry in hex.
std::string text(uint8_t key, const std::string& value) {
  char head[16];
  std::snprintf(head, sizeof head, "%02x000001%02x", key, static_cast<unsigned>(value.size()));
  std::string out = head;
  for (unsigned char ch : value) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", ch);
    out += byte;
  }
  return out + " ";
}

KVPacket::Cursor cursorOf(const std::vector<uint8_t>& bytes) {
  return {bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// Reads a contact from the fixture; answers the bytes left after it.
uint32_t readContact(ContactInfo& info, const std::string& fixture, bool consumeEnd = true) {
  const std::vector<uint8_t> bytes = hex(fixture);
  KVPacket::Cursor c = cursorOf(bytes);
  info.readFrom(c, consumeEnd);
  return c.remain;
}

std::vector<std::string> locals(const ContactInfo& info) {
  std::vector<std::string> out;
  for (const PhoneNumberInfo& n : info.phoneNumbers)
    out.push_back(n.local.empty() ? n.number : n.local);
  return out;
}

const std::string kProfileTwoNumbers =
    R"({"bio":"b","avatar":"a.png","verified":true,"phone_numbers":[{"local":"P1"},{"local":"P2"}]})";

// Phone groups: key 0x47, number under key 91 (0x5B).
const std::string kPhoneG1 = "47000000 " + text(0x5B, "G1") + "00000000 ";
const std::string kPhoneG2 = "47000000 " + text(0x5B, "G2") + "00000000 ";

TEST(ContactInfoRead, EveryKeyOfTheContactTable) {
  const std::string fixture = "11000000 "                                    // the contact's group
                              + text(0x08, "Ann") + text(0x09, "Lee") +      //
                              "16000006 0100000000000010 0200000000000000 "  // chat id
                              "1a000005 0700000000000000 "                   // contact id
                              "41000005 2a00000000000000 "                   // user id
                              "4c000005 4c00000000000000 "                   // value76
                              + text(0x59, "bio") + text(0x5A, "ava") +      //
                              "5f000005 5f00000000000000 "                   // value95
                              "6e000003 6e000000 "                           // value110
                              "74000003 74000000 "                           // value116
                              "75000005 7500000000000000 "                   // value117
                              "38000003 05000000 "                           // flags
                              + kPhoneG1 +                                   //
                              "6b000000 " + text(0x6C, "xmpp") + text(0x6D, "work") + text(0x01, "a@b") +
                              "66000003 03000000 00000000 "
                              "00000000";
  ContactInfo info;
  EXPECT_EQ(readContact(info, fixture), 0u);
  EXPECT_EQ(info.firstName, "Ann");
  EXPECT_EQ(info.lastName, "Lee");
  EXPECT_EQ(info.chatId.high, 0x1000000000000001ull);
  EXPECT_EQ(info.chatId.low, 2u);
  EXPECT_EQ(info.contactId, 7u);
  EXPECT_EQ(info.userId, 42u);
  EXPECT_EQ(info.value76, 0x4Cu);
  EXPECT_EQ(info.bio, "bio");
  EXPECT_EQ(info.avatar, "ava");
  EXPECT_EQ(info.value95, 0x5Fu);
  EXPECT_EQ(info.value110, 0x6Eu);
  EXPECT_EQ(info.value116, 0x74u);
  EXPECT_EQ(info.value117, 0x75u);
  EXPECT_EQ(info.flags, 5u);
  EXPECT_EQ(locals(info), (std::vector<std::string>{"G1"}));
  ASSERT_EQ(info.socialIds.size(), 1u);
  EXPECT_EQ(info.socialIds[0], (SocialIdInfo{"xmpp", "work", "a@b", 0, 3}));
}

TEST(ContactInfoRead, EntriesActInPacketOrder) {
  struct Case {
    const char* label;
    std::string fixture;
    std::vector<std::string> numbers;
    uint32_t flags;
  };
  const std::string profile = text(0x43, kProfileTwoNumbers);
  const Case cases[] = {
      {"profile after two groups replaces them", kPhoneG1 + kPhoneG2 + profile, {"P1", "P2"}, 0x2},
      {"groups after the profile are appended", profile + kPhoneG1 + kPhoneG2, {"P1", "P2", "G1", "G2"}, 0x2},
      {"0x38 after the profile overwrites verified", profile + "38000003 01000000 ", {"P1", "P2"}, 0x1},
      {"the profile sets verified over 0x38", "38000003 01000000 " + profile, {"P1", "P2"}, 0x3},
  };
  for (const Case& c : cases) {
    ContactInfo info;
    readContact(info, "5d000000 " + c.fixture + "00000000");
    EXPECT_EQ(locals(info), c.numbers) << c.label;
    EXPECT_EQ(info.flags, c.flags) << c.label;
    EXPECT_EQ(info.bio, "b") << c.label;
  }
}

TEST(ContactInfoRead, EndMarkerIsConsumedOnlyWhenAsked) {
  const std::string fixture = text(0x08, "Ann") + "00000000 " + text(0x09, "Next");
  for (bool consume : {false, true}) {
    const std::vector<uint8_t> bytes = hex(fixture);
    KVPacket::Cursor c = cursorOf(bytes);
    ContactInfo info;
    info.readFrom(c, consume);
    ASSERT_TRUE(KVPacket::hasEntry(c));
    EXPECT_EQ(c.key(), consume ? 0x01000009u : 0u) << consume;
    EXPECT_EQ(info.lastName, "") << "nothing past the group's end is read";
  }
}

TEST(ContactInfoRead, UnknownKeysAreLoggedWithTheWholeKeyWordAndSkipped) {
  qrv_test::ScopedCapture log;
  ContactInfo info;
  // A U32 under 0x7B and a whole unknown group (whose own end must not end
  // the contact) around the names.
  readContact(info, "7b000003 01000000 " + text(0x08, "Ann") + "7c000000 " + text(0x09, "X") +
                        "00000000 " + text(0x09, "Lee") + "00000000");
  EXPECT_EQ(info.firstName, "Ann");
  EXPECT_EQ(info.lastName, "Lee");
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x0300007B in contact info"));
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x0000007C in contact info"));
  // Every key without a row is skipped at the panic level, also those the
  // service's contacts and groups carry: the e-mail (0x0A) and a group's
  // name beside its number (0x01).
  readContact(info, text(0x0A, "ann@example.org") + "00000000");
  readContact(info, "4c000005 0700000000000000 " + text(0x01, "Team") + "00000000");
  for (const char* line : {"UCC::UI skip entry 0x0300007B in contact info", "UCC::UI skip entry 0x0000007C in contact info",
                           "UCC::UI skip entry 0x0100000A in contact info",
                           "UCC::UI skip entry 0x01000001 in contact info"}) {
    size_t seen = 0;
    for (const auto& e : log->entries())
      if (e.message == line) {
        ++seen;
        EXPECT_EQ(e.level, Log::PNC) << line;
      }
    EXPECT_EQ(seen, 1u) << line;
  }
  EXPECT_EQ(info.value76, 7u);
}

TEST(ContactInfoRead, ClearKeepsTheChatAndValue117) {
  ContactInfo info;
  readContact(info, text(0x08, "Ann") + "16000006 0100000000000000 0200000000000000 75000005 0900000000000000 " +
                        "41000005 0300000000000000 38000003 02000000 " + kPhoneG1 + "00000000");
  info.clear();
  EXPECT_EQ(info.chatId.high, 1u);
  EXPECT_EQ(info.chatId.low, 2u);
  EXPECT_EQ(info.value117, 9u);
  EXPECT_EQ(info.userId, 0u);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_TRUE(info.firstName.empty());
  EXPECT_TRUE(info.phoneNumbers.empty());
}

TEST(ContactInfoRead, CopyFromTakesTheIdOnlyWhenAsked) {
  ContactInfo from;
  readContact(from, "1a000005 0700000000000000 " + text(0x08, "Ann") + kPhoneG1 + "00000000");
  for (bool withId : {false, true}) {
    ContactInfo to;
    to.contactId = 99;
    to.copyFrom(from, withId);
    EXPECT_EQ(to.contactId, withId ? 7u : 99u);
    EXPECT_EQ(to.firstName, "Ann");
    EXPECT_EQ(locals(to), locals(from));
  }
  from.copyFrom(from, true);
  EXPECT_EQ(from.firstName, "Ann") << "a copy onto itself keeps its texts";
}

// Input a peer may send: every row must end in a clear error or a skip,
// with what was read before kept.
TEST(ContactInfoRead, HostileInput) {
  qrv_test::ScopedCapture log;
  {
    ContactInfo info;
    try {
      readContact(info, text(0x08, "Ann") + "41000003 2a000000 " + text(0x09, "Lee") + "00000000");
      FAIL() << "a U32 under the user id key must throw";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "KV Entry 0x03000041 type mismatch, need U64");
    }
    EXPECT_EQ(info.firstName, "Ann") << "fields read before the fault stay";
    EXPECT_EQ(info.lastName, "");
  }
  {
    ContactInfo info;
    try {
      readContact(info, text(0x08, "Ann") + "47000000 5b000003 01000000 00000000");
      FAIL() << "a U32 under a phone number's text key must throw";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "KV Entry 0x0300005B type mismatch, need String");
    }
    EXPECT_EQ(info.firstName, "Ann");
    EXPECT_EQ(info.phoneNumbers.size(), 1u);
  }
  {
    // An unknown group nested 2,000 deep goes whole, without recursion.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
      deep += "7d000000 ";
    deep += text(0x08, "Inner");
    for (int i = 0; i < 2000; ++i)
      deep += "00000000 ";
    ContactInfo info;
    EXPECT_EQ(readContact(info, "5d000000 " + deep + text(0x09, "Lee") + "00000000"), 0u);
    EXPECT_EQ(info.firstName, "");
    EXPECT_EQ(info.lastName, "Lee");
  }
  {
    // Names are bytes: invalid UTF-8 is kept as it came.
    ContactInfo info;
    readContact(info, "08000001 02c328 09000001 02e282 00000000");
    EXPECT_EQ(info.firstName, "\xc3\x28");
    EXPECT_EQ(info.lastName, "\xe2\x82");
  }
  {
    // A truncated entry throws the reader's text.
    ContactInfo info;
    EXPECT_THROW(readContact(info, text(0x08, "Ann") + "09000001 05 4c65"), std::exception);
    EXPECT_EQ(info.firstName, "Ann");
  }
}

// A 0x47 or 0x6B entry that is not a group is skipped like any unknown
// entry: read as a group it would take the rest of the contact as its
// fields.
TEST(ContactInfoRead, NumbersAndSocialIdsAreReadOnlyFromGroups) {
  qrv_test::ScopedCapture log;
  ContactInfo info;
  readContact(info, "47000003 01000000 " + text(0x6B, "x") + text(0x09, "Lee") + "5b000001 01 39 00000000");
  EXPECT_TRUE(info.phoneNumbers.empty());
  EXPECT_TRUE(info.socialIds.empty());
  EXPECT_EQ(info.lastName, "Lee");
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x03000047 in contact info"));
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x0100006B in contact info"));
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x0100005B in contact info"));
}

// A packet cut short inside a number or social id: the fields read stay and
// nothing past the entries is read.
TEST(ContactInfoRead, GroupsCutShortEndWithTheEntries) {
  struct Case {
    const char* label;
    std::string fixture;
  };
  const Case cases[] = {
      {"phone number", text(0x08, "Ann") + "47000000 " + text(0x5B, "123")},
      {"social id", text(0x08, "Ann") + "6b000000 " + text(0x01, "a@b")},
  };
  for (const Case& c : cases) {
    ContactInfo info;
    EXPECT_EQ(readContact(info, c.fixture, true), 0u) << c.label;
    EXPECT_EQ(info.firstName, "Ann") << c.label;
    ASSERT_EQ(info.phoneNumbers.size() + info.socialIds.size(), 1u) << c.label;
    if (!info.phoneNumbers.empty()) {
      EXPECT_EQ(info.phoneNumbers[0].number, "123");
    } else {
      EXPECT_EQ(info.socialIds[0].value, "a@b");
    }
  }
  // The same for the readers on their own, with skipClose.
  const std::vector<uint8_t> bytes = hex(text(0x5C, "+1555"));
  KVPacket::Cursor c = cursorOf(bytes);
  PhoneNumberInfo number;
  number.readEntries(c, true);
  EXPECT_EQ(number.e164, "+1555");
  EXPECT_EQ(c.remain, 0u);
}

TEST(PhoneNumberRead, EveryKeyAndTheClosingEntry) {
  qrv_test::ScopedCapture log;
  const std::string fixture = "47000000 " + text(97, "US") + text(91, "5551234") + text(92, "+15551234") +
                              "5e000003 04000000 " + text(98, "+1 555 1234") + text(99, "555-1234") +
                              text(101, "cell") + "66000003 02000000 " + "7b000003 01000000 " + "00000000 " +
                              text(0x08, "after");
  for (bool skipClose : {false, true}) {
    const std::vector<uint8_t> bytes = hex(fixture);
    KVPacket::Cursor c = cursorOf(bytes);
    PhoneNumberInfo number;
    number.readEntries(c, skipClose);
    EXPECT_EQ(number, (PhoneNumberInfo{"US", "5551234", "+15551234", "+1 555 1234", "555-1234", "cell", 4, 2}));
    EXPECT_EQ(c.key(), skipClose ? 0x01000008u : 0u);
  }
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x0300007B in phone number info"));
}

TEST(SocialIdRead, UnknownKeysAreLoggedAndSkipped) {
  qrv_test::ScopedCapture log;
  const std::vector<uint8_t> bytes =
      hex("6b000000 " + text(0x6C, "sip") + text(0x02, "?") + text(0x01, "v") + "00000000");
  KVPacket::Cursor c = cursorOf(bytes);
  SocialIdInfo id;
  id.readEntries(c, true);
  EXPECT_EQ(id, (SocialIdInfo{"sip", "", "v", 0, 0}));
  EXPECT_EQ(c.remain, 0u);
  EXPECT_TRUE(log->contains("UCC::UI skip entry 0x01000002 in social id info"));
}

TEST(UserProfile, ReadsTheProfileJson) {
  UserProfile p(R"({"wall":"w","virtual_phone":"vp","bio":"b","avatar":"a","verified":true,
    "phone_numbers":[{"country":"US","e164":"+1","global":"g","local":"l","name":"n"},{"e164":"+2"}, 7],
    "social_ids":[{"protocol":"p","type":"home","label":"L","value":"v"},{"type":"pager"},{"type":"mobile"},
                  {"type":"work"}]})");
  EXPECT_EQ(p.wall, "w");
  EXPECT_EQ(p.virtualPhone, "vp");
  EXPECT_EQ(p.bio, "b");
  EXPECT_EQ(p.avatar, "a");
  EXPECT_TRUE(p.verified);
  ASSERT_EQ(p.phoneNumbers.size(), 2u);
  EXPECT_EQ(p.phoneNumbers[0], (PhoneNumberInfo{"US", "", "+1", "g", "l", "n", 1, 0}));
  EXPECT_EQ(p.phoneNumbers[1].flags, PhoneNumberInfo::kFromProfile);
  ASSERT_EQ(p.socialIds.size(), 4u);
  EXPECT_EQ(p.socialIds[0], (SocialIdInfo{"p", "L", "v", 0, SocialIdInfo::kHome}));
  EXPECT_EQ(p.socialIds[1].type, SocialIdInfo::kOther);
  EXPECT_EQ(p.socialIds[2].type, SocialIdInfo::kMobile);
  EXPECT_EQ(p.socialIds[3].type, SocialIdInfo::kWork);

  UserProfile none(R"({"bio":"b"})");
  EXPECT_TRUE(none.phoneNumbers.empty());
  EXPECT_FALSE(none.verified);
}

TEST(UserProfile, TextThatIsNotJsonIsLoggedAndLeavesEveryFieldEmpty) {
  qrv_test::ScopedCapture log;
  UserProfile p("not json");
  EXPECT_TRUE(p.bio.empty() && p.avatar.empty() && p.wall.empty() && p.phoneNumbers.empty());
  bool logged = false;
  for (const std::string& m : log->messages())
    logged |= m.rfind("UCC::UI:: fail parse profile JSON [not json]: ", 0) == 0;
  EXPECT_TRUE(logged);

  ContactInfo info;
  info.bio = "old";
  info.flags = ContactInfo::kVerified | 1;
  info.applyProfile("not json");
  EXPECT_EQ(info.bio, "");
  EXPECT_EQ(info.flags, 1u) << "an empty profile is not verified";
}

TEST(ProfileToJSON, WritesTheEditablePartByteForByte) {
  ContactInfo info;
  info.bio = "Says \"hi\"\n";
  info.avatar = "a.png";
  info.firstName = "not written";
  EXPECT_EQ(UCC::UI::profileToJSON(info), R"({"bio":"Says \"hi\"\n","avatar":"a.png","verified":false,)"
                                          R"("phone_numbers":[]})");
  info.flags = ContactInfo::kVerified;
  info.phoneNumbers.push_back({"US", "5", "+15", "+1 5", "5", "cell", 1, 2});
  info.phoneNumbers.push_back({"", "", "+44", "", "", "", 0, 0});
  EXPECT_EQ(UCC::UI::profileToJSON(info),
            R"({"bio":"Says \"hi\"\n","avatar":"a.png","verified":true,"phone_numbers":[)"
            R"({"country":"US","e164":"+15","global":"+1 5","local":"5","name":"cell"},)"
            R"({"country":"","e164":"+44","global":"","local":"","name":""}]})");
  // What is written reads back.
  ContactInfo back;
  back.applyProfile(UCC::UI::profileToJSON(info));
  EXPECT_EQ(back.bio, info.bio);
  EXPECT_EQ(back.flags, ContactInfo::kVerified);
  ASSERT_EQ(back.phoneNumbers.size(), 2u);
  EXPECT_EQ(back.phoneNumbers[0].global, "+1 5");
}

}  // namespace contact_info_test
