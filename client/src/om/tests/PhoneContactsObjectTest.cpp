// The phone-contacts script object over a contacts controller with loaded
// lists, reached as a page reaches it (through the contacts object's
// "phone"): the contact maps, the searches with the typed-number entry, the
// look-ups with their id check, unblocking by number, and the empty answers
// without a controller.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountController.h"
#include "contacts/ContactsController.h"
#include "contacts/PhoneContacts.h"
#include "om/contacts/Contacts.h"
#include "om/contacts/PhoneContacts.h"
#include "om/scriptom/ScriptOM.h"
#include "om/tests/ModalBoxRecorder.h"
#include "screen/ModalBox.h"
#include "ui/UIEvents.h"
#include "ui/engine/Binding.h"

namespace phone_contacts_object_test {

using uie::Value;

// The tests drive the phone-contacts script object by name, as a page would, over a real contacts
// controller. The fixture fills the controller's general and blocked lists from JSON, wraps the
// controller in the contacts script object and takes "phone" from it; the helpers then send method
// calls and property reads to that object and reduce list answers to their ids. The blocking test
// also replaces process-wide hooks (event sink, script sources, screen controller), so it has to
// put them back before its locals go away. The last test builds its own object over a null
// controller and does not use the fixture.
void add(phone_contacts::PhoneContacts& list, const char* json) {
  rapidjson::Document d;
  d.Parse(json);
  ASSERT_FALSE(d.HasParseError()) << json;
  // A fatal assertion in a void helper leaves just the helper, so SetUp carries on with the next
  // contact; the printed JSON tells which record was refused.
  ASSERT_NE(list.addContact(d), nullptr) << json;
}

// Keeps the order of the array, so comparisons made with it check the order of the answers as well
// as their members. The id is dereferenced without a test, so it suits arrays whose entries carry
// one; the typed-number entry does too, with the text "number".
std::vector<std::string> ids(const Value& array) {
  std::vector<std::string> out;
  for (size_t i = 0; i < array.length(); ++i) out.push_back(array.at(i).get("id")->toUtf8());
  return out;
}

class PhoneContactsObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = std::make_shared<Contacts::ContactsController>();
    // Two numbers with the second marked primary: a look-up that simply took the first would
    // answer id 1 where the test wants 2.
    add(controller->contacts(), R"({"id": 11, "display_name": "Ada Lovelace", "contact_phone_numbers": [
        {"id": 1, "phone_number": "2125550101", "e164_phone_number": "+12125550101",
         "international_format_phone_number": "+1 212-555-0101", "primary": false},
        {"id": 2, "phone_number": "2125550102", "e164_phone_number": "+12125550102",
         "international_format_phone_number": "+1 212-555-0102", "primary": true}]})");
    // No "primary" key at all, which exercises the fall back to the first number.
    add(controller->contacts(), R"({"id": 12, "display_name": "Bob Adams", "contact_phone_numbers": [
        {"id": 3, "phone_number": "3035550133", "e164_phone_number": "+13035550133",
         "international_format_phone_number": "+1 303-555-0133"}]})");
    add(controller->contacts(), R"({"id": 13, "display_name": "Nobody Numbered", "contact_phone_numbers": []})");
    // Contact 14 is loaded twice, here with its blocked flag and below into the blocked list. The
    // general list with the flag serves "all" and "notBlocked" (which leaves 14 out), while the
    // blocked look-ups have to find it as well.
    add(controller->contacts(), R"({"id": 14, "display_name": "Blocked Adamson", "blocked": true,
        "contact_phone_numbers": [{"id": 4, "phone_number": "4045550144", "e164_phone_number": "+14045550144",
         "international_format_phone_number": "+1 404-555-0144"}]})");
    add(controller->blocked(), R"({"id": 14, "display_name": "Blocked Adamson", "blocked": true,
        "contact_phone_numbers": [{"id": 4, "phone_number": "4045550144", "e164_phone_number": "+14045550144",
         "international_format_phone_number": "+1 404-555-0144"}]})");
    root.reset(new OM::Contacts(controller));
    phone = uie::getProperty(root.get(), "phone");
    // A fatal failure in SetUp keeps the test body from running, so the helpers below can pass the
    // asset on without checking it.
    ASSERT_TRUE(phone.assetValue());
  }
  Value call(const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(phone.assetValue(), name, args);
  }
  Value get(const char* name) { return uie::getProperty(phone.assetValue(), name); }

  std::shared_ptr<Contacts::ContactsController> controller;
  uie::AssetHolder<OM::Contacts> root;
  Value phone;
};

