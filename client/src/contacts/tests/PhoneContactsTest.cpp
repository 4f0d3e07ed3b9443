// The phone contacts and the blocked contacts: list and block replies of
// every shape, number matching and its index, removal, text search and the
// requests that cannot leave while the SDK is stopped.
#include "contacts/PhoneContacts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "contacts/BlockedContacts.h"
#include "webservices/DataEntity.h"

namespace phone_contacts_test {

using phone_contacts::BlockedContacts;
using phone_contacts::PhoneContacts;
using Lines = std::vector<std::string>;

// Wraps a text as a web reply, so tests can call the response methods directly, without a proxy, a
// dispatcher or a started SDK.
std::shared_ptr<tb::web::string_entity> replyOf(const std::string& text) {
  auto r = std::make_shared<tb::web::string_entity>();
  r->text = text;
  return r;
}

// Turns each listener call into one line, so a test can compare both which calls came and their
// order.
struct Recorder : phone_contacts::PhoneContactsListener {
  void onContactsChanged(PhoneContacts* l) override { lines.push_back(l->isBlockedList() ? "blocked loaded" : "loaded"); }
  void onContactsError(PhoneContacts*) override { lines.push_back("load error"); }
  void onBlockedChanged(PhoneContacts*, uint64_t id, bool blocked) override {
    lines.push_back("changed " + std::to_string(id) + (blocked ? " blocked" : " unblocked"));
  }
  void onBlockError(uint64_t id, bool block) override {
    lines.push_back("error " + std::to_string(id) + (block ? " block" : " unblock"));
  }
  void onContactChanged(phone_contacts::PhoneContact* c) override { lines.push_back("contact " + std::to_string(c->id)); }
  Lines lines;
};

// Five elements that make three contacts, 7, 3 and 0. The second 7 is turned away as a duplicate;
// the text element and the id -5 both end at id 0, where the first stays. The number ids 2 and 1
// stand in reverse so that array order and map order differ, and 4294967296 is 2^32, one more than
// 32 bits can hold.
const char* const kList = R"({"version_hash": "h1", "version_timestamp": 4294967297, "contacts": [
  {"id": 7, "display_name": "Ada Lovelace", "contact_phone_numbers": [
    {"id": 2, "phone_number": "+1 (415) 555-0111", "e164_phone_number": "+14155550111",
     "international_format_phone_number": "+1 415-555-0111", "primary": true},
    {"id": 1, "phone_number": "030 5550 9876", "e164_phone_number": "+49305550987",
     "international_format_phone_number": "+49 30 55509876"}]},
  {"id": 3, "display_name": "bob", "blocked": true, "contact_phone_numbers": [
    {"id": 4, "phone_number": "4155550111", "primary": "true"},
    {"id": 4294967296, "phone_number": "999"}]},
  {"id": 7, "display_name": "second seven", "contact_phone_numbers": [
    {"id": 1, "phone_number": "+1 212 555 0199", "e164_phone_number": "+12125550199"}]},
  "not an object",
  {"id": -5, "display_name": 12, "contact_phone_numbers": {}}
]})";

// Feeds each reply to a fresh list and checks the listener's line, the contact count and, where
// given, the log. The retcode 5 row carries a contact on purpose: the count of 0 shows that an
// error reply is not read into the list.
TEST(PhoneContacts, ListRepliesOfEveryShape) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
    size_t contacts;
    const char* log;
  };
  const Case cases[] = {
      {"a full list", kList, {"loaded"}, 3, nullptr},
      {"no retcode is success, contacts not an array", R"({"version_hash": "h2", "contacts": {}})", {"loaded"}, 0,
       nullptr},
      {"empty", "", {"load error"}, 0, "PhoneContacts::onLoadResponse invalid entity"},
      {"retcode 5", R"({"retcode": 5, "contacts": [{"id": 1}]})", {"load error"}, 0,
       "PhoneContacts::onLoadResponse error retcode 5"},
      {"not JSON", "<html>down</html>", {"load error"}, 0, "PhoneContacts::onLoadResponse invalid entity"},
      {"a root that is no object", "[1, 2]", {"loaded"}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    PhoneContacts list;
    Recorder r;
    list.addObserver(&r);
    list.onLoadResponse(replyOf(c.text));
    EXPECT_EQ(r.lines, c.expected);
    EXPECT_EQ(list.contacts().size(), c.contacts);
    // A null log means that the row makes no claim about the log, not that the log must be empty.
    if (c.log) {
      EXPECT_TRUE(log->contains(c.log));
    }
  }

  PhoneContacts list;
  list.onLoadResponse(replyOf(kList));
  EXPECT_EQ(list.versionHash(), "h1");
  EXPECT_EQ(list.versionTimestamp(), 1) << "the low 32 bits";
  auto ada = list.findById(7);
  ASSERT_TRUE(ada);
  EXPECT_EQ(ada->displayName, "Ada Lovelace") << "the first contact of an id stays";
  EXPECT_EQ(list.numberIndex().count("+12125550199"), 0u) << "and the second one's numbers lead nowhere";
  ASSERT_TRUE(ada->primaryNumber);
  // Number 2 is primary although number 1 comes first in the map: the flag decides, not the order.
  EXPECT_EQ(ada->primaryNumber->id, 2);
  auto bob = list.findById(3);
  ASSERT_TRUE(bob);
  EXPECT_TRUE(bob->blocked);
  EXPECT_FALSE(bob->primaryNumber) << "\"true\" as a text is not primary";
  EXPECT_EQ(bob->numbers.count(0), 1u) << "an id beyond 32 bits stays 0";
  auto other = list.findById(0);
  ASSERT_TRUE(other) << "a non-object element and a negative id both give id 0; the first stays";
  EXPECT_EQ(other->displayName, "");
}

