// The dial-in number list: grouping by country, the default number and its
// country first, the order of kinds, the caller's country by id or by code,
// lookups, and a list refused whole for a bad id.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phone/DialInNumberList.h"
#include "webapi/webdata/Subscription.h"

namespace {

using Phone::DialInNumberEntry;
using Phone::DialInNumberList;

// Both formats carry a leading word, so a test can read from an entry's display text which one was
// picked: for "+44 20 0000" that is "national +44 20 0000" or "international +44 20 0000".
web::DialInNumber number(const std::string& id, int32_t countryId, const std::string& code, const std::string& country,
                         const std::string& dialled) {
  web::DialInNumber n;
  n.id = id;
  n.country_id = countryId;
  n.country_code = code;
  n.country_name = country;
  n.dial_in_number = dialled;
  n.in_country_format = "national " + dialled;
  n.international_format = "international " + dialled;
  return n;
}

// Numbers in three countries; the United States' toll number +1 555 0002
// is the default the query answers.
std::shared_ptr<web::Subscription> threeCountries() {
  auto s = std::make_shared<web::Subscription>();
  s->country_id = "1";
  s->caller_country_code = "US";
  // The toll numbers are out of order on purpose: countries are mixed, and "+44 20 0001" comes
  // before "+44 20 0000". A list that merely kept the input order would fail the tests below.
  s->toll_numbers = {number("10", 44, "GB", "United Kingdom", "+44 20 0001"),
                     number("11", 1, "US", "United States", "+1 555 0001"),
                     number("12", 1, "US", "United States", "+1 555 0002"),
                     number("13", 49, "DE", "Germany", "+49 30 0001"),
                     number("14", 44, "GB", "United Kingdom", "+44 20 0000")};
  s->toll_free_numbers = {number("20", 44, "GB", "United Kingdom", "+44 800 0001")};
  s->premium_toll_numbers = {number("30", 44, "GB", "United Kingdom", "+44 90 0001")};
  // Ids are text here and may carry a sign; the tests look these two up as -40 and 41.
  s->unidials = {number("-40", 44, "GB", "United Kingdom", "+44 33 0001"),
                 number("+41", 1, "US", "United States", "+1 555 0009")};
  return s;
}

class DialInNumberListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The query is set on the class, not on one list, and the lambda captures this fixture.
    // TearDown must therefore clear it, or a later build would call into a destroyed test.
    DialInNumberList::setDefaultNumberQuery(
        [this](const std::shared_ptr<web::Subscription>&, bool flag) -> std::optional<web::DialInNumber> {
          flags.push_back(flag);
          return preferred;
        });
  }
  void TearDown() override { DialInNumberList::setDefaultNumberQuery(nullptr); }

  static std::vector<std::string> numbersOf(const Phone::DialInNumberGroup& group) {
    std::vector<std::string> out;
    for (const auto& e : group.entries) out.push_back(e.number);
    return out;
  }

  // Read each time the query runs, so a test can change or reset it after SetUp, provided it does
  // so before calling build.
  std::optional<web::DialInNumber> preferred = number("12", 1, "US", "United States", "+1 555 0002");
  std::vector<bool> flags;
};

TEST_F(DialInNumberListTest, TheDefaultNumberAndItsCountryLeadThenCountriesByNameAndKindsByRank) {
  DialInNumberList list;
  ASSERT_TRUE(list.build(threeCountries(), true));
  // One entry means build asked for the default once, and its value shows that build's second
  // argument reached the query unchanged.
  EXPECT_EQ(flags, std::vector<bool>{true});
  ASSERT_EQ(list.groups().size(), 3u);
  EXPECT_EQ(list.groups()[0].countryName, "United States");
  // The subscription says "US", while the group holds the code in lower case.
  EXPECT_EQ(list.groups()[0].countryCode, "us");
  EXPECT_EQ(list.groups()[1].countryName, "Germany");
  EXPECT_EQ(list.groups()[2].countryName, "United Kingdom");
  EXPECT_EQ(list.groups()[2].countryCode, "gb");
  // The default first, then Unidial before toll.
  EXPECT_EQ(numbersOf(list.groups()[0]), (std::vector<std::string>{"+1 555 0002", "+1 555 0009", "+1 555 0001"}));
  // Toll-free, premium, Unidial, then the two toll numbers in text order.
  EXPECT_EQ(numbersOf(list.groups()[2]),
            (std::vector<std::string>{"+44 800 0001", "+44 90 0001", "+44 33 0001", "+44 20 0000", "+44 20 0001"}));
  const std::optional<DialInNumberEntry> first = list.first();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 12);
  EXPECT_EQ(first->kind, DialInNumberEntry::toll);

  // Signed ids, and a lookup in the third group.
  const std::optional<DialInNumberEntry> unidial = list.find(-40);
  ASSERT_TRUE(unidial);
  EXPECT_EQ(unidial->number, "+44 33 0001");
  EXPECT_EQ(unidial->kind, DialInNumberEntry::unidial);
  // The id was given as "+41": the plus sign is accepted and does not become part of the number.
  ASSERT_TRUE(list.find(41));
  EXPECT_FALSE(list.find(99));
  EXPECT_TRUE(list.hasUnidial());
}