TEST_F(PhoneContactsObjectTest, ContactMapsCarryTheirNumbersAndThePrimaryOneOrTheFirst) {
  const Value ada = call("byID", {Value("11")});
  ASSERT_TRUE(ada.get("contact_phone_numbers"));
  EXPECT_EQ(ada.get("display_name")->toUtf8(), "Ada Lovelace");
  EXPECT_EQ(ada.get("type")->toUtf8(), "phone");
  EXPECT_EQ(ada.get("contact_phone_numbers")->length(), 2u);
  EXPECT_EQ(ada.get("primary")->get("id")->toUtf8(), "2") << "the number marked primary";
  EXPECT_EQ(ada.get("primary")->get("e164_phone_number")->toUtf8(), "+12125550102");
  // A leading plus is still a decimal number: "+12" is read as 12 and finds Bob.
  const Value bob = call("byID", {Value("+12")});
  EXPECT_EQ(bob.get("primary")->get("id")->toUtf8(), "3") << "no primary: the first number";
  const Value none = call("byID", {Value("13")});
  EXPECT_EQ(none.get("contact_phone_numbers")->length(), 0u);
  EXPECT_EQ(none.get("primary"), nullptr);
  // A well-formed id that belongs to nobody gives undefined, not an error; errors are kept for
  // text that cannot be read as a number.
  EXPECT_TRUE(call("byID", {Value("99")}).isUndefined());
  // The same object on every read of "phone".
  EXPECT_EQ(uie::getProperty(root.get(), "phone").assetValue(), phone.assetValue());
}

TEST_F(PhoneContactsObjectTest, ContactIdsThatAreNotDecimalNumbersAreScriptErrors) {
  // One text for each way of failing: letters, nothing, a sign alone, a trailing letter, a blank
  // in the middle, and twenty nines, which is above the unsigned 64-bit maximum of about 1.8e19.
  for (const char* text : {"abc", "", "+", "12a", "1 2", "99999999999999999999"}) {
    for (const char* method : {"byID", "blockedById", "blockContact", "unblockContact"}) {
      const Value r = call(method, {Value(text)});
      // The failure comes back as an error value whose text is the message, so the test needs no
      // exception handling around the call.
      ASSERT_TRUE(r.isError()) << method << " " << text;
      EXPECT_EQ(r.toUtf8(), "bad lexical cast: source type value could not be interpreted as target");
    }
  }
}