// The cases run in order against one list, so a match stored by an earlier row can answer a later
// one: "+1 (415) 555-0111" and "14155550111" share a key. Contact 40 alone has an E.164 form, so
// the other index entries come from findByNumber.
TEST(PhoneContacts, NumbersMatchAsWholeNumbersInTheirIntendedForms) {
  PhoneContacts list;
  list.onLoadResponse(replyOf(R"({"contacts": [
    {"id": 10, "display_name": "ten", "contact_phone_numbers": [{"id": 1, "phone_number": "+1 415 555 0111"}]},
    {"id": 20, "display_name": "twenty", "contact_phone_numbers": [{"id": 1, "phone_number": "(415) 555-0111"}]},
    {"id": 30, "display_name": "short", "contact_phone_numbers": [{"id": 1, "phone_number": "12-34-56"}]},
    {"id": 40, "display_name": "indexed", "contact_phone_numbers": [
      {"id": 1, "phone_number": "x", "e164_phone_number": "+4930111"}]},
    {"id": 50, "display_name": "london", "contact_phone_numbers": [{"id": 1, "phone_number": "+44 20 7946 0958"}]},
    {"id": 60, "display_name": "blocked", "contact_phone_numbers": [{"id": 1, "phone_number": "+1 212 555 0100"}]}]})"));
  struct Case {
    const char* number;
    uint64_t expected;  // 0: none
  };
  // For "4155550111", ten scores 10 as the national form, but twenty has equal digits, scores
  // kMaxMatch and wins in spite of its higher id. For "04155550111" the trunk "0" is cut against
  // ten, leaving 10 digits after country code 1, and twenty's 10 digits follow one extra digit;
  // both score 10 and the lower id stays. "15550100" has 8 digits, under the 9 needed without a
  // trunk "0", while "123456" passes at 6 because equal digits have no minimum length.
  const Case cases[] = {
      {"4155550111", 20},     // the same digits as twenty; ten's is its international form
      {"14155550111", 10},    // the same digits as ten
      {"+1 (415) 555-0111", 10},
      {"0014155550111", 10},  // "00" then ten's digits
      {"04155550111", 10},    // with a trunk "0": the number of ten and twenty both, the lower id
      {"020 7946 0958", 50},  // london's national form
      {"00442079460958", 50},
      {"2125550100", 60},     // the national form of the blocked number
      {"15550100", 0},        // only its last seven digits are the blocked number's
      {"9995550111", 0},      // seven final digits as ten and twenty: another number
      {"5550111", 0},         // a local number this short is no national form of theirs
      {"55550111", 0},
      {"50111", 0},
      {"123456", 30},         // all 6 digits
      {"12-34-56", 30},
      {"+4930111", 0},        // digits only: the index holds the text with "+"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto found = list.findByNumber(c.number);
    // No contact in this list has id 0, so 0 can stand for a miss.
    EXPECT_EQ(found ? found->id : 0, c.expected);
  }
  EXPECT_EQ(list.numberIndex().count("4155550111"), 1u) << "a match is remembered";
  EXPECT_EQ(list.numberIndex().count("50111"), 0u) << "a miss is not";

  // Removal takes the contact out of every index entry.
  list.removeContact(20);
  // Contact 20 has no E.164 form, so this entry was stored by findByNumber; it goes because
  // removal also searches the index for the contact itself.
  EXPECT_EQ(list.numberIndex().count("4155550111"), 0u);
  auto after = list.findByNumber("4155550111");
  EXPECT_EQ(after ? after->id : 0, 10u) << "scored again: ten's number in its national form";
  qrv_test::ScopedCapture log;
  // A second removal of the same id changes nothing and leaves a warning.
  list.removeContact(20);
  EXPECT_TRUE(log->contains("PhoneContacts::removeContact: missing contact: 20"));
}