// Each row sets both the country id and the caller's code, so the row shows which one decides.
// With the flag, id "44" beats code "US" and the British number is shown in its national form;
// without it, code "GB" beats id "1".
TEST_F(DialInNumberListTest, TheCallersCountryIsFoundByIdWithTheFlagAndByExactCodeWithout) {
  struct Case {
    bool flag;
    std::string countryId;
    std::string callerCode;
    std::string usShown;  // how +1 555 0001 is shown
    std::string gbShown;  // how +44 20 0000 is shown
  };
  for (const Case& c : std::vector<Case>{
           {true, "1", "", "national +1 555 0001", "international +44 20 0000"},
           {true, "44", "US", "international +1 555 0001", "national +44 20 0000"},
           {false, "1", "GB", "international +1 555 0001", "national +44 20 0000"},
           {false, "1", "us", "international +1 555 0001", "international +44 20 0000"},  // case counts
           {false, "44", "FR", "international +1 555 0001", "international +44 20 0000"},
       }) {
    // A fresh subscription for each row keeps one row's country and code from leaking into the
    // next.
    auto s = threeCountries();
    s->country_id = c.countryId;
    s->caller_country_code = c.callerCode;
    DialInNumberList list;
    ASSERT_TRUE(list.build(s, c.flag));
    // The result of find is dereferenced unchecked, which relies on the build above having
    // succeeded with ids 11 and 14 in it.
    EXPECT_EQ(list.find(11)->displayText, c.usShown) << c.flag << " " << c.countryId << " " << c.callerCode;
    EXPECT_EQ(list.find(14)->displayText, c.gbShown) << c.flag << " " << c.countryId << " " << c.callerCode;
  }
}

TEST_F(DialInNumberListTest, WithoutADefaultTheCountriesGoByNameAndTheEmptyListAnswersNothing) {
  preferred.reset();
  DialInNumberList list;
  // A list that was never built answers nothing, just like one built from an empty subscription
  // further down.
  EXPECT_FALSE(list.first());
  ASSERT_TRUE(list.build(threeCountries(), false));
  ASSERT_EQ(list.groups().size(), 3u);
  EXPECT_EQ(list.groups()[0].countryName, "Germany");
  EXPECT_EQ(list.groups()[2].countryName, "United States");
  // Unidial before the two toll numbers.
  EXPECT_EQ(numbersOf(list.groups()[2]), (std::vector<std::string>{"+1 555 0009", "+1 555 0001", "+1 555 0002"}));
  // No numbers at all is a valid input: build returns true and the earlier three groups are
  // replaced. A refused build, by contrast, leaves them in place.
  ASSERT_TRUE(list.build(std::make_shared<web::Subscription>(), false));
  EXPECT_TRUE(list.groups().empty());
  EXPECT_FALSE(list.first());
  EXPECT_FALSE(list.find(12));
}

TEST_F(DialInNumberListTest, ABadIdRefusesTheWholeListAndKeepsThePreviousGroups) {
  DialInNumberList list;
  ASSERT_TRUE(list.build(threeCountries(), true));
  // A copy by value, so the comparison in the loop covers the whole list and would notice groups
  // that were only partly replaced.
  const DialInNumberList before = list;
  // The cases cover trailing letters, no digits, a sign alone, two signs, a fraction, a value too
  // large for 32 bits and a leading space, which a lenient parser such as strtol would skip.
  for (const std::string bad : {"12a", "", "+", "-", "+-3", "1.5", "99999999999", " 7"}) {
    auto s = threeCountries();
    // The bad entry is added to an otherwise valid subscription, so the refusal can only come from
    // its id.
    s->toll_free_numbers.push_back(number(bad, 1, "US", "United States", "+1 800 0001"));
    EXPECT_FALSE(list.build(s, true)) << "'" << bad << "'";
    EXPECT_EQ(list, before) << "'" << bad << "'";
  }
}

}  // namespace