TEST_F(PhoneContactsObjectTest, SearchesPickTheirListAndOfferATypedNumberOnlyWhenItIsOne) {
  // The three flags are passed to the method in this order after the text: match names, match
  // numbers, offer the typed number as an entry.
  struct Row {
    const char* method;
    const char* text;
    bool byName, byNumber, offer;
    std::vector<std::string> ids;
  };
  // "ada" is matched without regard to case and inside a word, so Ada, Adams and Adamson are all
  // found. With the offer on, "5550199" matches no contact and yields the "number" entry alone,
  // while "555" matches three contacts but is not itself taken for a number. When both apply, as
  // for the 404 number, the contact comes first and the typed entry last.
  const Row rows[] = {
      {"find", "ada", true, false, false, {"11", "12", "14"}},
      {"findNotBlocked", "ada", true, false, false, {"11", "12"}},
      {"findBlocked", "ada", true, false, false, {"14"}},
      {"find", "ada", false, false, false, {}},
      {"find", "555-0133", false, true, false, {"12"}},
      {"find", "5550199", false, true, true, {"number"}},
      {"find", "555", false, true, true, {"11", "12", "14"}},
      {"find", "zzz", true, true, true, {}},
      {"findBlocked", "(404) 555-0144", false, true, true, {"14", "number"}},
  };
  for (const Row& row : rows) {
    const Value r = call(row.method, {Value(row.text), Value(row.byName), Value(row.byNumber), Value(row.offer)});
    ASSERT_TRUE(r.isArray()) << row.method << " " << row.text;
    EXPECT_EQ(ids(r), row.ids) << row.method << " " << row.text;
  }
  // With both kinds of matching off, the typed entry is the sole possible answer. Its display name
  // is the number with the blanks removed: "+1 212 555 0199" becomes "+12125550199".
  const Value typed = call("find", {Value("+1 212 555 0199"), Value(false), Value(false), Value(true)});
  ASSERT_EQ(typed.length(), 1u);
  EXPECT_EQ(typed.at(0).get("display_name")->toUtf8(), "+12125550199");
  EXPECT_EQ(typed.at(0).get("type")->toUtf8(), "phone");
}

TEST_F(PhoneContactsObjectTest, ListsLookUpsAndUnblockingByNumber) {
  EXPECT_EQ(ids(get("all")), (std::vector<std::string>{"11", "12", "13", "14"}));
  EXPECT_EQ(ids(get("notBlocked")), (std::vector<std::string>{"11", "12", "13"}));
  EXPECT_EQ(ids(get("blocked")), (std::vector<std::string>{"14"}));
  // Look-ups take either form of a number: the full one with plus and country code here, the bare
  // ten digits on the next line.
  EXPECT_EQ(call("byNumber", {Value("+13035550133")}).get("id")->toUtf8(), "12");
  EXPECT_EQ(call("blockedByNumber", {Value("4045550144")}).get("id")->toUtf8(), "14");
  // Bob's number is known to the general list, yet the blocked look-up must not find it; the same
  // holds for his id 12 below.
  EXPECT_TRUE(call("blockedByNumber", {Value("3035550133")}).isUndefined());
  EXPECT_EQ(call("blockedById", {Value("14")}).get("display_name")->toUtf8(), "Blocked Adamson");
  EXPECT_TRUE(call("blockedById", {Value("12")}).isUndefined());
  // Read before and after the refused unblock, to show that the refusal leaves no request in
  // progress.
  EXPECT_EQ(uie::toJson(get("blocking")), "false");
  // A number nobody blocked: false, and nothing is asked.
  EXPECT_EQ(uie::toJson(call("unblockNumber", {Value("3035550133")})), "false");
  EXPECT_EQ(uie::toJson(get("blocking")), "false");
  // Two different refusals: contact 99 does not exist, and contact 12 exists but does not own the
  // number given.
  EXPECT_EQ(uie::toJson(call("setPrimaryPhoneNumberForContact", {Value("99"), Value("")})), "false");
  EXPECT_EQ(uie::toJson(call("setPrimaryPhoneNumberForContact", {Value("12"), Value("+19999999999")})), "false");
}