// The five flags are given by position, in the order of SearchOptions: byName, byNumber,
// skipBlocked, caseSensitive, firstNumberOnly.
TEST(PhoneContacts, TextSearch) {
  PhoneContacts list;
  list.onLoadResponse(replyOf(kList));
  struct Case {
    const char* query;
    PhoneContacts::SearchOptions options;
    std::vector<uint64_t> expected;
  };
  // "415 (555).0111" is cleaned to "4155550111" and found inside "+14155550111". Bob's entered
  // number has those digits too, but he has no international form and is not found. "+415" fails
  // because the kept plus must stand directly before the 4. With firstNumberOnly, "4930" hits
  // number id 1, while "1415" occurs just in number id 2, which is not reached.
  const Case cases[] = {
      {"", {true, false, true, false, false}, {0, 7}},
      {"", {true, false, false, false, false}, {0, 3, 7}},
      {"LOVE", {true, false, false, false, false}, {7}},
      {"LOVE", {true, false, false, true, false}, {}},
      {"415 (555).0111", {false, true, false, false, false}, {7}},
      {"+1415", {false, true, false, false, false}, {7}},
      {"+415", {false, true, false, false, false}, {}},
      {"4930", {false, true, false, false, true}, {7}},   // number id 1 is tried first
      {"1415", {false, true, false, false, true}, {}},    // only number id 1
      {"ada", {false, false, false, false, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::shared_ptr<phone_contacts::PhoneContact>> found;
    list.find(c.query, found, c.options);
    std::vector<uint64_t> ids;
    // The ids are compared in order, which works because find() walks the contacts by ascending
    // id.
    for (auto& f : found) ids.push_back(f->id);
    EXPECT_EQ(ids, c.expected);
  }
}

// Each row gives the id and direction that were asked for and the reply that came back. A success
// line takes its id from the returned contact, as the number block shows with 7001; an error line
// repeats the id asked for.
TEST(BlockedContacts, BlockRepliesOfEveryShape) {
  struct Case {
    const char* name;
    uint64_t id;
    bool block;
    std::string text;
    Lines expected;
    const char* log;
  };
  // Takes the place of a contact id when a bare number is blocked, and comes back in the error
  // line when such a block fails.
  const uint64_t kNumber = BlockedContacts::kNumberBlock;
  const Case cases[] = {
      {"under contact", 7, true, R"({"retcode": 0, "contact": {"id": 7, "blocked": true}})", {"changed 7 blocked"},
       nullptr},
      {"at the root", 7, true, R"({"id": 7, "blocked": true})", {"changed 7 blocked"}, nullptr},
      {"a number block answers its entry", kNumber, true, R"({"contact": {"id": 7001, "blocked": true}})",
       {"changed 7001 blocked"}, nullptr},
      {"contact empty", 7, true, R"({"contact": {}})", {"error 7 block"},
       "BlockedContacts::onBlockContactResponse empty contact "},
      {"contact an array", 7, true, R"({"contact": []})", {"error 7 block"}, nullptr},
      {"contact a text", 7, true, R"({"contact": "x"})", {"error 7 block"}, nullptr},
      {"retcode 5", 7, false, R"({"retcode": 5})", {"error 7 unblock"},
       "BlockedContacts::onBlockContactResponse error retcode 5"},
      {"not JSON", kNumber, true, "<html/>", {"error " + std::to_string(kNumber) + " block"},
       "BlockedContacts::onBlockContactResponse invalid entity"},
      {"unblock", 9, false, R"({"retcode": 0})", {"changed 9 unblocked"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    BlockedContacts list;
    Recorder r;
    list.addObserver(&r);
    // Loads entry 9 with a number, so that the unblock row has something to remove from both the
    // list and the number index.
    list.onLoadResponse(replyOf(R"({"contacts": [{"id": 9, "contact_phone_numbers": [
        {"id": 1, "phone_number": "+19005550100", "e164_phone_number": "+19005550100"}]}]})"));
    // Drops the line recorded for the load above.
    r.lines.clear();
    list.onBlockContactResponse(replyOf(c.text), c.id, c.block);
    EXPECT_EQ(r.lines, c.expected);
    if (c.log) {
      EXPECT_TRUE(log->contains(c.log));
    }
    // This text belongs to the unblock row alone, so the removal is checked there and not for the
    // rows that leave entry 9 in place.
    if (c.text == R"({"retcode": 0})") {
      EXPECT_FALSE(list.findById(9));
      EXPECT_FALSE(list.findByNumber("+19005550100")) << "gone from the number index too";
    }
  }
}

// Relies on the SDK not having been started in this process.
TEST(BlockedContacts, NothingLeavesWhileTheSdkIsStopped) {
  BlockedContacts list;
  Recorder r;
  list.addObserver(&r);
  // With both credentials set, load() gets past its first check, so its false comes from the
  // stopped SDK.
  list.setSubscriptionId("1001");
  list.setAccessToken("t");
  EXPECT_FALSE(list.load());
  EXPECT_FALSE(list.blockContact(7, true));
  EXPECT_FALSE(list.blockNumber("+1555"));
  // A reply can be taken in while the SDK is stopped; just sending needs it.
  list.onLoadResponse(replyOf(kList));
  r.lines.clear();
  // The text is the E.164 form of Ada's number 1, so the lookup succeeds and the refusal comes
  // from the SDK check. That check stands before any change, which is why no "contact 7" line
  // follows.
  EXPECT_FALSE(list.findById(7)->setPrimaryNumber("+49305550987"));
  EXPECT_TRUE(r.lines.empty());
}

}  // namespace phone_contacts_test