TEST_F(PhoneContactsObjectTest, BlockingANumberNeedsTheSignInAndAYesWhenAsked) {
  std::vector<std::string> events;
  // The sink writes into a local vector by reference, which is why it has to be cleared before the
  // test returns.
  Controllers::setUIEventSink(
      [&](const std::string& name, const Value& value) { events.push_back(name + " " + uie::toJson(value)); });
  auto account = std::make_shared<Controllers::AccountController>();
  OM::ScriptOMSources sources;
  // The lambda shares the account object itself, so tokens written to it later are seen by the
  // script object without setting the sources again.
  sources.accountController = [account]() -> std::shared_ptr<Controllers::IAccount> { return account; };
  OM::setScriptOMSources(std::move(sources));
  om_test::ModalBoxRecorder& screen = om_test::ModalBoxRecorder::install();
  // Starting a block raises the change event with "blocking" true; the failure then raises the
  // error event with "blocking" back to false.
  const std::string sent = R"(phone-contacts-blocked-change {"load":false,"blocking":true})";
  // Without a running SDK the request cannot leave: the error follows.
  const std::string failed = R"(phone-contacts-blocked-error {"load":false,"blocking":false})";

  // Signed out: the sign-in is asked for and nothing is blocked or asked.
  call("blockNumber", {Value("3035550133"), Value(true), Value(true)});
  EXPECT_EQ(events, std::vector<std::string>{R"(login-error {"reason":"login-required"})"});
  EXPECT_TRUE(screen.shown.empty());

  // With these tokens filled in, the same kind of call that ended in login-error above now gets
  // past the sign-in check.
  account->tokens().access_token = "at";
  account->tokens().refresh_token = "rt";
  account->tokens().subscription_id = "1001";
  events.clear();
  call("blockNumber", {Value("3035550133"), Value(false), Value(false)});
  EXPECT_EQ(events, (std::vector<std::string>{sent, failed})) << "no question: blocked at once";
  EXPECT_TRUE(screen.shown.empty());

  events.clear();
  call("blockNumber", {Value("3035550133"), Value(true), Value(true)});
  // Fatal, because the lines below use the first box. The recorder joins title and message with ":
  // ", so "Block number" is the title.
  ASSERT_EQ(screen.shown, std::vector<std::string>{
                              "Block number: You will no longer receive calls or texts from this number. Are you sure "
                              "you want to block this number?"});
  EXPECT_EQ(screen.boxes[0].commonBoxType, Screen::CommonBoxType::yes_cancel);
  EXPECT_TRUE(events.empty()) << "nothing before the answer";
  // The answer is compared exactly, so "Yes" with a capital does not block. Refused answers do not
  // use the box up either: the same callback still blocks when it gets "yes" afterwards.
  for (const char* answer : {"cancel", "no", "", "Yes"}) screen.boxes[0].answer(answer);
  EXPECT_TRUE(events.empty()) << "only \"yes\" blocks";
  screen.boxes[0].answer("yes");
  EXPECT_EQ(events, (std::vector<std::string>{sent, failed}));

  // The recorder, the sources and the sink are process-wide and would otherwise carry over into
  // later tests.
  om_test::ModalBoxRecorder::uninstall();
  OM::setScriptOMSources({});
  Controllers::setUIEventSink(nullptr);
}

TEST(PhoneContactsObjectWithoutController, AnswersEmptyListsAndUndefinedLookUps) {
  uie::AssetHolder<OM::Contacts> root(new OM::Contacts(nullptr));
  const Value phone = uie::getProperty(root.get(), "phone");
  auto* object = phone.assetValue();
  ASSERT_TRUE(object);
  for (const char* method : {"find", "findBlocked", "findNotBlocked"}) {
    // The offer flag is off here, so an empty array is the right answer even for text that could
    // be a number.
    const Value r = uie::callMethod(object, method, {Value("ada"), Value(true), Value(true), Value(false)});
    EXPECT_TRUE(r.isArray() && r.length() == 0) << method;
  }
  for (const char* name : {"all", "blocked", "notBlocked"})
    EXPECT_TRUE(uie::getProperty(object, name).isArray()) << name;
  EXPECT_TRUE(uie::callMethod(object, "byID", {Value("11")}).isUndefined());
  EXPECT_TRUE(uie::callMethod(object, "byNumber", {Value("2125550101")}).isUndefined());
  // The changing methods answer a plain false without a controller, while the look-ups answer
  // undefined.
  EXPECT_EQ(uie::toJson(uie::callMethod(object, "unblockNumber", {Value("2125550101")})), "false");
  EXPECT_EQ(uie::toJson(uie::callMethod(object, "setPrimaryPhoneNumberForContact", {Value("11"), Value("")})), "false");
}

}  // namespace phone_contacts_object_test
